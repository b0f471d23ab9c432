// KIVORNET.MAP beside the data files: how this board's topics stand to the
// network's shared topics. It is kept apart from the record files, whose
// format every door and older tool reads, and from the network state
// (KIVORNET.DAT), which holds only what the network said and is the same on
// every member board; this file is this board's own: which local topic
// record a shared topic is, which network choice each local choice slot is,
// and what was last sent of this board's callers' votes and of the topic's
// rules, so that /NETSCAN sends only what changed since.
//
// The file is a header, then fixed-size records in two runs (the topics,
// then the ballots last sent), little-endian as in memory. Only the net jobs
// of kivored write it, under their own lock (KIVORNET.LCK), whole and put in
// place (platform::PutFileInPlace): a reader finds the old file or the new.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "votedata/records.h"

namespace votedata {

inline constexpr const char* kNetMapFileName = "KIVORNET.MAP";

// A network id: the address of the board that gave it and its serial
// (the same 12 bytes as the network layer's MessageId).
struct NetId {
  std::uint16_t zone, net, node, point;
  std::uint32_t serial;
  bool operator==(const NetId&) const = default;
  bool IsZero() const { return zone == 0 && net == 0 && node == 0 && point == 0 && serial == 0; }
};
static_assert(sizeof(NetId) == 12);

struct NetMapHeader {
  std::array<char, 8> magic;  // "KIVORMP1"
  std::uint32_t topics;
  std::uint32_t ballots;
  std::array<std::uint8_t, 8> reserved;
};
static_assert(sizeof(NetMapHeader) == 24);

enum class NetTopicState : std::uint8_t {
  kShared = 0,        // on the network; `topic` names it
  kSharePending = 1,  // /NETSHARE asked for it; the next /NETSCAN sends it
  kGone = 2,          // the local copy was deleted here: left out from then on
};

struct NetTopicMap {
  NetId topic;          // zero while its share is pending
  std::int32_t record;  // the local topic record (from 0); -1 when gone
  std::uint8_t origin;  // 1: this board shared it
  NetTopicState state;
  std::uint8_t sentClosed, sentResults, sentOwnChoices;  // the rules last sent (origin)
  std::uint8_t withdrawn;                                // the origin withdrew it
  std::array<std::uint8_t, 2> reserved;
  std::int32_t sentClosesAt;  // UTC minutes; 0 never
  // The local record's title and author when it was mapped: a deletion of an
  // earlier topic moves the record, and this finds it again.
  text::CountedString<70> title;
  text::CountedString<36> author;
  std::array<NetId, kMaxChoices> choices;  // local choice i is choices[i - 1]; zero: none yet
};
static_assert(sizeof(NetTopicMap) == 376);
static_assert(offsetof(NetTopicMap, sentClosesAt) == 24);
static_assert(offsetof(NetTopicMap, choices) == 136);

// A vote of one of this board's callers as last sent.
struct NetSentBallot {
  NetId topic;
  NetId choice;
  text::CountedString<36> voter;
  std::array<std::uint8_t, 3> reserved;
};
static_assert(sizeof(NetSentBallot) == 64);

struct NetMap {
  std::vector<NetTopicMap> topics;
  std::vector<NetSentBallot> ballots;

  NetTopicMap* ByRecord(std::int32_t record);
  NetTopicMap* ByTopic(const NetId& topic);
};

// The file's bytes.
std::string EncodeNetMap(const NetMap& map);
// What those bytes hold; nullopt when they are not a whole map file (a wrong
// magic, counts that do not match the length, values out of range, reserved
// bytes that are not 0).
std::optional<NetMap> DecodeNetMap(std::string_view bytes);

// Reads the file in `dir` (an absent file is an empty map); nullopt with `why`.
std::optional<NetMap> LoadNetMap(std::string_view dir, std::string& why);
bool SaveNetMap(std::string_view dir, const NetMap& map, std::string& why);

}  // namespace votedata
