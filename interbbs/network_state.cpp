/*
 * Holds what is known of each topic and counts its votes. Apply checks a message and files it
 * under its topic, and keeps the ids of those it accepted so that none counts twice. Messages may
 * arrive in any order, so entries are only added, and the readers (View, CountingChoice,
 * SlotForProposal) sort them by their own times and ids and work out the result on each call.
 * Boards holding the same messages thus reach the same counts.
 */
#include "interbbs/network_state.h"

#include <algorithm>
#include <tuple>

#include "text/text.h"

namespace interbbs {

namespace {

// The order in which a voter's ballots follow one another.
bool Later(const BallotEntry& a, const BallotEntry& b) {
  // True when `a` comes after `b`, so sorting with it puts the newest first. Board and serial
  // settle ballots of the same time, whatever order they arrived in.
  return std::tie(a.time, a.msgid.board, a.msgid.serial) >
         std::tie(b.time, b.msgid.board, b.msgid.serial);
}

bool RulesBefore(const RulesEntry& a, const RulesEntry& b) {
  return std::tie(a.time, a.msgid) < std::tie(b.time, b.msgid);
}

// A closing minute of 0 means no closing time. With 10, time 599 is open and 600 is closed. The
// product is taken in 64 bits so that it cannot overflow.
bool OpenAt(const Rules& r, std::int64_t time) {
  return !r.closed && (r.closesMinute == 0 || time < std::int64_t{r.closesMinute} * 60);
}

ApplyResult Refused(std::string why) {
  return {Outcome::kRefused, std::move(why), std::nullopt};
}

}  // namespace

ApplyResult NetworkState::Apply(const MessageId& msgid, const Body& body, const Address& self) {
  if (seen_.contains(msgid)) return {Outcome::kDuplicate, {}, std::nullopt};
  ApplyResult result;
  // A topic's own message is from its origin by definition; for the other kinds the sender must be
  // the board in the topic's id.
  const bool fromOrigin = body.kind == Kind::kTopic || msgid.board == body.topic.board;
  switch (body.kind) {
    case Kind::kTopic: {
      // All checks come before `topics_[msgid]`, which makes an entry when there is none, so a
      // refused topic leaves no trace.
      std::vector<MessageId> ids;
      for (const ChoiceText& c : body.choices) {
        if (c.id.board != msgid.board) return Refused("a topic's first choices are its origin's");
        ids.push_back(c.id);
      }
      std::sort(ids.begin(), ids.end());
      if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return Refused("a topic names one choice twice");
      // The entry may exist already, made by a ballot, choice or rules that came before the topic.
      // Those are kept, and `known` is what lets View show it.
      TopicState& t = topics_[msgid];
      t.known = true;
      t.time = body.time;
      t.title = body.title;
      t.author = body.author;
      t.rules.push_back({body.time, msgid, body.rules});
      for (std::size_t i = 0; i < body.choices.size(); ++i)
        t.choices.push_back(
            {body.choices[i].id, msgid, static_cast<int>(i) + 1, body.choices[i].text});
      break;
    }
    case Kind::kChoiceAdded:
      // A slot other than 0 places a choice and is the origin's right; slot 0 only asks for one.
      if (body.slot != 0) {
        if (!fromOrigin) return Refused("only the topic's origin places a choice");
        topics_[body.topic].choices.push_back({body.choice.id, msgid, body.slot, body.choice.text});
      } else {
        // A member's caller's choice is named by the message that asks for it.
        if (body.choice.id != msgid)
          return Refused("a choice asked for is named by its own message");
        // Only the origin gets the proposal back to act on. Elsewhere the request is just marked
        // as seen, and the choice appears when the origin's placing message comes.
        if (body.topic.board == self) result.proposal = body.choice;
      }
      break;
    case Kind::kBallot:
    case Kind::kBallotWithdrawn: {
      if (body.voterBoard != msgid.board)
        return Refused("a board speaks for the voters of " + AddressText(body.voterBoard));
      BallotEntry e{body.time, msgid, body.kind == Kind::kBallot ? body.choiceId : MessageId{},
                    body.kind == Kind::kBallotWithdrawn};
      // Earlier ballots are kept, since View falls back on them when a later one was cast while
      // the topic was closed.
      topics_[body.topic].ballots[VoterKey{body.voterBoard, body.voter}].push_back(e);
      break;
    }
    case Kind::kRulesChanged:
      if (!fromOrigin) return Refused("only the topic's origin changes its rules");
      topics_[body.topic].rules.push_back({body.time, msgid, body.rules});
      break;
    case Kind::kTopicWithdrawn:
      if (!fromOrigin) return Refused("only the topic's origin withdraws it");
      // May come before the topic itself; the flag stays, as the kTopic case does not clear it.
      topics_[body.topic].withdrawn = true;
      break;
  }
  // Reached only by accepted messages; a refused one is not remembered and would be checked afresh
  // if it came again.
  seen_.insert(msgid);
  return result;
}

// The latest rules set at or before `time`, or the earliest ones when none are that old. With
// rules of 100 and 200, time 150 gives those of 100, and so does 50. A topic without rules gets
// the defaults.
Rules NetworkState::RulesAt(const TopicState& topic, std::int64_t time) const {
  const RulesEntry* best = nullptr;
  const RulesEntry* first = nullptr;
  for (const RulesEntry& r : topic.rules) {
    if (first == nullptr || RulesBefore(r, *first)) first = &r;
    if (r.time <= time && (best == nullptr || RulesBefore(*best, r))) best = &r;
  }
  if (best == nullptr) best = first;
  return best ? best->rules : Rules{};
}

std::optional<TopicView> NetworkState::View(const MessageId& topic, const Address* leaveOut) const {
  auto it = topics_.find(topic);
  if (it == topics_.end() || !it->second.known || it->second.withdrawn) return std::nullopt;
  const TopicState& t = it->second;
  TopicView v;
  v.topic = topic;
  v.title = t.title;
  v.author = t.author;
  v.rules = RulesAt(t, INT64_MAX);
  std::vector<const PlacedChoice*> placed;
  for (const PlacedChoice& c : t.choices) placed.push_back(&c);
  // Sorted by slot, then by who placed it, so the list does not depend on the order of arrival.
  std::sort(placed.begin(), placed.end(), [](const PlacedChoice* a, const PlacedChoice* b) {
    return std::tie(a->slot, a->placedBy, a->choice) < std::tie(b->slot, b->placedBy, b->choice);
  });
  std::unordered_map<MessageId, std::size_t, MessageIdHash> index;
  for (const PlacedChoice* c : placed) {
    if (v.choices.size() >= kChoicesMax) break;
    // A choice placed twice keeps its first place in this order. `index` maps each choice to its
    // position in `v.choices`, so the two must grow together.
    if (!index.emplace(c->choice, v.choices.size()).second) continue;
    v.choices.push_back({c->choice, c->text, 0});
  }
  std::vector<const BallotEntry*> order;
  for (const auto& [voter, entries] : t.ballots) {
    if (leaveOut != nullptr && voter.board == *leaveOut) continue;
    order.clear();
    for (const BallotEntry& e : entries) order.push_back(&e);
    std::sort(order.begin(), order.end(),
              [](const BallotEntry* a, const BallotEntry* b) { return Later(*a, *b); });
    for (const BallotEntry* e : order) {
      // A ballot is judged by the rules in force at its own time. If voting closes at 600, a
      // voter's ballot of 700 is skipped and the one of 500 counts.
      if (!OpenAt(RulesAt(t, e->time), e->time)) continue;
      if (!e->withdrawn) {
        auto c = index.find(e->choice);
        if (c == index.end()) {
          // The choice is not in the list, because its placing message has not come or the list
          // was full; the vote waits outside the total.
          ++v.waiting;
        } else {
          ++v.choices[c->second].votes;
          ++v.total;
        }
      }
      // The newest valid entry settles the voter, so each has one vote at most. A withdrawal also
      // ends the search, and no older ballot comes back to life.
      break;
    }
  }
  return v;
}

// Follows the same walk as View for a single voter, so the two must be changed together. It does
// not ask whether the topic is known or withdrawn, or whether the choice has been placed.
std::optional<MessageId> NetworkState::CountingChoice(const MessageId& topic,
                                                      const VoterKey& voter) const {
  auto it = topics_.find(topic);
  if (it == topics_.end()) return std::nullopt;
  auto entries = it->second.ballots.find(voter);
  if (entries == it->second.ballots.end()) return std::nullopt;
  std::vector<const BallotEntry*> order;
  for (const BallotEntry& e : entries->second) order.push_back(&e);
  std::sort(order.begin(), order.end(),
            [](const BallotEntry* a, const BallotEntry* b) { return Later(*a, *b); });
  for (const BallotEntry* e : order) {
    if (!OpenAt(RulesAt(it->second, e->time), e->time)) continue;
    if (e->withdrawn) return std::nullopt;
    return e->choice;
  }
  return std::nullopt;
}

std::optional<int> NetworkState::SlotForProposal(const MessageId& topic, const std::string& text,
                                                 std::string& why) const {
  std::optional<TopicView> v = View(topic);
  if (!v) {
    why = "the topic is not known here or withdrawn";
    return std::nullopt;
  }
  if (v->rules.closed || !v->rules.ownChoices) {
    why = "the topic is closed or takes no choices of callers";
    return std::nullopt;
  }
  if (v->choices.size() >= kChoicesMax) {
    why = "the topic is full";
    return std::nullopt;
  }
  // Texts are compared in upper case, so a proposal that differs from a choice only in case is
  // turned down.
  const std::string wanted = text::UpperCase(text);
  for (const ChoiceView& c : v->choices) {
    if (text::UpperCase(c.text) == wanted) {
      why = "the topic has that choice";
      return std::nullopt;
    }
  }
  // One past the choices shown: with three in the list, the new one gets slot 4.
  return static_cast<int>(v->choices.size()) + 1;
}

}  // namespace interbbs
