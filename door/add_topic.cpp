#include "door/add_topic.h"

#include <string>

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

std::string InputField() {
  return kit::ReadField(kFieldWidth, inputFg, inputBg);
}

// A refusal stays readable until a key.
void Tell(std::string_view text) {
  kit::WritePipeLine(text);
  PressAnyKey();
}

}  // namespace

void AddTopic() {
  kit::SetBackground(0);
  ClearMenuArea();
  kit::NewLine();
  // A vote names its topic in 8 bits, so a topic past the 256th could never
  // be voted on: say so before the caller types anything.
  if (dataFiles.topics.Count() >= votedata::kMaxVotableTopics) {
    Tell(kTopicListFullText);
    return;
  }
  UseString(2);
  kit::WritePipe("|08:");
  std::string title = InputField();
  if (title.empty()) return;
  // The new topic starts from an empty record: nothing of the topic the
  // caller looked at before (choice texts past the new ones) is stored with it.
  workTopic = votedata::TopicRecord{};
  workTopic.title = title;
  workTopic.author = votedata::StoredName(kit::session.userName.View());

  UseString(3);
  int count = 0;
  for (int i = 1; i <= votedata::kMaxChoices; ++i) {
    kit::WriteNumber(static_cast<std::int16_t>(i));
    kit::WriteRaw(": ");
    std::string choice = InputField();
    workTopic.choices[static_cast<std::size_t>(i - 1)] = choice;
    if (choice.empty()) break;
    count = i;
  }
  if (count == 0) return;

  workTopic.votes.fill(0);
  workTopic.choiceCount = static_cast<std::int16_t>(count);
  workTopic.totalVotes = 0;
  // Another node may have filled the list while this caller typed.
  switch (votedata::AppendTopic(dataFiles, workTopic)) {
    case votedata::AppendResult::kAppended:
      break;
    case votedata::AppendResult::kListFull:
      Tell(kTopicListFullText);
      break;
    case votedata::AppendResult::kNotStored:
      Tell(kTopicWriteFailedText);
      break;
  }
}

}  // namespace door
