#include "door/voting.h"

#include <bitset>
#include <cstdint>

#include "door/ballot_texts.h"
#include "door/door.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace door {

namespace {

constexpr std::uint8_t kFieldWidth = 70;

std::string_view UserName(Door& door) {
  return door.kit.session.userName.View();
}

// The topic in workTopic (record `topic`): heading, numbered choices and the
// add-your-own line, unless the topic takes no own choices.
void ShowTopicForVote(Door& door, std::int32_t topic) {
  UseString(door, StringEntry::kTopicHeading);
  kit::NewLine(door.kit);
  UseString(door, StringEntry::kChoiceList);
  if (votedata::ReadTopicRules(door.dataFiles, topic).ownChoices)
    UseString(door, StringEntry::kAddOwnChoice);
  kit::NewLine(door.kit);
}

// The rules of topic record `topic` as they are now.
votedata::TopicRules RulesNow(Door& door, std::int32_t topic) {
  return votedata::ReadTopicRules(door.dataFiles, topic);
}

bool ClosedNow(Door& door, std::int32_t topic) {
  return votedata::IsClosed(RulesNow(door, topic), door.calendar.NowUtcMinutes());
}

// Asked until the number is 1 to choiceCounter; with `mayLeave`, 0 or an
// empty line gives 0.
int AskChoice(Door& door, bool mayLeave) {
  for (;;) {
    UseString(door, StringEntry::kChoiceQuestion);
    std::int32_t c = ReadTypedNumber(door);
    if (c >= 1 && c <= door.choiceCounter) return static_cast<int>(c);
    if (c == 0 && mayLeave) return 0;
  }
}

enum class VoteOutcome { kStored, kNotStored, kLeft, kChoicesChanged };

// Takes every input of one vote on the topic in workTopic (record `topic`)
// and then stores it; nothing changes in the files before the last input.
// Returns kNotStored, after telling the caller, when the vote could not be
// stored, and kLeft when the caller, allowed to (`mayLeave`), gave no choice.
VoteOutcome TakeAndStoreVote(Door& door, std::int32_t topic, bool mayLeave = false) {
  int c = 0;
  int listed = 0;
  for (;;) {
    c = AskChoice(door, mayLeave);
    if (c == 0) return VoteOutcome::kLeft;
    listed = votedata::UsableChoices(door.workTopic);
    if (listed >= votedata::kMaxChoices || c <= listed || RulesNow(door, topic).ownChoices) break;
    kit::WritePipeLine(door.kit, kNoOwnChoicesText);
  }
  std::string own;
  if (listed < votedata::kMaxChoices && c > listed) {
    own = ReadOwnChoice(door);
    c = 0;
  }
  // Under the update lock: the topic is read anew, an earlier vote of the
  // caller on it (from this node or another) is moved, never doubled; the
  // choices shown must still read as shown.
  const votedata::TopicRecord shown = door.workTopic;
  votedata::StoreResult result =
      votedata::StoreVote(door.dataFiles, topic, c, own, UserName(door), &door.workTopic, &shown);
  std::string_view why = kVoteNotStoredText;
  switch (result) {
    case votedata::StoreResult::kStored:
      return VoteOutcome::kStored;
    case votedata::StoreResult::kTopicFull:
      why = kTopicFilledUpText;
      break;
    case votedata::StoreResult::kTopicNotVotable:
      why = kTopicNotVotableText;
      break;
    case votedata::StoreResult::kNotStored:
      why = kVoteWriteFailedText;
      break;
    case votedata::StoreResult::kCountFull:
      why = kCountFullText;
      break;
    case votedata::StoreResult::kTopicClosed:
      why = kClosedMeanwhileText;
      break;
    case votedata::StoreResult::kNoOwnChoices:
      why = kNoOwnChoicesText;
      break;
    case votedata::StoreResult::kChoicesChanged:
      return VoteOutcome::kChoicesChanged;
    case votedata::StoreResult::kNoSuchTopic:
    case votedata::StoreResult::kBadChoice:
      break;
  }
  kit::WritePipeLine(door.kit, why);
  return VoteOutcome::kNotStored;
}

// A vote on the topic in workTopic; when its choices changed while the caller
// chose, the caller is told, shown the new list and asked again.
VoteOutcome VoteOnShownTopic(Door& door, std::int32_t topic, bool mayLeave = false) {
  for (;;) {
    const VoteOutcome outcome = TakeAndStoreVote(door, topic, mayLeave);
    if (outcome != VoteOutcome::kChoicesChanged) return outcome;
    kit::WritePipeLine(door.kit, kChoicesChangedText);
    kit::NewLine(door.kit);
    ShowTopicForVote(door, topic);
  }
}

// A caller whose security level may not vote is told so.
bool MayVoteHere(Door& door) {
  if (votedata::MayVote(door.ballots, door.kit.session.securityLevel)) return true;
  kit::WritePipeLine(door.kit, kVoteLevelText);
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
  if (!MayVoteHere(door)) {
    PressAnyKey(door);
    return;
  }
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
  if (ClosedNow(door, t - 1)) {
    kit::WritePipeLine(door.kit, kTopicClosedText);
    PressAnyKey(door);
    return;
  }

  door.dataFiles.topics.Read(t - 1, &door.workTopic);
  kit::NewLine(door.kit);
  ShowTopicForVote(door, t - 1);
  // The menu redraws at once after a stored vote; a refusal stays readable.
  if (VoteOnShownTopic(door, t - 1) != VoteOutcome::kStored) PressAnyKey(door);
}

void VoteOnEverything(Door& door, bool mandatory) {
  if (!BeginTopicItem(door)) return;
  // Mandatory voting asks nothing of a caller who may not vote.
  if (mandatory && !votedata::MayVote(door.ballots, door.kit.session.securityLevel)) return;
  if (!MayVoteHere(door)) {
    PressAnyKey(door);
    return;
  }
  kit::NewLine(door.kit);
  // One pass over the vote file finds every topic the caller has voted on; it
  // is taken again after each vote, as the caller may vote on another node too.
  std::bitset<votedata::kMaxVotableTopics> voted =
      votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  for (std::int32_t r = 0; r < door.dataFiles.topics.Count() && r < votedata::kMaxVotableTopics;
       ++r) {
    // A closed topic is never offered; the rules are read anew for each.
    if (voted[static_cast<std::size_t>(r)] || ClosedNow(door, r)) continue;
    door.dataFiles.topics.Read(r, &door.workTopic);
    ShowTopicForVote(door, r);
    // Chosen from the menu, 0 or an empty line goes straight back to it.
    if (VoteOnShownTopic(door, r, !mandatory) == VoteOutcome::kLeft) return;
    kit::NewLine(door.kit);
    voted = votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  }
  kit::NewLine(door.kit);
  UseString(door, StringEntry::kVotedOnEverything);
  PressAnyKey(door);
}

}  // namespace door
