// What both bulletins show of a topic, worked out once.
#pragma once

#include <cstdint>
#include <string>

#include "votedata/records.h"
#include "votedata/topic_rules.h"

namespace editor {

inline constexpr const char* kBulletinTitle = "Voting booth results";

// The share of a bar that choice i fills: its votedata::ChoicePercent, kept
// within 0-100 for a damaged record.
int BarPercent(const votedata::TopicRecord& topic, int choice);

// How a bulletin shows a topic under its rules at a time.
struct BulletinView {
  bool closed = false;     // marked kClosedMarker
  bool showCounts = true;  // else its choices only, and `heldBack`
  const char* heldBack = "";
};
inline constexpr const char* kClosedMarker = "[closed]";
BulletinView ViewOf(const votedata::TopicRules& rules, std::int64_t nowUtcMinutes);

}  // namespace editor
