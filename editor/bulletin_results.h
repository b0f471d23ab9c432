// What both bulletins show of a topic, worked out once.
#pragma once

#include <cstdint>
#include <string>

#include "votedata/records.h"

namespace editor {

inline constexpr const char* kBulletinTitle = "Voting booth results";

// The share of a bar that choice i fills: its votedata::ChoicePercent, kept
// within 0-100 for a damaged record.
int BarPercent(const votedata::TopicRecord& topic, int choice);

}  // namespace editor
