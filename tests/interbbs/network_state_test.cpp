// The network state: the same messages in any order, any number of times,
// give the same state; only the boards with the authority change it.
#include "interbbs/network_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "interbbs/state_file.h"
#include "tests/interbbs/net_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;

// Hands message ids and bodies straight to NetworkState::Apply, with no signing or encoding
// between, and reads the result through View. The small builders below make one Sent each, Replay
// feeds a shuffled log with repeats into a fresh state, and Counts reduces a topic to its votes in
// slot order. Apply's last argument is the board that holds the state: A, the topic's origin, is
// told of proposals, while C is an onlooker. The verdicts rest on the ids and times in the
// messages, not on their arrival.
const Address A{2, 250, 1, 0}, B{2, 250, 2, 0}, C{2, 250, 3, 0};
const MessageId kTopic{A, 0x10};
// These must match the ids Topic gives out in TopicMessage, which start at 0x11.
const MessageId kVi{A, 0x11}, kEmacs{A, 0x12};

struct Sent {
  MessageId msgid;
  Body body;
};

Sent TopicMessage() {
  return {kTopic, Topic({"vi", "emacs"}, A, 0x11)};
}

// The board goes into both the message id and voterBoard, so the ballot passes the authority
// check; a test forges one by changing voterBoard afterwards.
Sent BallotFrom(const Address& board, std::uint32_t serial, const char* voter,
                const MessageId& choice, std::int64_t time) {
  return {{board, serial}, Ballot(kTopic, voter, board, choice, time)};
}

// Only the closed flag differs from the default rules. The sender defaults to A, the origin, whose
// word on the rules is accepted.
Sent Rules(std::uint32_t serial, std::int64_t time, bool closed, const Address& from = A) {
  Sent s{{from, serial}, {}};
  s.body.kind = Kind::kRulesChanged;
  s.body.topic = kTopic;
  s.body.time = time;
  s.body.rules.closed = closed;
  return s;
}

// Serves two uses: with slot 0 from a member it asks for a choice, with slot 3 or higher from the
// origin it places one. For a request, the choice id must equal the message id.
Sent Placed(std::uint32_t serial, const MessageId& choice, const char* text, int slot,
            const Address& from = A) {
  Sent s{{from, serial}, {}};
  s.body.kind = Kind::kChoiceAdded;
  s.body.topic = kTopic;
  s.body.time = 1800000100;
  s.body.choice = {choice, text};
  s.body.slot = slot;
  return s;
}

std::vector<int> Counts(const NetworkState& s, int* waiting = nullptr) {
  std::optional<TopicView> v = s.View(kTopic);
  // An unknown topic gives an empty list and leaves *waiting untouched.
  if (!v) return {};
  std::vector<int> c;
  for (const ChoiceView& ch : v->choices) c.push_back(ch.votes);
  if (waiting) *waiting = v->waiting;
  return c;
}

// Every message of `log`, in a shuffled order and some twice, into a fresh state.
NetworkState Replay(std::vector<Sent> log, std::mt19937& rng, const Address& self = C) {
  // Copies the first half, rounded down, so ten messages become fifteen. The separate vector is
  // needed because a vector may not insert a range of itself.
  std::vector<Sent> twice(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() / 2));
  log.insert(log.end(), twice.begin(), twice.end());
  // Shuffling after the repeats are added lets ballots arrive before their topic, and rule changes
  // before or after the ballots they affect.
  std::shuffle(log.begin(), log.end(), rng);
  NetworkState s;
  for (const Sent& m : log) s.Apply(m.msgid, m.body, self);
  return s;
}

TEST(NetworkState, AnyOrderAndDuplicatesGiveTheSameCountsOfTheLatestBallots) {
  const MessageId kNano{B, 0x40};
  std::vector<Sent> log = {
      TopicMessage(),
      BallotFrom(B, 0x20, "Bob", kVi, 1800000200),
      BallotFrom(B, 0x21, "Bob", kEmacs, 1800000300),  // Bob changes his vote
      BallotFrom(C, 0x30, "Cy", kVi, 1800000200),
      BallotFrom(C, 0x31, "Bob", kVi, 1800000400),    // another Bob, on another board
      BallotFrom(B, 0x22, "Dee", kNano, 1800000500),  // for a choice that comes later
      Placed(0x13, kNano, "nano", 3),
      {{C, 0x32},
       [] {
         Body b = Ballot(kTopic, "Cy", C, {}, 1800000600);
         // A withdrawal names no choice; at 600 it is later than Cy's vote at 200, so Cy counts
         // nowhere.
         b.kind = Kind::kBallotWithdrawn;
         return b;
       }()},
      // A tie in time: the higher board address wins, on every board alike.
      BallotFrom(A, 0x50, "Eve", kVi, 1800000700),
      BallotFrom(A, 0x51, "Eve", kEmacs, 1800000700),
  };
  // A fixed seed makes a failing round repeatable; the generator runs on between rounds, so each
  // gets its own order.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    NetworkState s = Replay(log, rng);
    // vi has the Bob of board C; emacs has the Bob of board B and Eve; nano has Dee. Eve's two
    // ballots share board and time, so the higher serial, 0x51, decides for emacs.
    EXPECT_EQ(Counts(s), (std::vector<int>{1, 2, 1})) << round;
    EXPECT_EQ(s.View(kTopic)->total, 4);
  }
  // Before nano arrives, Dee's ballot waits and counts nowhere.
  NetworkState early;
  // The first six entries stop short of nano's placing: Cy and C's Bob are on vi, B's Bob on
  // emacs, and Dee's choice is still unknown.
  for (std::size_t i = 0; i < 6; ++i) early.Apply(log[i].msgid, log[i].body, C);
  int waiting = 0;
  EXPECT_EQ(Counts(early, &waiting), (std::vector<int>{2, 1}));
  EXPECT_EQ(waiting, 1);
  // Bob's first ballot was overtaken by his second, yet its id is still remembered.
  EXPECT_EQ(early.Apply(log[1].msgid, log[1].body, C).outcome, Outcome::kDuplicate);
}

