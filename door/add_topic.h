// Menu item 1, "add a topic": a caller puts a new question with up to 20
// choices to the vote.
#pragma once

#include <string_view>

namespace door {

// Told when the topic file already holds as many topics as votes can name.
inline constexpr std::string_view kTopicListFullText =
    "|12The topic list is full (256 topics); no new topic can be added.";

void AddTopic();

}  // namespace door
