// The bodies of the network's messages: one kind per message, plain
// "key: value" lines a sysop can read in any message reader, texts in code
// page 437 as the boards store them. The first line names the format
// ("kivor: 1"), the second the message's own id ("id: 2:250/1 0000002a",
// its board's address and serial: its MSGID when first sent; a copy sent
// again goes under a new MSGID, so that the tossers' dupe checks pass it,
// and keeps its id), the third the kind; the signature line ("sig: ...",
// see signing.h) comes last.
//
//   kind: topic            title, author, choice (one line each, in order),
//                          the four rules, time
//   kind: choice-added     topic, choice, time; slot when the origin adds it
//                          (its place in the topic's list); a member's
//                          caller's choice without a slot asks the origin
//   kind: ballot           topic, voter, at (the voter's board), vote (the
//                          choice), time
//   kind: ballot-withdrawn topic, voter, at, time
//   kind: rules-changed    topic, the four rules, time
//   kind: topic-withdrawn  topic, time
//
// A topic is named by the id of its topic message ("2:250/1 0000002a": the
// origin's address and serial); a choice by the address and serial its board
// gave it ("choice: 2:250/1 0000002b vi" names choice 2:250/1 0000002b, text
// "vi"; a member's caller's choice is named by the id of the message that
// asks for it).
// time is in seconds since 1970 (UTC); closes is "never" or
// "YYYY-MM-DD HH:MM" in UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interbbs/address.h"

namespace interbbs {

inline constexpr std::size_t kTitleMax = 70;
inline constexpr std::size_t kAuthorMax = 36;
inline constexpr std::size_t kChoiceMax = 70;
inline constexpr std::size_t kVoterMax = 36;
inline constexpr int kChoicesMax = 20;

enum class Kind : std::uint8_t {
  kTopic = 1,
  kChoiceAdded,
  kBallot,
  kBallotWithdrawn,
  kRulesChanged,
  kTopicWithdrawn,
};

enum class ResultsRule : std::uint8_t { kAlways = 0, kVoted = 1, kClosed = 2 };

struct Rules {
  bool closed = false;
  std::uint32_t closesMinute = 0;  // minutes since 1970 (UTC); 0: never
  ResultsRule results = ResultsRule::kAlways;
  bool ownChoices = true;

  bool operator==(const Rules&) const = default;
};

struct ChoiceText {
  MessageId id;
  std::string text;

  bool operator==(const ChoiceText&) const = default;
};

struct Body {
  MessageId id;  // the message's own
  Kind kind = Kind::kTopic;
  std::int64_t time = 0;
  MessageId topic;  // every kind but kTopic (whose topic is its own MSGID)
  // kTopic
  std::string title, author;
  std::vector<ChoiceText> choices;
  // kTopic, kRulesChanged
  Rules rules;
  // kChoiceAdded
  ChoiceText choice;
  int slot = 0;  // 1-20 from the origin; 0 asks the origin
  // kBallot, kBallotWithdrawn
  std::string voter;
  Address voterBoard;
  MessageId choiceId;  // kBallot

  bool operator==(const Body&) const = default;
};

// The body's lines, signature not included. Texts are taken as given (the
// caller cleans them); a text longer than its field is cut.
std::vector<std::string> EncodeBody(const Body& body);

struct BodyParse {
  std::optional<Body> body;
  std::string error;  // why not, for the log
};
// Reads the lines (without the signature line). Every key once, known
// values only; texts are cleaned of control bytes and must fit their fields.
BodyParse ParseBody(const std::vector<std::string>& lines);

// "2027-01-10 18:00" for a minute since 1970 (UTC), "never" for 0.
std::string MinuteText(std::uint32_t minute);
std::optional<std::uint32_t> ParseMinute(std::string_view text);

}  // namespace interbbs
