// Menu item 3, "see results": the choices of one topic, each with its votes
// and its share of the topic's votes from column 65.
#pragma once

#include "votedata/records.h"

namespace kit {
class Kit;
}  // namespace kit

namespace door {

struct Door;
class StringTable;

// The choice list of `workTopic` (entry 22) with the vote counts' entry (13)
// beside each choice.
void ShowResultsList(kit::Kit& kit, const StringTable& strings,
                     const votedata::TopicRecord& workTopic);

void ShowResults(Door& door);

}  // namespace door
