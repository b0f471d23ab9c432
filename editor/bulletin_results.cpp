#include "editor/bulletin_results.h"

#include <algorithm>

namespace editor {

std::int64_t ChoicePercent(const votedata::TopicRecord& topic, int choice) {
  if (topic.totalVotes == 0) return 0;
  return std::int64_t{topic.votes[static_cast<std::size_t>(choice - 1)]} * 100 / topic.totalVotes;
}

int BarPercent(const votedata::TopicRecord& topic, int choice) {
  return static_cast<int>(std::clamp<std::int64_t>(ChoicePercent(topic, choice), 0, 100));
}

}  // namespace editor
