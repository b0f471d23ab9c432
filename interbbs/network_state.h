// The network state of the shared topics: what every member board converges
// to, whatever order the network delivers the messages in and however often.
// It keeps every message it accepted (as records, see state_file.h) and
// derives the rest, so the same set of messages gives the same state:
//  - a voter's ballot that counts is their latest one by (time written,
//    writing board's address, serial) among those written while the topic
//    was open (under the rules in force at that time);
//  - a ballot for a choice not yet known is kept and counts once it arrives;
//  - only the origin board (the address in the topic's name) places choices,
//    changes the rules and withdraws the topic; a ballot comes only from its
//    voter's own board;
//  - a choice asked for by a member's caller is placed by the origin, in the
//    order the origin takes them, while the topic has fewer than 20.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interbbs/address.h"
#include "interbbs/body.h"

namespace interbbs {

struct MessageIdHash {
  std::size_t operator()(const MessageId& id) const {
    std::uint64_t h = (std::uint64_t{id.board.zone} << 48) ^ (std::uint64_t{id.board.net} << 32) ^
                      (std::uint64_t{id.board.node} << 16) ^ id.board.point;
    h = h * 0x9E3779B97F4A7C15ULL ^ id.serial;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// One ballot or withdrawal as kept.
struct BallotEntry {
  std::int64_t time = 0;
  MessageId msgid;   // its board is the voter's board
  MessageId choice;  // all zero for a withdrawal
  bool withdrawn = false;
};

struct RulesEntry {
  std::int64_t time = 0;
  MessageId msgid;
  Rules rules;
};

struct PlacedChoice {
  MessageId choice;
  MessageId placedBy;  // the origin's message that placed it
  int slot = 0;
  std::string text;
};

struct VoterKey {
  Address board;
  std::string name;
  bool operator==(const VoterKey&) const = default;
};
struct VoterKeyHash {
  std::size_t operator()(const VoterKey& v) const {
    return MessageIdHash{}(MessageId{v.board, 0}) ^ std::hash<std::string>{}(v.name);
  }
};

struct TopicState {
  bool known = false;  // its topic message has come
  std::int64_t time = 0;
  std::string title, author;
  bool withdrawn = false;
  std::vector<RulesEntry> rules;      // the topic's own first, then each change
  std::vector<PlacedChoice> choices;  // as they came
  std::unordered_map<VoterKey, std::vector<BallotEntry>, VoterKeyHash> ballots;
};

// A topic as the boards show it.
struct ChoiceView {
  MessageId choice;
  std::string text;
  int votes = 0;
};
struct TopicView {
  MessageId topic;
  std::string title, author;
  Rules rules;                      // in force now
  std::vector<ChoiceView> choices;  // in the origin's order, at most 20
  int total = 0;
  int waiting = 0;  // latest ballots whose choice has not come yet
};

enum class Outcome { kApplied, kDuplicate, kRefused };
struct ApplyResult {
  Outcome outcome = Outcome::kApplied;
  std::string why;  // when refused
  // At the origin: a member's caller asked for this choice; the origin
  // places it (PlaceProposal) or says why not.
  std::optional<ChoiceText> proposal;
};

class NetworkState {
 public:
  // Applies one verified message: `msgid` is its id (body.h), whose board signed it.
  // `self` is this board's address (the origin's duties are its own).
  ApplyResult Apply(const MessageId& msgid, const Body& body, const Address& self);

  bool Seen(const MessageId& msgid) const { return seen_.contains(msgid); }
  // The next slot the origin gives `text` on `topic`, or why it cannot.
  std::optional<int> SlotForProposal(const MessageId& topic, const std::string& text,
                                     std::string& why) const;

  // With `leaveOut`, the ballots of that board's voters are not counted (a
  // board adds its own callers' votes from its own vote file).
  std::optional<TopicView> View(const MessageId& topic, const Address* leaveOut = nullptr) const;
  // The choice `voter`'s ballot that counts on `topic` names (known or still
  // to come), as View counts it; nullopt when none counts (no ballot, a
  // withdrawal, or none written while the topic was open).
  std::optional<MessageId> CountingChoice(const MessageId& topic, const VoterKey& voter) const;
  // The topic's rules at `time`.
  Rules RulesAt(const TopicState& topic, std::int64_t time) const;

  const std::map<MessageId, TopicState>& Topics() const { return topics_; }
  std::size_t MessageCount() const { return seen_.size(); }

  // For the state file: every accepted message's MSGID, and the topics.
  const std::unordered_set<MessageId, MessageIdHash>& SeenIds() const { return seen_; }
  std::map<MessageId, TopicState>& MutableTopics() { return topics_; }
  void MarkSeen(const MessageId& id) { seen_.insert(id); }

 private:
  std::unordered_set<MessageId, MessageIdHash> seen_;
  std::map<MessageId, TopicState> topics_;
};

}  // namespace interbbs
