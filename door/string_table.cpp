#include "door/string_table.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <string>

#include "door/ballot_texts.h"
#include "door/door.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/display_file.h"
#include "doorkit/terminal/output.h"
#include "platform/console.h"
#include "platform/program.h"
#include "votedata/data_files.h"

namespace door {

const std::array<std::string_view, kStringEntries> kDefaultStrings = {
    "|08press q to quit",
    "|10Enter topic to vote on;",
    "|08Enter choices (enter to end, max 20);",
    "|09No topics exist!",
    "|09Show choices from which topic? |08(|011|09-|01%N|08)|09: ",
    "|10%T - %U",
    "|08[ |02p|10ress |02a|10ny |02k|10ey |08]",
    "|09Vote on which topic? |08(|011|09-|01%N|08)|09: ",
    "|05You have already voted on that!",
    "|09Select which choice? |08(|011|09-|01%N|08)|09: ",
    "|09See results on which topic? |08(|011|09-|01%N|08)|09: ",
    "|03You have voted on everything!",
    "|10votes|09(|01%N|08/|01%P%|09)",
    "  Change vote? ",
    "|17|09 Yes |16 |01No ",
    "|16|01 Yes |17 |09No |16",
    "kivor.ans",
    "32,13",
    "07/00,15/01",
    "|10Enter your choice;",
    "|08%N|01: |04Add your own choice",
    "|08%N|01: |09%C",
    "|09%N|08. |10%T",
    "00/01",
    "-",
};

const std::array<std::string_view, 31> kStringsReference = {
    "",
    "String Definition File: (max length of strings is 150)",
    "",
    "Here are the list of pipe codes for quick reference:",
    "           Foreground Colors              Background Colors",
    "",
    "  0 - Black          8 - Dark Grey            0 - Black",
    "  1 - Dark Blue      9 - Light Blue           1 - Blue",
    "  2 - Dark Green    10 - Light Green          2 - Green",
    "  3 - Dark Cyan     11 - Light Cyan           3 - Cyan",
    "  4 - Dark Red      12 - Light Red            4 - Red",
    "  5 - Dark Magneta  13 - Light Magneta        5 - Magneta",
    "  6 - Dark Yellow   14 - Light Yellow         6 - Brown",
    "  7 - Gray          15 - White                7 - Gray",
    "",
    "There are a few % codes to be aware of in the strings:",
    "%C = Choice",
    "%N = Max Number of Choices/Topics or Number of Votes",
    "%P = Voting Percentage",
    "%T = Topic",
    "%U = User Name",
    "These codes can only be used in the strings that currently contain them.",
    "Lines 1-16/20-23 contain strings which are displayed throughout kivor.",
    "Line 17 is the ansi directory & filename.",
    "Line 18 is the lightbar positioning xx,yy.  It must be 5 chars.. ",
    "Line 19 is the lightbar colors.  fg/bg,fg/bg.  The first set is for the normal",
    "text, and the second set is for the highlighted text.",
    "Line 24 is the input fg/bg colors.",
    "Line 25 controls mandatory voting.  '-' = disabled, '+' = enabled.",
    "*NOTE* fg=foreground color, bg=background color.  Only lightbar/input uses the",
    "background colors.",
};

std::string ReadStringEntry(Door& door, StringEntry entry) {
  const int n = EntryNumber(entry);
  if (!door.stringsFile.IsOpen())
    platform::RunError(platform::kStatusFileNotOpen, "ReadStringEntry");
  StringRecord record{};
  if (n < 1 || n > kStringEntries ||
      !door.stringsFile.ReadAt(&record, sizeof record,
                               static_cast<off_t>(n - 1) * static_cast<off_t>(kStringRecordSize)))
    platform::FileRunError(platform::kStatusDiskRead, "ReadStringEntry", "strings.dat", errno);
  return record.Str();
}

void SubstituteCode(std::string& text, std::string_view code, std::string_view value) {
  std::size_t at = text.find(code);
  if (at == std::string::npos) return;
  text.replace(at, code.size(), value);
  if (text.size() > kStringCapacity) text.resize(kStringCapacity);
}

std::string PercentText(std::int32_t votes, std::int32_t totalVotes) {
  if (totalVotes == 0) return "0";
  return text::IntToText(std::int64_t{100} * votes / totalVotes);
}

namespace {

std::string_view UserName(Door& door) {
  return door.kit.session.userName.View();
}

// A text of the topic file as callers see it: without control bytes, which
// another program (or an older door) may have stored there.
template <std::size_t N>
std::string Shown(const text::CountedString<N>& stored) {
  return text::CleanText(stored.View());
}

// An entry shown centred on the 80-column line; an empty entry shows nothing.
std::string Centred(const std::string& text) {
  return text.empty() ? text : kit::CentreText(text);
}

// The number in the two characters of `text` from position `pos` (from 0); a
// pair beyond the end of the text, or one that is not a number, gives 0.
std::int16_t PairAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return text::ParseNumberAs<std::int16_t>(text.substr(pos, 2)).value_or(0);
}

// The choice list: the choices of workTopic by the choice list's `entry`, with
// counts and percentages (the vote counts' entry, read once for the list)
// from column 65 when detailFlag is on. choiceCounter ends at the number of
// choices.
void ChoiceList(Door& door, const std::string& entry) {
  int count = votedata::UsableChoices(door.workTopic);
  const std::string countsEntry =
      door.detailFlag && count > 0 ? ReadStringEntry(door, StringEntry::kVoteCounts) : "";
  door.choiceCounter = 0;
  for (int i = 1; i <= count; ++i) {
    door.choiceCounter = static_cast<std::int16_t>(i);
    std::string text = entry;
    SubstituteCode(text, "%N", text::IntToText(i));
    SubstituteCode(text, "%C", Shown(door.workTopic.choices[static_cast<std::size_t>(i - 1)]));
    if (!door.detailFlag) {
      kit::WritePipeLine(door.kit, text);
      continue;
    }
    kit::WritePipe(door.kit, text);
    std::string counts = countsEntry;
    kit::MoveCursor(door.kit, 65, door.kit.console.grid.WhereY());
    SubstituteCode(counts, "%N",
                   text::IntToText(door.workTopic.votes[static_cast<std::size_t>(i - 1)]));
    SubstituteCode(counts, "%P",
                   PercentText(door.workTopic.votes[static_cast<std::size_t>(i - 1)],
                               door.workTopic.totalVotes));
    kit::WritePipeLine(door.kit, counts);
  }
  door.choiceCounter = static_cast<std::int16_t>(count);
}

// The topic list: every topic by number and title, by the topic list's
// `entry`; with detailFlag on, a red "*" in front of each topic the caller has
// not voted on. The caller's votes come from the session's look at the vote
// file; the topics are read a block at a time. workTopic ends holding the last
// topic.
void TopicList(Door& door, const std::string& entry) {
  constexpr std::int32_t kBlockTopics = 32;
  std::bitset<votedata::kMaxVotableTopics> voted;
  if (door.detailFlag) voted = votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  const std::int32_t count = door.dataFiles.topics.Count();
  // The rules as they are now, for the marks of closed topics.
  const auto rules = votedata::ReadAllTopicRules(door.dataFiles, count);
  const std::int64_t now = door.calendar.NowUtcMinutes();
  std::array<votedata::TopicRecord, kBlockTopics> block;
  for (std::int32_t first = 0; first < count; first += kBlockTopics) {
    const std::int32_t want = std::min(kBlockTopics, count - first);
    if (door.dataFiles.topics.ReadBlock(first, want, block.data()) < want)
      platform::RunError(platform::kStatusDiskRead,
                         std::string(votedata::kTopicFileName) + " read");
    for (std::int32_t i = 0; i < want; ++i) {
      const std::int32_t r = first + i;
      door.workTopic = block[static_cast<std::size_t>(i)];
      std::string text = entry;
      if (door.detailFlag) {
        bool hasVote = r < votedata::kMaxVotableTopics && voted[static_cast<std::size_t>(r)];
        kit::WritePipe(door.kit, hasVote ? " " : "|04*");
        kit::WritePipe(door.kit, " ");
      }
      SubstituteCode(text, "%N", text::IntToText(r + 1));
      SubstituteCode(text, "%T", Shown(door.workTopic.title));
      if (votedata::IsClosed(rules[static_cast<std::size_t>(r)], now)) text += kClosedMarkerText;
      kit::WritePipeLine(door.kit, text);
    }
  }
}

// A shown entry: written as it stands, centred, with its codes filled, or
// as the list or screen file it stands for.
void Show(Door& door, StringEntry entry, std::string& text) {
  using enum StringEntry;
  switch (entry) {
    case kMenuHeading:
    case kPressAnyKey:
      kit::WritePipe(door.kit, Centred(text));
      break;
    case kTopicTitlePrompt:
    case kChoicesPrompt:
    case kOwnChoicePrompt:
      kit::WritePipeLine(door.kit, text);
      break;
    case kNoTopics:
    case kVotedOnEverything:
      kit::WritePipeLine(door.kit, Centred(text));
      break;
    case kShowChoicesQuestion:
    case kVoteQuestion:
    case kResultsQuestion:
      SubstituteCode(text, "%N", text::IntToText(door.dataFiles.topics.Count()));
      kit::WritePipe(door.kit, text);
      break;
    case kTopicHeading:
      SubstituteCode(text, "%T", Shown(door.workTopic.title));
      SubstituteCode(text, "%U", Shown(door.workTopic.author));
      kit::WritePipeLine(door.kit, Centred(text));
      break;
    case kAlreadyVoted:
      kit::WritePipe(door.kit, text);
      break;
    case kChoiceQuestion:
      SubstituteCode(text, "%N", text::IntToText(door.choiceCounter));
      kit::WritePipe(door.kit, text);
      break;
    case kTitleScreen:
      if (!text.empty()) kit::ShowFile(door.kit, text);
      break;
    case kAddOwnChoice:
      if (votedata::UsableChoices(door.workTopic) < votedata::kMaxChoices) {
        ++door.choiceCounter;
        SubstituteCode(text, "%N", text::IntToText(door.choiceCounter));
        kit::WritePipeLine(door.kit, text);
      }
      break;
    case kChoiceList:
      ChoiceList(door, text);
      break;
    case kTopicList:
      TopicList(door, text);
      break;
    default:
      break;
  }
}

// A setting: the numbers in fixed character pairs, or the switch's first character.
void TakeSetting(Door& door, StringEntry entry, std::string_view text) {
  using enum StringEntry;
  switch (entry) {
    case kMenuPosition:
      door.barColumn = PairAt(text, 0);
      door.barRow = PairAt(text, 3);
      break;
    case kMenuColours:
      door.barNormalFg = PairAt(text, 0);
      door.barNormalBg = PairAt(text, 3);
      door.barHighFg = PairAt(text, 6);
      door.barHighBg = PairAt(text, 9);
      break;
    case kInputColours:
      door.inputFg = PairAt(text, 0);
      door.inputBg = PairAt(text, 3);
      break;
    case kMandatoryVoting:
      door.mandatoryVoting = !text.empty() && text[0] == '+';
      break;
    default:
      break;
  }
}

}  // namespace

std::string UseString(Door& door, StringEntry entry) {
  std::string text = ReadStringEntry(door, entry);
  switch (UseOf(entry)) {
    case StringUse::kShown:
      Show(door, entry, text);
      break;
    case StringUse::kHandedBack:
      return text;
    case StringUse::kSetting:
      TakeSetting(door, entry, text);
      break;
    case StringUse::kPartOfList:
      break;
  }
  return {};
}

}  // namespace door
