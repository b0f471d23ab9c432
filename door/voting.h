// Menu items 4 and 5: "vote on one topic" (with the change of an earlier vote)
// and "vote for everything" (every topic the caller has not voted on yet; also
// the mandatory voting before the menu). In both a caller may add a choice of
// their own while the topic has fewer than 20.
#pragma once

#include <string>
#include <string_view>

namespace door {

struct Door;

// New texts for what only several nodes, or a topic file written elsewhere, can bring about.
inline constexpr std::string_view kTopicNotVotableText =
    "|12Only topics 1 to 256 can take votes; that topic cannot be voted on.";
inline constexpr std::string_view kTopicFilledUpText =
    "|12That topic has filled up with 20 choices meanwhile; your vote was not stored.";
inline constexpr std::string_view kVoteNotStoredText =
    "|12That topic has changed meanwhile; your vote was not stored.";
// A write of the data files failed (a full disk, say); the log says which and why.
inline constexpr std::string_view kVoteWriteFailedText =
    "|12Your vote could not be stored.  Please try again later.";
inline constexpr std::string_view kCountFullText =
    "|12That choice cannot count more votes; your vote was not stored.";

// Topics closed by their rules are never offered, and a vote on a topic that
// closes meanwhile is refused; a caller whose security level may not vote is
// told so. "Vote for everything" chosen from the menu is left with 0 or an
// empty line at a choice; the `mandatory` pass before the menu is not.
void VoteOnOneTopic(Door& door);
void VoteOnEverything(Door& door, bool mandatory = false);

// The caller's own choice: asked again until it is not empty.
std::string ReadOwnChoice(Door& door);

}  // namespace door