TEST(NetworkState, OnlyTheOriginAndTheVotersOwnBoardHaveTheirSay) {
  NetworkState s;
  s.Apply(kTopic, TopicMessage().body, C);
  struct Case {
    const char* name;
    Sent m;
    const char* why;
  };
  Sent forgedVoter = BallotFrom(B, 0x20, "Cy", kVi, 1800000200);
  // The message id still says B while the voter is claimed for C.
  forgedVoter.body.voterBoard = C;
  // The choice is named 0x99 but the message is 0x21, so the two ids disagree.
  Sent proposalNamedElsewhere = Placed(0x21, {B, 0x99}, "nano", 0, B);
  Sent withdrawn{{B, 0x22}, {}};
  withdrawn.body.kind = Kind::kTopicWithdrawn;
  withdrawn.body.topic = kTopic;
  // B sends the topic, but its choices carry A's address.
  Sent foreignTopic{{B, 0x23}, Topic({"x"}, A, 0x50)};
  const Case cases[] = {
      {"a board speaks for another's voter", forgedVoter,
       "a board speaks for the voters of 2:250/3"},
      {"a member changes the rules", Rules(0x24, 1800000300, true, B),
       "only the topic's origin changes its rules"},
      {"a member places a choice", Placed(0x25, {B, 0x25}, "nano", 3, B),
       "only the topic's origin places a choice"},
      {"a member withdraws the topic", withdrawn, "only the topic's origin withdraws it"},
      {"a proposal names another message", proposalNamedElsewhere,
       "a choice asked for is named by its own message"},
      {"a topic with another board's choices", foreignTopic,
       "a topic's first choices are its origin's"},
  };
  // The cases share one state, so the counts and rules checked after the loop show that no refused
  // message left a trace.
  for (const Case& c : cases) {
    ApplyResult r = s.Apply(c.m.msgid, c.m.body, C);
    EXPECT_EQ(r.outcome, Outcome::kRefused) << c.name;
    EXPECT_EQ(r.why, c.why) << c.name;
  }
  EXPECT_EQ(Counts(s), (std::vector<int>{0, 0}));
  EXPECT_EQ(s.View(kTopic)->rules.closed, false);
}

TEST(NetworkState, BallotsWrittenWhileTheTopicWasClosedDoNotCount) {
  std::vector<Sent> log = {
      TopicMessage(),
      BallotFrom(B, 0x20, "Bob", kVi, 1800000200),
      Rules(0x13, 1800000300, true),                   // A closes it
      BallotFrom(B, 0x21, "Bob", kEmacs, 1800000400),  // B had not heard yet: refused by the rules
      BallotFrom(C, 0x30, "Cy", kEmacs, 1800000450),
      Rules(0x14, 1800000500, false),  // and opens it again
      BallotFrom(C, 0x31, "Dee", kEmacs, 1800000600),
  };
  std::mt19937 rng(3);
  for (int round = 0; round < 30; ++round) {
    NetworkState s = Replay(log, rng);
    // Bob's change at 400 and Cy's vote at 450 fall between the closing at 300 and the reopening
    // at 500. Bob therefore stays on vi, Cy is not counted, and Dee's vote at 600 gives emacs its
    // one.
    EXPECT_EQ(Counts(s), (std::vector<int>{1, 1})) << round;
    EXPECT_FALSE(s.View(kTopic)->rules.closed);
  }
  // A closing time passed works the same way.
  NetworkState s;
  Body topic = TopicMessage().body;
  // The limit is in whole minutes: 1800000300 / 60 is exactly 30000005, so the ballot at 200 is in
  // time and the one at 400 is late.
  topic.rules.closesMinute = 1800000300 / 60;
  s.Apply(kTopic, topic, C);
  s.Apply({B, 1}, BallotFrom(B, 1, "Bob", kVi, 1800000200).body, C);
  s.Apply({B, 2}, BallotFrom(B, 2, "Bob", kEmacs, 1800000400).body, C);
  EXPECT_EQ(Counts(s), (std::vector<int>{1, 0}));
}

