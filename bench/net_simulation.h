// An in-process network of member boards sharing topics, for the tests and
// the benchmarks: a hub per 10 boards (the hubs linked with one another,
// each spoke with its hub), echomail flooded over the links as tossers do
// (each board passes a message on the first time it has it, and never to a
// board its SEEN-BY lines name: a hub that has a message from another hub
// passes it to its own spokes only, as the first hub sent it to every
// hub), deliveries
// late by a random number of rounds (so in any order), some duplicated and
// some lost; after the voting, while the boards still differ, each board
// sends all its own messages again. Callers vote, change their votes and
// ask for choices of their own, which the origin places.
//
// With `wire` each message travels as the signed echomail text a board
// writes and is tossed through TossMessage (the toss's whole judgement);
// without it the bodies go straight into each board's NetworkState, which is
// what the large runs can afford.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "interbbs/echomail.h"
#include "interbbs/exchange.h"
#include "interbbs/network_state.h"
#include "interbbs/signing.h"
#include "tests/interbbs/net_fixture.h"

namespace netsim {

using namespace interbbs;

struct Config {
  int boards = 12;
  int callersPerBoard = 50;
  int topics = 3;
  int choicesPerTopic = 4;
  double voteChance = 0.5;      // a caller votes on a topic
  double changeChance = 0.2;    // and later changes that vote
  double proposeChance = 0.01;  // a caller asks for a choice of their own
  double loss = 0.01;
  double duplicate = 0.02;
  int votingRounds = 10;
  int maxDelay = 3;  // rounds a delivery may be late
  int maxRounds = 200;
  bool wire = false;
  std::uint32_t seed = 1;
  int firstOrigin = 0;  // topic t comes from board (firstOrigin + 7 t) % boards
};

struct Result {
  bool converged = false;
  int rounds = 0;                       // until every board showed the true counts
  int resendRounds = 0;                 // how many times the boards sent all again
  std::uint64_t votes = 0;              // ballots the callers cast (changes included)
  std::uint64_t written = 0;            // messages the boards wrote, resends included
  std::uint64_t transfers = 0;          // copies carried over a link
  std::uint64_t applied = 0;            // messages applied at boards
  std::uint64_t refused = 0;            // by a board's toss (none expected)
  std::vector<std::vector<int>> truth;  // per topic, the votes per choice
};

struct Message {
  MessageId msgid;  // its MSGID: the tossers' dupe checks go by it
  MessageId id;     // its own id: the boards' states go by it
  Body body;
  PacketMessage written;  // with `wire`: as its board wrote it
  AreaMessage filed;      // and as the tosser files it
};
using MessagePtr = std::shared_ptr<const Message>;

class Simulation {
 public:
  explicit Simulation(const Config& c) : c_(c), rng_(c.seed) {
    Members members;
    for (int i = 0; i < c.boards; ++i) {
      Board b;
      b.net.self = {2, static_cast<std::uint16_t>(100 + i / 1000),
                    static_cast<std::uint16_t>(i % 1000 + 1), 0};
      b.net.area = "KIVOR_DATA";
      b.net.boardName = "Board " + std::to_string(i);
      if (c.wire) {
        b.key = std::make_unique<SecretKey>();
        GenerateKey(*b.key);
        members[b.net.self] = b.key->Public();
      }
      boards_.push_back(std::move(b));
    }
    for (Board& b : boards_) b.net.members = members;
    for (int i = 0; i < c.boards; ++i) {
      const int hub = i / 10 * 10;
      if (i == hub) {
        for (int h = 0; h < c.boards; h += 10)
          if (h != i) Links(i).push_back(h);
        for (int s = i + 1; s < std::min(i + 10, c.boards); ++s) Links(i).push_back(s);
      } else {
        Links(i).push_back(hub);
      }
    }
  }

