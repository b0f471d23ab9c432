// Menu item 1, "add a topic": a caller puts a new question with up to 20
// choices to the vote.
#pragma once

#include <string_view>

namespace door {

struct Door;

// Told when the topic file already holds as many topics as votes can name.
// A write of the topic file failed (a full disk, say); the log says which and why.

void AddTopic(Door& door);

}  // namespace door
