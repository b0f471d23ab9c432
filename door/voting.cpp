#include "door/voting.h"

#include <bitset>
#include <cstdint>

#include "door/door_state.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/session/door_session.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "votedata/data_files.h"

namespace door {

namespace {

constexpr std::uint8_t kFieldWidth = 70;

std::string_view UserName() {
  return kit::session.userName.View();
}

// The topic in workTopic: heading, numbered choices and the add-your-own line.
void ShowTopicForVote() {
  UseString(6);
  kit::NewLine();
  UseString(22);
  UseString(21);
  kit::NewLine();
}

// Asked until the number is 1 to choiceCounter.
int AskChoice() {
  for (;;) {
    UseString(10);
    std::int32_t c = ReadTypedNumber();
    if (c >= 1 && c <= choiceCounter) return static_cast<int>(c);
  }
}

// Takes every input of one vote on the topic in workTopic (record `topic`)
// and then stores it; nothing changes in the files before the last input.
// Returns false, after telling the caller, when the vote could not be stored.
bool TakeAndStoreVote(std::int32_t topic) {
  int c = AskChoice();
  int listed = ChoicesInUse(workTopic);
  std::string own;
  if (listed < votedata::kMaxChoices && c > listed) {
    own = ReadOwnChoice();
    c = 0;
  }
  // Under the update lock: the topic is read anew, an earlier vote of the
  // caller on it (from this node or another) is moved, never doubled.
  votedata::StoreResult result =
      votedata::StoreVote(dataFiles, topic, c, own, UserName(), &workTopic);
  switch (result) {
    case votedata::StoreResult::kStored:
      return true;
    case votedata::StoreResult::kTopicFull:
      kit::WritePipeLine(kTopicFilledUpText);
      return false;
    case votedata::StoreResult::kTopicNotVotable:
      kit::WritePipeLine(kTopicNotVotableText);
      return false;
    case votedata::StoreResult::kNotStored:
      kit::WritePipeLine(kVoteWriteFailedText);
      return false;
    case votedata::StoreResult::kCountFull:
      kit::WritePipeLine(kCountFullText);
      return false;
    case votedata::StoreResult::kNoSuchTopic:
    case votedata::StoreResult::kBadChoice:
      break;
  }
  kit::WritePipeLine(kVoteNotStoredText);
  return false;
}

}  // namespace

std::string ReadOwnChoice() {
  std::string text;
  while (text.empty()) {
    UseString(20);
    kit::WritePipe("|08:");
    text = kit::ReadField(kFieldWidth, inputFg, inputBg);
  }
  return text;
}

void VoteOnOneTopic() {
  if (!BeginTopicItem()) return;
  kit::NewLine();
  detailFlag = true;
  UseString(23);
  detailFlag = false;
  kit::NewLine();

  std::int32_t t = -1;
  for (;;) {
    UseString(8);
    t = ReadTypedNumber();
    std::int32_t count = dataFiles.topics.Count();
    if (t > votedata::kMaxVotableTopics && t <= count) {
      kit::WritePipeLine(kTopicNotVotableText);
      t = -1;
    } else if (t >= 1 && t <= count &&
               votedata::FindVote(dataFiles, t - 1, UserName(), &workVote)) {
      UseString(9);
      std::string question = UseString(14);
      std::string yes = UseString(15);
      std::string no = UseString(16);
      if (!kit::AskYesNo(question, yes, no)) t = -1;
    }
    if (t >= 0 && t <= count) break;
  }
  if (t == 0) return;

  dataFiles.topics.Read(t - 1, &workTopic);
  kit::NewLine();
  ShowTopicForVote();
  // The menu redraws at once after a stored vote; a refusal stays readable.
  if (!TakeAndStoreVote(t - 1)) PressAnyKey();
}

void VoteOnEverything() {
  if (!BeginTopicItem()) return;
  kit::NewLine();
  // One pass over the vote file finds every topic the caller has voted on; it
  // is taken again after each vote, as the caller may vote on another node too.
  std::bitset<votedata::kMaxVotableTopics> voted = votedata::TopicsVotedBy(dataFiles, UserName());
  for (std::int32_t r = 0; r < dataFiles.topics.Count() && r < votedata::kMaxVotableTopics; ++r) {
    if (voted[static_cast<std::size_t>(r)]) continue;
    dataFiles.topics.Read(r, &workTopic);
    ShowTopicForVote();
    TakeAndStoreVote(r);
    kit::NewLine();
    voted = votedata::TopicsVotedBy(dataFiles, UserName());
  }
  kit::NewLine();
  UseString(12);
  PressAnyKey();
}

}  // namespace door
