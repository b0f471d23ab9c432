/*
 * Stores a NetworkState as one file and rebuilds it. The layout is a header with a count for each
 * kind of record, then all topics, rules, choices, ballots and seen message ids, in that order.
 * Encoding and decoding must keep the same order, since records carry no tag of their kind. Topics
 * come first because the rules, choices and ballots name a topic that must already be in the map
 * when they are read.
 */
#include "interbbs/state_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace interbbs {

namespace {

constexpr std::array<char, 8> kMagic = {'K', 'I', 'V', 'O', 'R', 'N', 'S', '1'};

// Copies the record's bytes as they lie in memory, so T must be a plain fixed-size struct, and
// changing one changes the file format.
template <typename T>
void Put(std::string& out, const T& record) {
  out.append(reinterpret_cast<const char*>(&record), sizeof record);
}

// Does no bounds check of its own: DecodeState compares the total size with the header's counts
// before it takes the records.
template <typename T>
T Take(std::string_view bytes, std::size_t& pos) {
  T record;
  std::memcpy(&record, bytes.data() + pos, sizeof record);
  pos += sizeof record;
  return record;
}

}  // namespace

std::string EncodeState(const NetworkState& state) {
  StateHeader h{};
  h.magic = kMagic;
  // Each kind collects in its own buffer, so one pass over the topics is enough and the header can
  // go out first with its counts complete.
  std::string topics, rules, choices, ballots, seen;
  for (const auto& [id, t] : state.Topics()) {
    TopicRecordNet tr{};
    tr.time = t.time;
    tr.id = id;
    tr.title.Assign(t.title);
    tr.author.Assign(t.author);
    tr.known = t.known;
    tr.withdrawn = t.withdrawn;
    Put(topics, tr);
    ++h.topics;
    // The vector's order is kept, and decoding appends in file order, so the topic's own rules
    // stay first.
    for (const RulesEntry& r : t.rules) {
      RulesRecordNet rr{r.time,
                        id,
                        r.msgid,
                        r.rules.closesMinute,
                        r.rules.closed,
                        static_cast<std::uint8_t>(r.rules.results),
                        r.rules.ownChoices,
                        0};
      Put(rules, rr);
      ++h.rules;
    }
    for (const PlacedChoice& c : t.choices) {
      ChoiceRecordNet cr{};
      cr.topic = id;
      cr.choice = c.choice;
      cr.placedBy = c.placedBy;
      cr.slot = static_cast<std::uint8_t>(c.slot);
      cr.text.Assign(c.text);
      Put(choices, cr);
      ++h.choices;
    }
    // The voter's board has no field of its own in the record: it is the board in the ballot's
    // msgid, from which DecodeState rebuilds the VoterKey. The map is unordered, as are the seen
    // ids, so equal states may give files that differ in record order.
    for (const auto& [voter, entries] : t.ballots) {
      for (const BallotEntry& e : entries) {
        BallotRecordNet br{};
        br.time = e.time;
        br.topic = id;
        br.msgid = e.msgid;
        br.choice = e.choice;
        br.voter.Assign(voter.name);
        br.withdrawn = e.withdrawn;
        Put(ballots, br);
        ++h.ballots;
      }
    }
  }
  for (const MessageId& id : state.SeenIds()) {
    Put(seen, id);
    ++h.seen;
  }
  std::string out;
  out.reserve(sizeof h + topics.size() + rules.size() + choices.size() + ballots.size() +
              seen.size());
  Put(out, h);
  out += topics;
  out += rules;
  out += choices;
  out += ballots;
  out += seen;
  return out;
}

