#include "door/listing.h"

#include <cstdint>

#include "door/ballot_texts.h"
#include "door/door.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/terminal/output.h"
#include "votedata/topic_rules.h"

namespace door {

namespace {

// Lists the topics, asks for one with string entry `question` and shows its
// choices, with counts and percentages when `details` is on.
void ShowOneTopic(Door& door, StringEntry question, bool details) {
  if (!BeginTopicItem(door)) return;
  kit::NewLine(door.kit);
  door.detailFlag = false;
  UseString(door, StringEntry::kTopicList);
  kit::NewLine(door.kit);
  std::int32_t n;
  do {
    UseString(door, question);
    n = ReadTypedNumber(door);
  } while (n < 0 || n > door.dataFiles.topics.Count());
  if (n == 0) return;

  // The results rule as it is now: held-back counts are left out, with a line.
  std::string_view heldBack;
  if (details) {
    const votedata::TopicRules rules = votedata::ReadTopicRules(door.dataFiles, n - 1);
    const bool voted =
        votedata::FindVote(door.dataFiles, n - 1, door.kit.session.userName.View()).has_value();
    if (!votedata::MayShowResults(rules, door.calendar.NowUtcMinutes(), voted))
      heldBack = rules.resultsShown == votedata::ResultsShown::kVoted ? kResultsAfterVotingText
                                                                      : kResultsAfterClosingText;
  }
  door.dataFiles.topics.Read(n - 1, &door.workTopic);
  kit::NewLine(door.kit);
  UseString(door, StringEntry::kTopicHeading);
  kit::NewLine(door.kit);
  door.detailFlag = details && heldBack.empty();
  UseString(door, StringEntry::kChoiceList);
  door.detailFlag = false;
  if (!heldBack.empty()) kit::WritePipeLine(door.kit, heldBack);
  PressAnyKey(door);
}

}  // namespace

void ListChoices(Door& door) {
  ShowOneTopic(door, StringEntry::kShowChoicesQuestion, false);
}

void ShowResults(Door& door) {
  ShowOneTopic(door, StringEntry::kResultsQuestion, true);
}

}  // namespace door
