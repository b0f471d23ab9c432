/*
 * Shows the topics and one topic's choices, and lets the caller pick a topic by number. The
 * listing functions take what they need as parameters, while picking and the menu item work on the
 * whole Door. ListChoices goes through ChooseTopicToShow, which lists the topics, asks for a
 * number and reads that topic's record, and then hands the record to ShowChoiceList. Callers see
 * numbers from 1; records and arrays count from 0.
 */
#include "door/listing.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "door/door.h"
#include "door/menu.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/output.h"
#include "platform/program.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace door {

void ShowTopicList(kit::Kit& kit, const StringTable& strings, votedata::DataFiles& dataFiles,
                   std::int64_t nowUtcMinutes, bool detailFlag) {
  constexpr std::int32_t kBlockTopics = 32;
  const std::string entry = strings.Entry(StringEntry::kTopicList);
  std::bitset<votedata::kMaxVotableTopics> voted;
  if (detailFlag) voted = votedata::TopicsVotedBy(dataFiles, kit.session.userName.View());
  // Taken once: the rules and the blocks below both go by this count, so each r in the loop has
  // its entry in the rules even if the list grows meanwhile.
  const std::int32_t count = dataFiles.topics.Count();
  // The rules as they are now, for the marks of closed topics.
  const std::vector<votedata::TopicRules> rules = votedata::ReadAllTopicRules(dataFiles, count);
  std::array<votedata::TopicRecord, kBlockTopics> block;
  kit::MorePager pager(kit);
  for (std::int32_t first = 0; first < count; first += kBlockTopics) {
    // With 70 topics the blocks start at 0, 32 and 64 and want is 32, 32 and 6, so a shorter read
    // is an error and not the end of the list.
    const std::int32_t want = std::min(kBlockTopics, count - first);
    if (dataFiles.topics.ReadBlock(first, want, block.data()) < want)
      platform::RunError(platform::kStatusDiskRead,
                         std::string(votedata::kTopicFileName) + " read");
    for (std::int32_t i = 0; i < want; ++i) {
      const std::int32_t r = first + i;
      // A no from the pager ends the whole listing, not just this block.
      if (!pager.NextLine()) return;
      const votedata::TopicRecord& workTopic = block[static_cast<std::size_t>(i)];
      if (detailFlag) {
        // The range test must come first, as the bitset has no bit for a topic past the votable
        // ones; such a topic is marked as not voted on.
        bool hasVote = r < votedata::kMaxVotableTopics && voted[static_cast<std::size_t>(r)];
        kit::WritePipe(kit, hasVote ? " " : "|04*");
        kit::WritePipe(kit, " ");
      }
      std::string line =
          FillCodes(entry, {{"%N", text::IntToText(r + 1)}, {"%T", Shown(workTopic.title)}});
      if (votedata::IsClosed(rules[static_cast<std::size_t>(r)], nowUtcMinutes))
        line += kit.settings.Text("closed_marker");
      kit::WritePipeLine(kit, line);
    }
  }
}

void ShowTopicHeading(kit::Kit& kit, const StringTable& strings,
                      const votedata::TopicRecord& workTopic) {
  WriteCentredLine(
      kit, strings.Filled(StringEntry::kTopicHeading,
                          {{"%T", Shown(workTopic.title)}, {"%U", Shown(workTopic.author)}}));
}

// The choice counts from 1 and must lie within the record's choices: choice 1 reads choices[0].
std::string ChoiceLine(const std::string& entry, const votedata::TopicRecord& workTopic,
                       int choice) {
  return FillCodes(entry, {{"%N", text::IntToText(choice)},
                           {"%C", Shown(workTopic.choices[static_cast<std::size_t>(choice - 1)])}});
}

std::int16_t ShowChoiceList(kit::Kit& kit, const StringTable& strings,
                            const votedata::TopicRecord& workTopic) {
  const std::string entry = strings.Entry(StringEntry::kChoiceList);
  const int count = votedata::UsableChoices(workTopic);
  kit::MorePager pager(kit);
  for (int i = 1; i <= count && pager.NextLine(); ++i)
    kit::WritePipeLine(kit, ChoiceLine(entry, workTopic, i));
  // The full count, even when the pager stopped the list early.
  return static_cast<std::int16_t>(count);
}

std::optional<ChosenTopic> ChooseTopicToShow(Door& door, StringEntry question) {
  if (!BeginTopicItem(door)) return std::nullopt;
  kit::NewLine(door.kit);
  ShowTopicList(door.kit, door.strings, door.dataFiles, door.calendar.NowUtcMinutes(),
                /*detailFlag=*/false);
  kit::NewLine(door.kit);
  std::int32_t n;
  do {
    // Asked again until the number is in range; 0 passes the test and leaves without a topic.
    n = AskTopicNumber(door, question);
  } while (n < 0 || n > door.dataFiles.topics.Count());
  if (n == 0) return std::nullopt;

  votedata::TopicRecord workTopic{};
  door.dataFiles.topics.Read(n - 1, &workTopic);
  kit::NewLine(door.kit);
  ShowTopicHeading(door.kit, door.strings, workTopic);
  kit::NewLine(door.kit);
  return ChosenTopic{n - 1, workTopic};
}

void ListChoices(Door& door) {
  const std::optional<ChosenTopic> chosen =
      ChooseTopicToShow(door, StringEntry::kShowChoicesQuestion);
  if (!chosen) return;
  ShowChoiceList(door.kit, door.strings, chosen->workTopic);
  PressAnyKey(door);
}

}  // namespace door