  Result Run() {
    Result r;
    // The topics, each from its own origin.
    for (int t = 0; t < c_.topics; ++t) {
      const int origin = (c_.firstOrigin + t * 7) % c_.boards;
      Board& o = boards_[static_cast<std::size_t>(origin)];
      Body body;
      body.kind = Kind::kTopic;
      body.time = kStart;
      body.title = "Topic " + std::to_string(t);
      body.author = "Sysop " + std::to_string(origin);
      MessageId id = Next(o);
      for (int ch = 0; ch < c_.choicesPerTopic; ++ch)
        body.choices.push_back({Next(o), "Choice " + std::to_string(ch)});
      topics_.push_back({id, origin});
      Post(origin, id, body, r);
    }
    // The callers: each picks the topics they vote on and the round.
    struct Plan {
      int board, caller, topic, round;
      bool change, propose;
      bool waiting = false;  // for the topic to reach the caller's board
      bool done = false;
    };
    std::vector<Plan> plans;
    std::uniform_real_distribution<double> u(0, 1);
    std::uniform_int_distribution<int> roundOf(1, c_.votingRounds);
    for (int b = 0; b < c_.boards; ++b)
      for (int k = 0; k < c_.callersPerBoard; ++k)
        for (int t = 0; t < c_.topics; ++t)
          if (u(rng_) < c_.voteChance)
            plans.push_back(
                {b, k, t, roundOf(rng_), u(rng_) < c_.changeChance, u(rng_) < c_.proposeChance});
    int round = 0;
    int quietSince = -1;
    for (; round < c_.maxRounds; ++round) {
      for (Plan& p : plans) {
        if (p.done || p.round != round) continue;
        p.waiting = !Vote(p.board, p.caller, p.topic, round, p.propose, r);
        if (p.waiting) {
          ++p.round;  // the topic has not reached this board yet
          continue;
        }
        p.propose = false;
        if (p.change) {
          p.change = false;
          p.round = round + 1 + static_cast<int>(rng_() % static_cast<unsigned>(c_.votingRounds));
        } else {
          p.done = true;
        }
      }
      Deliver(round, r);
      const bool voting = std::any_of(plans.begin(), plans.end(),
                                      [&](const Plan& p) { return !p.done && !p.waiting; });
      const bool allDone =
          std::all_of(plans.begin(), plans.end(), [](const Plan& p) { return p.done; });
      if (!voting && inFlight_.empty()) {
        if (allDone && Converged(r)) {
          r.converged = true;
          break;
        }
        // Quiet and still apart: every board sends its own messages again,
        // each under a new MSGID.
        if (quietSince < 0 || round - quietSince >= 1) {
          ++r.resendRounds;
          for (int b = 0; b < c_.boards; ++b) {
            Board& board = boards_[static_cast<std::size_t>(b)];
            for (std::size_t i = 0, n = board.own.size(); i < n; ++i) {
              auto copy = std::make_shared<Message>(*board.own[i]);
              copy->msgid = Next(board);
              if (c_.wire) {
                copy->written = *Resend(board.own[i]->written, copy->msgid);
                copy->filed = Filed(copy->written);
              }
              ++r.written;
              board.passedOn.insert(copy->msgid);
              Flood(b, -1, copy, round, r);
            }
          }
          quietSince = round;
        }
      }
    }
    r.rounds = round;
    return r;
  }

  // One board's view of topic t.
  std::optional<TopicView> ViewAt(int board, int topic) const {
    return boards_[static_cast<std::size_t>(board)].state.View(
        topics_[static_cast<std::size_t>(topic)].id);
  }
  const NetworkState& StateOf(int board) const {
    return boards_[static_cast<std::size_t>(board)].state;
  }

 private:
  static constexpr std::int64_t kStart = 1800000000;

  struct Board {
    NetIdentity net;
    std::unique_ptr<SecretKey> key;
    NetworkState state;
    std::uint32_t serial = 1;
    std::vector<int> links;
    std::unordered_set<MessageId, MessageIdHash> passedOn;  // the tosser's own dupe check
    std::vector<MessagePtr> own;
  };
  struct SharedTopic {
    MessageId id;
    int origin;
  };
  struct Delivery {
    int due, to, from;
    MessagePtr message;
  };

  std::vector<int>& Links(int b) { return boards_[static_cast<std::size_t>(b)].links; }
  static MessageId Next(Board& b) { return {b.net.self, b.serial++}; }

  void Post(int b, const MessageId& id, const Body& body, Result& r) {
    Board& board = boards_[static_cast<std::size_t>(b)];
    auto m = std::make_shared<Message>();
    m->msgid = id;
    m->id = id;
    m->body = body;
    m->body.id = id;
    if (c_.wire) {
      m->written = ComposeMessage(board.net, *board.key, id, body, body.time);
      m->filed = Filed(m->written);
    }
    board.own.push_back(m);
    ++r.written;
    // The board's own message is applied where it is written.
    board.state.Apply(id, body, board.net.self);
    board.passedOn.insert(id);
    Flood(b, -1, m, round_, r);
  }

  // As a tosser files it: without the AREA line.
  static AreaMessage Filed(const PacketMessage& pm) {
    AreaMessage a;
    a.to = pm.toName;
    a.text = pm.text.substr(pm.text.find('\r') + 1);
    a.msgid = ParseMessageText(a.text).msgid;
    return a;
  }

  bool IsHub(int b) const { return b % 10 == 0; }

  void Flood(int from, int except, const MessagePtr& m, int now, Result& r) {
    std::uniform_int_distribution<int> delay(1, c_.maxDelay);
    std::uniform_real_distribution<double> u(0, 1);
    // From one hub to another: the other hubs are in its SEEN-BY already.
    const bool hubsHaveIt = except >= 0 && IsHub(from) && IsHub(except);
    for (int to : Links(from)) {
      if (to == except || (hubsHaveIt && IsHub(to))) continue;
      ++r.transfers;
      if (u(rng_) < c_.loss) continue;
      inFlight_.push_back({now + delay(rng_), to, from, m});
      if (u(rng_) < c_.duplicate) inFlight_.push_back({now + delay(rng_), to, from, m});
    }
  }

