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

void VoteOnOneTopic(Door& door);
void VoteOnEverything(Door& door);

// The caller's own choice: asked again until it is not empty.
std::string ReadOwnChoice(Door& door);

}  // namespace door
