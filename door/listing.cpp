#include "door/listing.h"

#include <cstdint>

#include "door/door_state.h"
#include "door/menu.h"
#include "door/string_table.h"
#include "doorkit/terminal/output.h"

namespace door {

namespace {

// Lists the topics, asks for one with string entry `question` and shows its
// choices, with counts and percentages when `details` is on.
void ShowOneTopic(int question, bool details) {
  if (!BeginTopicItem()) return;
  kit::NewLine();
  detailFlag = false;
  UseString(23);
  kit::NewLine();
  std::int32_t n;
  do {
    UseString(question);
    n = ReadTypedNumber();
  } while (n < 0 || n > dataFiles.topics.Count());
  if (n == 0) return;

  dataFiles.topics.Read(n - 1, &workTopic);
  kit::NewLine();
  UseString(6);
  kit::NewLine();
  detailFlag = details;
  UseString(22);
  detailFlag = false;
  PressAnyKey();
}

}  // namespace

void ListChoices() {
  ShowOneTopic(5, false);
}

void ShowResults() {
  ShowOneTopic(11, true);
}

}  // namespace door
