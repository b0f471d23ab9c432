#include "door/add_topic.h"

#include <string>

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

std::string InputField(Door& door) {
  return kit::ReadField(door.kit, kFieldWidth, door.settings.inputFg, door.settings.inputBg);
}

// A refusal stays readable until a key.
void Tell(Door& door, std::string_view text) {
  kit::WritePipeLine(door.kit, text);
  PressAnyKey(door);
}

}  // namespace

void AddTopic(Door& door) {
  kit::SetBackground(door.kit, 0);
  ClearMenuArea(door);
  kit::NewLine(door.kit);
  if (!votedata::MayAddTopics(door.ballots, door.kit.session.securityLevel)) {
    Tell(door, door.kit.settings.Text("add_topic_level"));
    return;
  }
  // A vote names its topic in 8 bits, so a topic past the 256th could never
  // be voted on: say so before the caller types anything.
  if (door.dataFiles.topics.Count() >= votedata::kMaxVotableTopics) {
    Tell(door, door.kit.settings.Text("topic_list_full"));
    return;
  }
  kit::WritePipeLine(door.kit, door.strings.Entry(StringEntry::kTopicTitlePrompt));
  kit::WritePipe(door.kit, "|08:");
  std::string title = InputField(door);
  if (title.empty()) return;
  // The new topic starts from an empty record: the choice texts past the new
  // ones are stored empty.
  votedata::TopicRecord workTopic{};
  workTopic.title = title;
  workTopic.author = votedata::StoredName(door.kit.session.userName.View());

  kit::WritePipeLine(door.kit, door.strings.Entry(StringEntry::kChoicesPrompt));
  int count = 0;
  for (int i = 1; i <= votedata::kMaxChoices; ++i) {
    kit::WriteNumber(door.kit, static_cast<std::int16_t>(i));
    kit::WriteRaw(door.kit, ": ");
    std::string choice = InputField(door);
    workTopic.choices[static_cast<std::size_t>(i - 1)] = choice;
    if (choice.empty()) break;
    count = i;
  }
  if (count == 0) return;

  workTopic.votes.fill(0);
  workTopic.choiceCount = static_cast<std::int16_t>(count);
  workTopic.totalVotes = 0;
  // Another node may have filled the list while this caller typed.
  switch (votedata::AppendTopic(door.dataFiles, workTopic, nullptr, door.ballots.newTopicRules)) {
    case votedata::AppendResult::kAppended:
      break;
    case votedata::AppendResult::kListFull:
      Tell(door, door.kit.settings.Text("topic_list_full"));
      break;
    case votedata::AppendResult::kNotStored:
    case votedata::AppendResult::kGivenUp:  // the caller gave up waiting for another node
      Tell(door, door.kit.settings.Text("topic_write_failed"));
      break;
  }
}

}  // namespace door
