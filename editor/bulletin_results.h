// What both bulletins show of a topic, worked out once.
#pragma once

#include <cstdint>
#include <string>

#include "votedata/records.h"

namespace editor {

inline constexpr const char* kBulletinTitle = "Voting booth results";

// The percentage of the topic's votes that choice i (1-20) holds, as the
// callers' results screen shows it: whole numbers, the fraction dropped, 0
// when the topic has no votes.
std::int64_t ChoicePercent(const votedata::TopicRecord& topic, int choice);

// The share of a bar that choice i fills, 0-100 (a damaged record's count
// can give a percentage outside that).
int BarPercent(const votedata::TopicRecord& topic, int choice);

}  // namespace editor
