// The caller's texts of the ballot rules (votedata/topic_rules.h). Each is
// named by the key it takes in KIVOR.INI's [texts] section, where a sysop
// will be able to replace it; until then these are the texts.
#pragma once

#include <string_view>

namespace door {

// [texts] closed_marker: after a closed topic's title in the topic lists.
inline constexpr std::string_view kClosedMarkerText = " |12(closed)";
// [texts] topic_closed: a closed topic's number typed at "vote on one topic".
inline constexpr std::string_view kTopicClosedText =
    "|12That topic is closed; it takes no more votes.";
// [texts] closed_meanwhile: the topic closed while the caller was choosing.
inline constexpr std::string_view kClosedMeanwhileText =
    "|12That topic has closed meanwhile; your vote was not stored.";
// [texts] no_own_choices: an own choice asked for on a topic that takes none.
inline constexpr std::string_view kNoOwnChoicesText =
    "|12This topic takes no choices of your own; please pick one of the list.";
// [texts] choices_changed: the sysop changed a choice's text while the caller
// chose; the new list follows.
inline constexpr std::string_view kChoicesChangedText =
    "|12The choices of this topic have just been changed; please choose again.";
// [texts] results_after_closing: in place of the counts of a topic whose
// results are shown once it closes.
inline constexpr std::string_view kResultsAfterClosingText =
    "|11The results of this topic are shown once it closes.";
// [texts] results_after_voting: in place of the counts of a topic whose
// results are shown to those who have voted on it.
inline constexpr std::string_view kResultsAfterVotingText =
    "|11The results of this topic are shown once you have voted on it.";
// [texts] vote_level: a caller whose security level may not vote.
inline constexpr std::string_view kVoteLevelText =
    "|12Your security level does not let you vote here.";
// [texts] add_topic_level: a caller whose security level may not add topics.
inline constexpr std::string_view kAddTopicLevelText =
    "|12Your security level does not let you add topics here.";

}  // namespace door
