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
#include "votedata/topic_rules.h"

namespace door {

namespace {

constexpr std::uint8_t kFieldWidth = 70;

std::string_view UserName(Door& door) {
  return door.kit.session.userName.View();
}

// The rules of topic record `topic` as they are now.
votedata::TopicRules RulesNow(Door& door, std::int32_t topic) {
  return votedata::ReadTopicRules(door.dataFiles, topic);
}

bool ClosedNow(Door& door, std::int32_t topic) {
  return votedata::IsClosed(RulesNow(door, topic), door.calendar.NowUtcMinutes());
}

// `workTopic` (record `topic`) for a vote: heading, numbered choices and,
// while it has fewer than 20 choices and takes own choices, the add-your-own
// line. Returns the highest choice number shown (choiceCounter), the
// add-your-own line's when it is there.
std::int16_t ShowTopicForVote(Door& door, std::int32_t topic,
                              const votedata::TopicRecord& workTopic) {
  ShowTopicHeading(door.kit, door.strings, workTopic);
  kit::NewLine(door.kit);
  std::int16_t choiceCounter = ShowChoiceList(door.kit, door.strings, workTopic);
  const std::string addOwn = door.strings.Entry(StringEntry::kAddOwnChoice);
  if (votedata::UsableChoices(workTopic) < votedata::kMaxChoices &&
      RulesNow(door, topic).ownChoices) {
    ++choiceCounter;
    kit::WritePipeLine(door.kit, FillCodes(addOwn, {{"%N", text::IntToText(choiceCounter)}}));
  }
  kit::NewLine(door.kit);
  return choiceCounter;
}

// Asked until the number is 1 to choiceCounter; with `mayLeave`, 0 or an
// empty line gives 0.
int AskChoice(Door& door, std::int16_t choiceCounter, bool mayLeave) {
  for (;;) {
    kit::WritePipe(door.kit, door.strings.Filled(StringEntry::kChoiceQuestion,
                                                 {{"%N", text::IntToText(choiceCounter)}}));
    std::int32_t c = ReadTypedNumber(door);
    if (c >= 1 && c <= choiceCounter) return static_cast<int>(c);
    if (c == 0 && mayLeave) return 0;
  }
}

enum class VoteOutcome { kStored, kNotStored, kLeft, kChoicesChanged };

// Takes every input of one vote on `workTopic` (record `topic`), shown with
// choices 1 to choiceCounter, and then stores it; nothing changes in the files
// before the last input. Returns kNotStored, after telling the caller, when
// the vote could not be stored; kLeft when the caller, allowed to
// (`mayLeave`), gave no choice; kChoicesChanged, with `workTopic` the topic as
// it is now, when a choice shown reads otherwise now.
VoteOutcome TakeAndStoreVote(Door& door, std::int32_t topic, votedata::TopicRecord& workTopic,
                             std::int16_t choiceCounter, bool mayLeave) {
  int c = 0;
  int listed = 0;
  for (;;) {
    c = AskChoice(door, choiceCounter, mayLeave);
    if (c == 0) return VoteOutcome::kLeft;
    listed = votedata::UsableChoices(workTopic);
    if (listed >= votedata::kMaxChoices || c <= listed || RulesNow(door, topic).ownChoices) break;
    kit::WritePipeLine(door.kit, door.kit.settings.Text("no_own_choices"));
  }
  std::string own;
  if (listed < votedata::kMaxChoices && c > listed) {
    own = ReadOwnChoice(door);
    c = 0;
  }
  // Under the update lock: the topic and its rules are read anew, an earlier
  // vote of the caller on it (from this node or another) is moved, never
  // doubled; the choices shown must still read as shown.
  const votedata::TopicRecord shown = workTopic;
  votedata::StoreResult result =
      votedata::StoreVote(door.dataFiles, topic, c, own, UserName(door), &workTopic, &shown);
  std::string_view why = "vote_not_stored";
  switch (result) {
    case votedata::StoreResult::kStored:
      return VoteOutcome::kStored;
    case votedata::StoreResult::kTopicFull:
      why = "topic_filled_up";
      break;
    case votedata::StoreResult::kTopicNotVotable:
      why = "topic_not_votable";
      break;
    case votedata::StoreResult::kNotStored:
    case votedata::StoreResult::kGivenUp:  // the caller gave up waiting for another node
      why = "vote_write_failed";
      break;
    case votedata::StoreResult::kCountFull:
      why = "count_full";
      break;
    case votedata::StoreResult::kTopicClosed:
      why = "closed_meanwhile";
      break;
    case votedata::StoreResult::kNoOwnChoices:
      why = "no_own_choices";
      break;
    case votedata::StoreResult::kChoicesChanged:
      return VoteOutcome::kChoicesChanged;
    case votedata::StoreResult::kNoSuchTopic:
    case votedata::StoreResult::kBadChoice:
      break;
  }
  kit::WritePipeLine(door.kit, door.kit.settings.Text(why));
  return VoteOutcome::kNotStored;
}

// A vote on `workTopic` (record `topic`), shown already with choices 1 to
// choiceCounter; when its choices changed while the caller chose, the caller
// is told, shown the new list and asked again.
VoteOutcome VoteOnShownTopic(Door& door, std::int32_t topic, votedata::TopicRecord& workTopic,
                             std::int16_t choiceCounter, bool mayLeave) {
  for (;;) {
    const VoteOutcome outcome = TakeAndStoreVote(door, topic, workTopic, choiceCounter, mayLeave);
    if (outcome != VoteOutcome::kChoicesChanged) return outcome;
    kit::WritePipeLine(door.kit, door.kit.settings.Text("choices_changed"));
    kit::NewLine(door.kit);
    choiceCounter = ShowTopicForVote(door, topic, workTopic);
  }
}

// A caller whose security level may not vote is told so.
bool MayVoteHere(Door& door) {
  if (votedata::MayVote(door.ballots, door.kit.session.securityLevel)) return true;
  kit::WritePipeLine(door.kit, door.kit.settings.Text("vote_level"));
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
  if (!MayVoteHere(door)) {
    PressAnyKey(door);
    return;
  }
  kit::NewLine(door.kit);
  ShowTopicList(door.kit, door.strings, door.dataFiles, door.calendar.NowUtcMinutes(),
                /*detailFlag=*/true);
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
  if (ClosedNow(door, t - 1)) {
    kit::WritePipeLine(door.kit, door.kit.settings.Text("topic_closed"));
    PressAnyKey(door);
    return;
  }

  votedata::TopicRecord workTopic{};
  door.dataFiles.topics.Read(t - 1, &workTopic);
  kit::NewLine(door.kit);
  const std::int16_t choiceCounter = ShowTopicForVote(door, t - 1, workTopic);
  // The menu redraws at once after a stored vote; a refusal stays readable.
  if (VoteOnShownTopic(door, t - 1, workTopic, choiceCounter, /*mayLeave=*/false) !=
      VoteOutcome::kStored)
    PressAnyKey(door);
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
    votedata::TopicRecord workTopic{};
    door.dataFiles.topics.Read(r, &workTopic);
    const std::int16_t choiceCounter = ShowTopicForVote(door, r, workTopic);
    // Chosen from the menu, 0 or an empty line goes straight back to it.
    if (VoteOnShownTopic(door, r, workTopic, choiceCounter, !mandatory) == VoteOutcome::kLeft)
      return;
    kit::NewLine(door.kit);
    voted = votedata::TopicsVotedBy(door.dataFiles, UserName(door));
  }
  kit::NewLine(door.kit);
  WriteCentredLine(door.kit, door.strings.Entry(StringEntry::kVotedOnEverything));
  PressAnyKey(door);
}

}  // namespace door