  void Deliver(int round, Result& r) {
    round_ = round;
    std::vector<Delivery> due;
    std::vector<Delivery> later;
    for (Delivery& d : inFlight_) (d.due <= round ? due : later).push_back(std::move(d));
    inFlight_ = std::move(later);
    std::shuffle(due.begin(), due.end(), rng_);
    for (const Delivery& d : due) {
      Board& b = boards_[static_cast<std::size_t>(d.to)];
      if (c_.wire) {
        TossResult t = TossMessage(b.state, b.net, d.message->filed);
        if (t.outcome == TossOutcome::kApplied) ++r.applied;
        if (t.outcome == TossOutcome::kRefused) ++r.refused;
        if (t.proposal && t.topic) Place(d.to, *t.topic, *t.proposal, r);
      } else {
        ApplyResult a = b.state.Apply(d.message->id, d.message->body, b.net.self);
        if (a.outcome == Outcome::kApplied) ++r.applied;
        if (a.outcome == Outcome::kRefused) ++r.refused;
        if (a.proposal) Place(d.to, d.message->body.topic, *a.proposal, r);
      }
      if (b.passedOn.insert(d.message->msgid).second) Flood(d.to, d.from, d.message, round, r);
    }
  }

  // At the origin: a member's caller's choice, placed when there is room.
  void Place(int origin, const MessageId& topic, const ChoiceText& choice, Result& r) {
    Board& o = boards_[static_cast<std::size_t>(origin)];
    std::string why;
    std::optional<int> slot = o.state.SlotForProposal(topic, choice.text, why);
    if (!slot) return;
    Body body;
    body.kind = Kind::kChoiceAdded;
    body.topic = topic;
    body.time = kStart + round_ * 100;
    body.choice = choice;
    body.slot = *slot;
    Post(origin, Next(o), body, r);
  }

  // A caller votes (or asks for a choice) on what their board shows.
  bool Vote(int b, int caller, int t, int round, bool propose, Result& r) {
    Board& board = boards_[static_cast<std::size_t>(b)];
    const SharedTopic& topic = topics_[static_cast<std::size_t>(t)];
    std::optional<TopicView> v = board.state.View(topic.id);
    if (!v) return false;
    round_ = round;
    const std::string name = "Caller " + std::to_string(caller);
    const std::int64_t time = kStart + round * 100 + static_cast<std::int64_t>(rng_() % 100);
    if (propose) {
      Body ask;
      ask.kind = Kind::kChoiceAdded;
      ask.topic = topic.id;
      ask.time = time;
      MessageId id = Next(board);
      ask.choice = {id, "Own " + std::to_string(b) + "/" + std::to_string(caller)};
      if (b == topic.origin) {
        Place(b, topic.id, ask.choice, r);
      } else {
        Post(b, id, ask, r);
      }
    }
    const ChoiceView& pick = v->choices[rng_() % v->choices.size()];
    MessageId id = Next(board);
    Post(b, id, nettest::Ballot(topic.id, name, board.net.self, pick.choice, time), r);
    ++r.votes;
    // What the voter's latest ballot is, by the network's order.
    auto key = std::make_tuple(t, b, name);
    auto& latest = latest_[key];
    if (!latest.set || std::tie(time, id.board, id.serial) >
                           std::tie(latest.time, latest.msgid.board, latest.msgid.serial)) {
      latest = {true, time, id, pick.choice};
    }
    return true;
  }

  // Every board shows, for every topic, the counts of the latest ballots.
  bool Converged(Result& r) {
    r.truth.assign(topics_.size(), {});
    std::vector<std::map<MessageId, int>> truth(topics_.size());
    for (const auto& [key, latest] : latest_)
      ++truth[static_cast<std::size_t>(std::get<0>(key))][latest.choice];
    std::optional<TopicView> reference;
    for (std::size_t t = 0; t < topics_.size(); ++t) {
      for (std::size_t b = 0; b < boards_.size(); ++b) {
        std::optional<TopicView> v = boards_[b].state.View(topics_[t].id);
        if (!v || v->waiting != 0) return false;
        if (b == 0) reference = v;
        if (v->choices.size() != reference->choices.size()) return false;
        int total = 0;
        for (std::size_t ch = 0; ch < v->choices.size(); ++ch) {
          const ChoiceView& cv = v->choices[ch];
          if (cv.choice != reference->choices[ch].choice) return false;
          auto it = truth[t].find(cv.choice);
          if (cv.votes != (it == truth[t].end() ? 0 : it->second)) return false;
          total += cv.votes;
        }
        if (total != v->total) return false;
      }
      for (const ChoiceView& cv : reference->choices) r.truth[t].push_back(cv.votes);
    }
    return true;
  }

  struct Latest {
    bool set = false;
    std::int64_t time = 0;
    MessageId msgid;
    MessageId choice;
  };

  Config c_;
  std::mt19937 rng_;
  std::vector<Board> boards_;
  std::vector<SharedTopic> topics_;
  std::vector<Delivery> inFlight_;
  std::map<std::tuple<int, int, std::string>, Latest> latest_;
  int round_ = 0;
};

}  // namespace netsim
