/*
 * Turns the board's topic map into one run of bytes and back, and keeps it on disk as a single
 * file. Loading reads the file whole and hands it to the decoder, which takes all of it or
 * nothing; saving encodes the whole map and puts it in the old file's place. No lock is taken
 * here, so a caller must hold its own from load to save, or one save drops another's changes.
 * Encoding checks no values: a bad one is found only at the next load.
 */
#include "votedata/net_map.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/files.h"

namespace votedata {

namespace {

constexpr std::array<char, 8> kMagic = {'K', 'I', 'V', 'O', 'R', 'M', 'P', '1'};
// More than any board holds: 256 topics, and a ballot per caller and topic.
constexpr std::uint32_t kTopicsMax = 100000;
constexpr std::uint32_t kBallotsMax = 50000000;

template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Copied with memcpy because a record's place in the bytes need not be aligned for T. Nothing is
// checked here: the caller must know that the record lies wholly within `bytes`.
template <typename T>
T Take(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

template <std::size_t N>
bool Zero(const std::array<std::uint8_t, N>& bytes) {
  for (std::uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

template <std::size_t N>
bool GoodText(const text::CountedString<N>& s) {
  return s.length <= N;
}

}  // namespace

// A gone entry is passed over, so looking for -1 finds nothing. The pointer goes stale when
// `topics` grows.
NetTopicMap* NetMap::ByRecord(std::int32_t record) {
  for (NetTopicMap& t : topics)
    if (t.state != NetTopicState::kGone && t.record == record) return &t;
  return nullptr;
}

// Pending entries have no id yet and are passed over; gone ones are found, so a topic deleted here
// is still recognised.
NetTopicMap* NetMap::ByTopic(const NetId& topic) {
  for (NetTopicMap& t : topics)
    if (t.state != NetTopicState::kSharePending && t.topic == topic) return &t;
  return nullptr;
}

std::string EncodeNetMap(const NetMap& map) {
  NetMapHeader h{};
  h.magic = kMagic;
  h.topics = static_cast<std::uint32_t>(map.topics.size());
  h.ballots = static_cast<std::uint32_t>(map.ballots.size());
  std::string out;
  out.reserve(sizeof h + map.topics.size() * sizeof(NetTopicMap) +
              map.ballots.size() * sizeof(NetSentBallot));
  Append(out, h);
  for (const NetTopicMap& t : map.topics) Append(out, t);
  for (const NetSentBallot& b : map.ballots) Append(out, b);
  return out;
}

std::optional<NetMap> DecodeNetMap(std::string_view bytes) {
  if (bytes.size() < sizeof(NetMapHeader)) return std::nullopt;
  const auto h = Take<NetMapHeader>(bytes, 0);
  if (h.magic != kMagic || !Zero(h.reserved) || h.topics > kTopicsMax || h.ballots > kBallotsMax)
    return std::nullopt;
  // 2 topics and 3 ballots need exactly 24 + 752 + 192 = 968 bytes. The limits tested above keep
  // this sum from overflowing.
  const std::size_t length = sizeof h + std::size_t{h.topics} * sizeof(NetTopicMap) +
                             std::size_t{h.ballots} * sizeof(NetSentBallot);
  if (bytes.size() != length) return std::nullopt;
  NetMap map;
  std::size_t at = sizeof h;
  for (std::uint32_t i = 0; i < h.topics; ++i, at += sizeof(NetTopicMap)) {
    const auto t = Take<NetTopicMap>(bytes, at);
    const auto state = static_cast<std::uint8_t>(t.state);
    // Record numbers run from -1 to 256 * 64 - 1 = 16383.
    if (state > 2 || t.origin > 1 || t.sentClosed > 1 || t.sentResults > 2 ||
        t.sentOwnChoices > 1 || t.withdrawn > 1 || !Zero(t.reserved) || !GoodText(t.title) ||
        !GoodText(t.author) || t.record < -1 || t.record >= kMaxVotableTopics * 64 ||
        t.sentClosesAt < 0)
      return std::nullopt;
    if ((t.state == NetTopicState::kGone) != (t.record == -1)) return std::nullopt;
    map.topics.push_back(t);
  }
  for (std::uint32_t i = 0; i < h.ballots; ++i, at += sizeof(NetSentBallot)) {
    const auto b = Take<NetSentBallot>(bytes, at);
    if (!GoodText(b.voter) || !Zero(b.reserved)) return std::nullopt;
    map.ballots.push_back(b);
  }
  return map;
}

std::optional<NetMap> LoadNetMap(std::string_view dir, std::string& why) {
  const std::string path = platform::ResolveFileName(dir, kNetMapFileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file counts as empty: were another failure taken so, the next save could
    // replace a real map.
    if (errno == ENOENT) return NetMap{};
    why = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    why = path + ": cannot be read";
    return std::nullopt;
  }
  auto map = DecodeNetMap(bytes.str());
  if (!map) why = path + ": not a topic map of kivor's (damaged?)";
  return map;
}

bool SaveNetMap(std::string_view dir, const NetMap& map, std::string& why) {
  const std::string path = platform::ResolveFileName(dir, kNetMapFileName);
  if (platform::PutFileInPlace(path, EncodeNetMap(map), true)) return true;
  why = path + ": " + std::strerror(errno);
  return false;
}

}  // namespace votedata
