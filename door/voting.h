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

// Topics closed by their rules are never offered, and a vote on a topic that
// closes meanwhile is refused; a caller whose security level may not vote is
// told so. "Vote for everything" chosen from the menu is left with 0 or an
// empty line at a choice; the `mandatory` pass before the menu is not.
void VoteOnOneTopic(Door& door);
void VoteOnEverything(Door& door, bool mandatory = false);

// The caller's own choice: asked again until it is not empty.
std::string ReadOwnChoice(Door& door);

}  // namespace door
