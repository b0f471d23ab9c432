// The network state on disk, KIVORNET.DAT beside the data files: a header,
// then fixed-size records in five runs (topics, rules, placed choices,
// ballots, the MSGIDs of every accepted message), little-endian as in
// memory. It is written whole and put in place at the end of each toss
// (platform::PutFileInPlace), so a reader finds the old state or the new.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interbbs/network_state.h"
#include "text/text.h"

namespace interbbs {

inline constexpr const char* kStateFileName = "KIVORNET.DAT";

struct StateHeader {
  std::array<char, 8> magic;  // "KIVORNS1"
  std::uint32_t topics, rules, choices, ballots, seen;
  std::uint32_t reserved;
};
static_assert(sizeof(StateHeader) == 32);

struct TopicRecordNet {
  std::int64_t time;
  MessageId id;
  text::CountedString<70> title;
  text::CountedString<36> author;
  std::uint8_t known, withdrawn;
  std::array<std::uint8_t, 3> reserved;
};
static_assert(sizeof(TopicRecordNet) == 136);

struct RulesRecordNet {
  std::int64_t time;
  MessageId topic, msgid;
  std::uint32_t closesMinute;
  std::uint8_t closed, results, ownChoices, reserved;
};
static_assert(sizeof(RulesRecordNet) == 40);

struct ChoiceRecordNet {
  MessageId topic, choice, placedBy;
  std::uint8_t slot;
  text::CountedString<70> text;
  std::array<std::uint8_t, 4> reserved;
};
static_assert(sizeof(ChoiceRecordNet) == 112);

struct BallotRecordNet {
  std::int64_t time;
  MessageId topic, msgid, choice;
  text::CountedString<36> voter;
  std::uint8_t withdrawn;
  std::array<std::uint8_t, 6> reserved;
};
static_assert(sizeof(BallotRecordNet) == 88);

// The file's bytes for `state`.
std::string EncodeState(const NetworkState& state);
// The state those bytes hold; false when they are not a whole state file
// (a wrong magic, counts that do not match the length, bad values).
bool DecodeState(std::string_view bytes, NetworkState& state);

// Reads the file (an absent file is an empty state); false with `why`.
bool LoadState(const std::string& path, NetworkState& state, std::string& why);
bool SaveState(const std::string& path, const NetworkState& state, std::string& why);

}  // namespace interbbs
