/*
 * Bounds a choice's percentage so the ANSI bar's cell counts stay within 0-25.
 */
#include "editor/bulletin_results.h"

#include <algorithm>

namespace editor {

int BarPercent(const votedata::TopicRecord& topic, int choice) {
  return static_cast<int>(std::clamp<std::int64_t>(votedata::ChoicePercent(topic, choice), 0, 100));
}

}  // namespace editor
