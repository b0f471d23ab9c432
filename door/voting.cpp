#include "door/voting.h"

#include <bitset>
#include <cstdint>

#include "door/door.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "votedata/data_files.h"

namespace door {

namespace {

constexpr std::uint8_t kFieldWidth = 70;

std::string_view UserName(Door& door) {
  return door.kit.session.userName.View();
}

// The topic in workTopic: heading, numbered choices and the add-your-own line.
void ShowTopicForVote(Door& door) {
  UseString(door, StringEntry::kTopicHeading);
  kit::NewLine(door.kit);
  UseString(door, StringEntry::kChoiceList);
  UseString(door, StringEntry::kAddOwnChoice);
  kit::NewLine(door.kit);
}

// Asked until the number is 1 to choiceCounter.
int AskChoice(Door& door) {
  for (;;) {
    UseString(door, StringEntry::kChoiceQuestion);
    std::int32_t c = ReadTypedNumber(door);
    if (c >= 1 && c <= door.choiceCounter) return static_cast<int>(c);
  }
}

// Takes every input of one vote on the topic in workTopic (record `topic`)
// and then stores it; nothing changes in the files before the last input.
// Returns false, after telling the caller, when the vote could not be stored.
bool TakeAndStoreVote(Door& door, std::int32_t topic) {
  int c = AskChoice(door);
  int listed = votedata::UsableChoices(door.workTopic);
  std::string own;
  if (listed < votedata::kMaxChoices && c > listed) {
    own = ReadOwnChoice(door);
    c = 0;
  }
  // Under the update lock: the topic is read anew, an earlier vote of the
  // caller on it (from this node or another) is moved, never doubled.
  votedata::StoreResult result =
      votedata::StoreVote(door.dataFiles, topic, c, own, UserName(door), &door.workTopic);
  switch (result) {
    case votedata::StoreResult::kStored:
      return true;
    case votedata::StoreResult::kTopicFull:
      kit::WritePipeLine(door.kit, kTopicFilledUpText);
      return false;
    case votedata::StoreResult::kTopicNotVotable:
      kit::WritePipeLine(door.kit, kTopicNotVotableText);
      return false;
    case votedata::StoreResult::kNotStored:
    case votedata::StoreResult::kGivenUp:  // the caller gave up waiting for another node
      kit::WritePipeLine(door.kit, kVoteWriteFailedText);
      return false;
    case votedata::StoreResult::kCountFull:
      kit::WritePipeLine(door.kit, kCountFullText);
      return false;
    case votedata::StoreResult::kNoSuchTopic:
    case votedata::StoreResult::kBadChoice:
      break;
  }
  kit::WritePipeLine(door.kit, kVoteNotStoredText);
  return false;
}

}  // namespace

std::string ReadOwnChoice(Door& door) {
  std::string text;
  while (text.empty()) {
    UseString(door, StringEntry::kOwnChoicePrompt);
    kit::WritePipe(door.kit, "|08:");
    text = kit::ReadField(door.kit, kFieldWidth, door.inputFg, door.inputBg);
  }
  return text;
}

void VoteOnOneTopic(Door& door) {
  if (!BeginTopicItem(door)) return;
  kit::NewLine(door.kit);
  door.detailFlag = true;
  UseString(door, StringEntry::kTopicList);
  door.detailFlag = false;
  kit::NewLine(door.kit);

  std::int32_t t = -1;
  for (;;) {
    UseString(door, StringEntry::kVoteQuestion);
    t = ReadTypedNumber(door);
    std::int32_t count = door.dataFiles.topics.Count();
    if (t > votedata::kMaxVotableTopics && t <= count) {
      kit::WritePipeLine(door.kit, kTopicNotVotableText);
      t = -1;
    } else if (t >= 1 && t <= count && votedata::FindVote(door.dataFiles, t - 1, UserName(door))) {
      UseString(door, StringEntry::kAlreadyVoted);
      std::string question = UseString(door, StringEntry::kChangeVoteQuestion);
      std::string yes = UseString(door, StringEntry::kChangeVoteOnYes);
      std::string no = UseString(door, StringEntry::kChangeVoteOnNo);
      if (!kit::AskYesNo(door.kit, question, yes, no)) t = -1;
    }
    if (t >= 0 && t <= count) break;
  }
  if (t == 0) return;

  door.dataFiles.topics.Read(t - 1, &door.workTopic);
  kit::NewLine(door.kit);
  ShowTopicForVote(door);
  // The menu redraws at once after a stored vote; a refusal stays readable.
  if (!TakeAndStoreVote(door, t - 1)) PressAnyKey(door);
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
    door.dataFiles.topics.Read(r, &door.workTopic);
    ShowTopicForVote(door);
    TakeAndStoreVote(door, r);
    kit::NewLine(door.kit);
    voted = votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  }
  kit::NewLine(door.kit);
  UseString(door, StringEntry::kVotedOnEverything);
  PressAnyKey(door);
}

}  // namespace door
