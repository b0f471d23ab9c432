// Menu items 4 and 5: "vote on one topic" (with the change of an earlier vote)
// and "vote for everything" (every topic the caller has not voted on yet; also
// the mandatory voting before the menu). In both a caller may add a choice of
// their own while the topic has fewer than 20.
#pragma once

#include <string>
#include <string_view>

namespace door {

struct Door;

// What only several nodes, a full disk or a topic file written elsewhere can
// bring about is told with KIVOR.INI's [texts] (settings/schema.cpp).

void VoteOnOneTopic(Door& door);
void VoteOnEverything(Door& door);

// The caller's own choice: asked again until it is not empty.
std::string ReadOwnChoice(Door& door);

}  // namespace door