bool DecodeState(std::string_view bytes, NetworkState& state) {
  // The old content is dropped before anything is checked, and a refusal further down can leave
  // the state partly filled. After false the caller must not use it.
  state = NetworkState{};
  if (bytes.size() < sizeof(StateHeader)) return false;
  std::size_t pos = 0;
  const auto h = Take<StateHeader>(bytes, pos);
  if (h.magic != kMagic) return false;
  // Computed in 64 bits, because a 32-bit count times a record size can exceed 32 bits, and a
  // wrapped total might match a short file.
  const std::uint64_t need = sizeof h + std::uint64_t{h.topics} * sizeof(TopicRecordNet) +
                             std::uint64_t{h.rules} * sizeof(RulesRecordNet) +
                             std::uint64_t{h.choices} * sizeof(ChoiceRecordNet) +
                             std::uint64_t{h.ballots} * sizeof(BallotRecordNet) +
                             std::uint64_t{h.seen} * sizeof(MessageId);
  // Must match exactly, so both a cut file and one with extra bytes are refused. From here on,
  // each Take stays inside the bytes.
  if (need != bytes.size()) return false;
  auto& topics = state.MutableTopics();
  for (std::uint32_t i = 0; i < h.topics; ++i) {
    const auto tr = Take<TopicRecordNet>(bytes, pos);
    // The stored length is checked before View uses it, as it comes straight from the file.
    if (tr.title.length > 70 || tr.author.length > 36) return false;
    TopicState& t = topics[tr.id];
    t.time = tr.time;
    t.title = text::CleanText(tr.title.View());
    t.author = text::CleanText(tr.author.View());
    t.known = tr.known != 0;
    t.withdrawn = tr.withdrawn != 0;
  }
  // Every other record belongs to a topic that has its record.
  auto topicOf = [&](const MessageId& id) -> TopicState* {
    auto it = topics.find(id);
    return it == topics.end() ? nullptr : &it->second;
  };
  for (std::uint32_t i = 0; i < h.rules; ++i) {
    const auto rr = Take<RulesRecordNet>(bytes, pos);
    TopicState* t = topicOf(rr.topic);
    // The number is checked before it is cast to ResultsRule below, where values 0 to 2 are
    // accepted.
    if (t == nullptr || rr.results > 2) return false;
    t->rules.push_back({rr.time,
                        rr.msgid,
                        {rr.closed != 0, rr.closesMinute, static_cast<ResultsRule>(rr.results),
                         rr.ownChoices != 0}});
  }
  for (std::uint32_t i = 0; i < h.choices; ++i) {
    const auto cr = Take<ChoiceRecordNet>(bytes, pos);
    TopicState* t = topicOf(cr.topic);
    // Slots count from 1, so 0 is refused as well as anything above kChoicesMax.
    if (t == nullptr || cr.slot < 1 || cr.slot > kChoicesMax || cr.text.length > 70) return false;
    t->choices.push_back({cr.choice, cr.placedBy, cr.slot, text::CleanText(cr.text.View())});
  }
  for (std::uint32_t i = 0; i < h.ballots; ++i) {
    const auto br = Take<BallotRecordNet>(bytes, pos);
    TopicState* t = topicOf(br.topic);
    if (t == nullptr || br.voter.length > 36) return false;
    t->ballots[VoterKey{br.msgid.board, text::CleanText(br.voter.View())}].push_back(
        {br.time, br.msgid, br.choice, br.withdrawn != 0});
  }
  for (std::uint32_t i = 0; i < h.seen; ++i) state.MarkSeen(Take<MessageId>(bytes, pos));
  return true;
}

bool LoadState(const std::string& path, NetworkState& state, std::string& why) {
  platform::FileHandle file;
  if (!file.Open(path, O_RDONLY)) {
    // A file that does not exist yet means an empty state and counts as success; other open errors
    // are reported, so an unreadable file is not mistaken for a fresh start.
    if (errno == ENOENT) {
      state = NetworkState{};
      return true;
    }
    why = path + ": " + platform::FileErrorText(errno);
    return false;
  }
  off_t size = file.Size();
  // A negative size, meaning an error, becomes an empty string here and is refused on the next
  // line; converted directly it would ask for a huge allocation. An existing but empty file is
  // refused too, being shorter than the header.
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size < 0 || !file.ReadAt(bytes.data(), bytes.size(), 0)) {
    why = path + ": cannot be read";
    return false;
  }
  if (!DecodeState(bytes, state)) {
    why = path + ": not a whole network state file";
    return false;
  }
  return true;
}

bool SaveState(const std::string& path, const NetworkState& state, std::string& why) {
  if (!platform::PutFileInPlace(path, EncodeState(state), true)) {
    why = path + ": " + platform::FileErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace interbbs