TEST(NetworkState, TheOriginPlacesMembersChoicesUntilTheTopicIsFull) {
  NetworkState origin;
  // The state belongs to A here, which is what makes Apply hand the proposal back for placing.
  origin.Apply(kTopic, TopicMessage().body, A);
  ApplyResult asked = origin.Apply({B, 0x60}, Placed(0x60, {B, 0x60}, "nano", 0, B).body, A);
  ASSERT_TRUE(asked.proposal);
  EXPECT_EQ(asked.proposal->text, "nano");
  std::string why;
  // The two first choices hold slots 1 and 2. Asking for a slot does not fill it: the loop below
  // still places its own choice in 3.
  EXPECT_EQ(origin.SlotForProposal(kTopic, "nano", why), 3);
  // Choices are compared without regard to case, so EMACS meets emacs.
  EXPECT_EQ(origin.SlotForProposal(kTopic, "EMACS", why), std::nullopt);
  EXPECT_EQ(why, "the topic has that choice");
  // Slots 3 to 20 add 18 choices to the first two, which makes the full 20.
  for (int slot = 3; slot <= 20; ++slot)
    origin.Apply({A, 0x100u + static_cast<std::uint32_t>(slot)},
                 Placed(0x100u + static_cast<std::uint32_t>(slot),
                        {A, 0x100u + static_cast<std::uint32_t>(slot)},
                        ("c" + std::to_string(slot)).c_str(), slot)
                     .body,
                 A);
  EXPECT_EQ(origin.View(kTopic)->choices.size(), 20u);
  // nano was asked for but never placed, so the refusal is for lack of room and not for a repeated
  // name.
  EXPECT_EQ(origin.SlotForProposal(kTopic, "nano", why), std::nullopt);
  EXPECT_EQ(why, "the topic is full");
  // Elsewhere a proposal shows nothing: only the origin's placing does.
  NetworkState member;
  member.Apply(kTopic, TopicMessage().body, C);
  EXPECT_FALSE(member.Apply({B, 0x60}, Placed(0x60, {B, 0x60}, "nano", 0, B).body, C).proposal);
  EXPECT_EQ(member.View(kTopic)->choices.size(), 2u);
}

TEST(NetworkState, AWithdrawnTopicIsGone) {
  NetworkState s;
  s.Apply(kTopic, TopicMessage().body, C);
  Sent w{{A, 0x70}, {}};
  w.body.kind = Kind::kTopicWithdrawn;
  w.body.topic = kTopic;
  EXPECT_EQ(s.Apply(w.msgid, w.body, C).outcome, Outcome::kApplied);
  // View gives nothing once the withdrawal is applied, just as for a topic that was never seen.
  EXPECT_FALSE(s.View(kTopic));
}

TEST(NetworkState, TheStateFileKeepsEverythingAndRefusesADamagedOne) {
  std::vector<Sent> log = {TopicMessage(),
                           BallotFrom(B, 0x20, "Bob", kVi, 1800000200),
                           BallotFrom(B, 0x21, "Bob", kEmacs, 1800000300),
                           Rules(0x13, 1800000400, true),
                           Placed(0x14, {B, 0x60}, "nano", 3),
                           BallotFrom(C, 0x30, "Cy", {B, 0x60}, 1800000250)};
  NetworkState s;
  for (const Sent& m : log) s.Apply(m.msgid, m.body, C);
  testsupport::TempDir dir;
  std::string why;
  ASSERT_TRUE(SaveState(dir.File(kStateFileName), s, why)) << why;
  NetworkState back;
  ASSERT_TRUE(LoadState(dir.File(kStateFileName), back, why)) << why;
  EXPECT_EQ(Counts(back), Counts(s));
  // The ballots at 250 and 300 precede the closing at 400, so both still count: Bob on emacs, Cy
  // on nano.
  EXPECT_EQ(Counts(back), (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(back.View(kTopic)->rules.closed);
  // The count takes in Bob's overtaken ballot as well: all six ids must survive, or a message sent
  // again after a restart would look new.
  EXPECT_EQ(back.MessageCount(), log.size());
  EXPECT_EQ(EncodeState(back).size(), EncodeState(s).size());
  for (const Sent& m : log) EXPECT_EQ(back.Apply(m.msgid, m.body, C).outcome, Outcome::kDuplicate);

  std::string bytes = dir.Read(kStateFileName);
  NetworkState damaged;
  // One missing byte at the end is enough for the decoder to refuse.
  EXPECT_FALSE(DecodeState(bytes.substr(0, bytes.size() - 1), damaged)) << "torn";
  std::string wrongMagic = bytes;
  wrongMagic[0] = 'X';
  EXPECT_FALSE(DecodeState(wrongMagic, damaged));
  NetworkState none;
  // A file that does not exist is a fresh start, not an error: loading succeeds and the state
  // stays empty.
  ASSERT_TRUE(LoadState(dir.File("absent"), none, why));
  EXPECT_EQ(none.MessageCount(), 0u);
}

}  // namespace
