#include "door/voting.h"

#include <bitset>
#include <cstdint>

#include "door/door.h"
#include "door/listing.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "text/text.h"
#include "votedata/data_files.h"

namespace door {

namespace {

constexpr std::uint8_t kFieldWidth = 70;

std::string_view UserName(Door& door) {
  return door.kit.session.userName.View();
}

// `workTopic` for a vote: heading, numbered choices and, while it has fewer
// than 20 choices, the add-your-own line. Returns the highest choice number
// shown (choiceCounter), the add-your-own line's when it is there.
std::int16_t ShowTopicForVote(Door& door, const votedata::TopicRecord& workTopic) {
  ShowTopicHeading(door.kit, door.strings, workTopic);
  kit::NewLine(door.kit);
  std::int16_t choiceCounter = ShowChoiceList(door.kit, door.strings, workTopic);
  const std::string addOwn = door.strings.Entry(StringEntry::kAddOwnChoice);
  if (votedata::UsableChoices(workTopic) < votedata::kMaxChoices) {
    ++choiceCounter;
    kit::WritePipeLine(door.kit, FillCodes(addOwn, {{"%N", text::IntToText(choiceCounter)}}));
  }
  kit::NewLine(door.kit);
  return choiceCounter;
}

// Asked until the number is 1 to choiceCounter.
int AskChoice(Door& door, std::int16_t choiceCounter) {
  for (;;) {
    kit::WritePipe(door.kit, door.strings.Filled(StringEntry::kChoiceQuestion,
                                                 {{"%N", text::IntToText(choiceCounter)}}));
    std::int32_t c = ReadTypedNumber(door);
    if (c >= 1 && c <= choiceCounter) return static_cast<int>(c);
  }
}

// Takes every input of one vote on `workTopic` (record `topic`), shown with
// choices 1 to choiceCounter, and then stores it; nothing changes in the files
// before the last input. Returns false, after telling the caller, when the
// vote could not be stored.
bool TakeAndStoreVote(Door& door, std::int32_t topic, const votedata::TopicRecord& workTopic,
                      std::int16_t choiceCounter) {
  int c = AskChoice(door, choiceCounter);
  int listed = votedata::UsableChoices(workTopic);
  std::string own;
  if (listed < votedata::kMaxChoices && c > listed) {
    own = ReadOwnChoice(door);
    c = 0;
  }
  // Under the update lock: the topic is read anew, an earlier vote of the
  // caller on it (from this node or another) is moved, never doubled.
  votedata::StoreResult result = votedata::StoreVote(door.dataFiles, topic, c, own, UserName(door));
  switch (result) {
    case votedata::StoreResult::kStored:
      return true;
    case votedata::StoreResult::kTopicFull:
      kit::WritePipeLine(door.kit, door.kit.settings.Text("topic_filled_up"));
      return false;
    case votedata::StoreResult::kTopicNotVotable:
      kit::WritePipeLine(door.kit, door.kit.settings.Text("topic_not_votable"));
      return false;
    case votedata::StoreResult::kNotStored:
    case votedata::StoreResult::kGivenUp:  // the caller gave up waiting for another node
      kit::WritePipeLine(door.kit, door.kit.settings.Text("vote_write_failed"));
      return false;
    case votedata::StoreResult::kCountFull:
      kit::WritePipeLine(door.kit, door.kit.settings.Text("count_full"));
      return false;
    case votedata::StoreResult::kNoSuchTopic:
    case votedata::StoreResult::kBadChoice:
      break;
  }
  kit::WritePipeLine(door.kit, door.kit.settings.Text("vote_not_stored"));
  return false;
}

}  // namespace

std::string ReadOwnChoice(Door& door) {
  std::string text;
  while (text.empty()) {
    kit::WritePipeLine(door.kit, door.strings.Entry(StringEntry::kOwnChoicePrompt));
    kit::WritePipe(door.kit, "|08:");
    text = kit::ReadField(door.kit, kFieldWidth, door.settings.inputFg, door.settings.inputBg);
  }
  return text;
}

void VoteOnOneTopic(Door& door) {
  if (!BeginTopicItem(door)) return;
  kit::NewLine(door.kit);
  ShowTopicList(door.kit, door.strings, door.dataFiles, /*detailFlag=*/true);
  kit::NewLine(door.kit);

  std::int32_t t = -1;
  for (;;) {
    t = AskTopicNumber(door, StringEntry::kVoteQuestion);
    std::int32_t count = door.dataFiles.topics.Count();
    if (t > votedata::kMaxVotableTopics && t <= count) {
      kit::WritePipeLine(door.kit, door.kit.settings.Text("topic_not_votable"));
      t = -1;
    } else if (t >= 1 && t <= count && votedata::FindVote(door.dataFiles, t - 1, UserName(door))) {
      kit::WritePipe(door.kit, door.strings.Entry(StringEntry::kAlreadyVoted));
      std::string question = door.strings.Entry(StringEntry::kChangeVoteQuestion);
      std::string yes = door.strings.Entry(StringEntry::kChangeVoteOnYes);
      std::string no = door.strings.Entry(StringEntry::kChangeVoteOnNo);
      if (!kit::AskYesNo(door.kit, question, yes, no)) t = -1;
    }
    if (t >= 0 && t <= count) break;
  }
  if (t == 0) return;

  votedata::TopicRecord workTopic{};
  door.dataFiles.topics.Read(t - 1, &workTopic);
  kit::NewLine(door.kit);
  const std::int16_t choiceCounter = ShowTopicForVote(door, workTopic);
  // The menu redraws at once after a stored vote; a refusal stays readable.
  if (!TakeAndStoreVote(door, t - 1, workTopic, choiceCounter)) PressAnyKey(door);
}

void VoteOnEverything(Door& door) {
  if (!BeginTopicItem(door)) return;
  kit::NewLine(door.kit);
  // One pass over the vote file finds every topic the caller has voted on; it
  // is taken again after each vote, as the caller may vote on another node too.
  std::bitset<votedata::kMaxVotableTopics> voted =
      votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  for (std::int32_t r = 0; r < door.dataFiles.topics.Count() && r < votedata::kMaxVotableTopics;
       ++r) {
    if (voted[static_cast<std::size_t>(r)]) continue;
    votedata::TopicRecord workTopic{};
    door.dataFiles.topics.Read(r, &workTopic);
    const std::int16_t choiceCounter = ShowTopicForVote(door, workTopic);
    TakeAndStoreVote(door, r, workTopic, choiceCounter);
    kit::NewLine(door.kit);
    voted = votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  }
  kit::NewLine(door.kit);
  WriteCentredLine(door.kit, door.strings.Entry(StringEntry::kVotedOnEverything));
  PressAnyKey(door);
}

}  // namespace door
