// The toss: messages of the area judged one by one, the hostile ones refused
// with their reason, and whole areas of both kinds.
#include "interbbs/toss.h"

#include <gtest/gtest.h>

#include "interbbs/serial_counter.h"
#include "tests/interbbs/net_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;

// Plays the receiving side of the network: A starts a topic, members vote on it, and board C
// tosses what arrives. Net gives the three boards and the signed topic message. TossMessage judges
// one message against the state, the keys and the rules; TossArea does the same for a stored area,
// starting after the last message number it is given. The topic must be tossed before votes on it
// can show in a view. The last test covers the counter that hands out serials.
struct Net {
  std::vector<Board> boards = MakeBoards(3);
  // These refer into boards, so boards must be declared before them and must not change its size.
  Board& a = boards[0];
  Board& b = boards[1];
  Board& c = boards[2];
  MessageId topic;
  std::vector<ChoiceText> choices;
  AreaMessage topicMessage;

  Net() {
    topic = a.NextId();
    Body t = Topic({"vi", "emacs"}, a.net.self, a.serial);
    // The topic took 0x100 and its choices take 0x101 and 0x102; without this step A's next
    // message would reuse a choice's id.
    a.serial += 2;
    choices = t.choices;
    // Composed directly rather than through Message, because the topic's id has been drawn already
    // and the ballots refer to it.
    topicMessage = Filed(ComposeMessage(a.net, *a.key, topic, t, 1800000000));
  }
  // The choice is an index: 0 for vi, 1 for emacs. The voter belongs to the sending board, as the
  // rules ask.
  AreaMessage BallotOf(Board& from, const std::string& voter, int choice, std::int64_t time) {
    return Message(from, Ballot(topic, voter, from.net.self,
                                choices[static_cast<std::size_t>(choice)].id, time));
  }
};

TEST(Toss, HostileMessagesAreRefusedOrHarmless) {
  Net n;
  NetworkState state;
  // C has to know the topic before the ballots below come in.
  ASSERT_EQ(TossMessage(state, n.c.net, n.topicMessage).outcome, TossOutcome::kApplied);
  AreaMessage good = n.BallotOf(n.b, "Bob", 0, 1800000100);

  auto edited = [](AreaMessage m, const std::string& from, const std::string& to) {
    // Replaces the first match and throws if there is none. The msgid field is left as it was, so
    // edits to the MSGID line need it parsed again.
    m.text.replace(m.text.find(from), from.size(), to);
    return m;
  };
  AreaMessage forgedVoter = n.BallotOf(n.b, "Cy", 1, 1800000200);
  forgedVoter = edited(forgedVoter, "at: 2:250/2", "at: 2:250/3");
  // B signs properly, but for C's caller.
  Body forCy = Ballot(n.topic, "Cy", n.c.net.self, n.choices[1].id, 1800000200);
  // Correctly signed by B, so it passes the signature check and is refused by the state's own
  // rule.
  AreaMessage speaksForC = Message(n.b, forCy);
  // The same message again under a new MSGID (as a board resends): known by its id.
  AreaMessage replayed = edited(good, "MSGID: " + *good.msgid, "MSGID: 2:250/2 00009999");
  // The body and its signature are unchanged, and so is the id inside the body; that id is what
  // makes it a duplicate.
  replayed.msgid = ParseMessageText(replayed.text).msgid;
  // B's signed message under C's MSGID: the signature is not C's.
  AreaMessage passedOff =
      edited(n.BallotOf(n.b, "Gus", 0, 1800000100), "MSGID: 2:250/2", "MSGID: 2:250/1");
  passedOff.msgid = ParseMessageText(passedOff.text).msgid;
  // A signs a body whose id is B's.
  Body idOfB = Ballot(n.topic, "Cy", n.c.net.self, n.choices[0].id, 1800000100);
  // Gives the body an id of B's while the MSGID and the signature are A's, so the signature holds
  // and only the two ids disagree.
  idOfB.id = {n.b.net.self, 0x5000};
  AreaMessage idElsewhere;
  idElsewhere.to = "KIVOR";
  idElsewhere.msgid = "2:250/1 00005000";
  idElsewhere.text = "\x01MSGID: 2:250/1 00005000\r";
  for (const std::string& line : SignBody(EncodeBody(idOfB), n.a.net.self, *n.a.key))
    idElsewhere.text += line + "\r";
  AreaMessage unknownBoard = good;
  // Only the field changes; the MSGID line in the text still names B, so the verdict shows that
  // the toss goes by the field.
  unknownBoard.msgid = "2:999/1 00000001";
  // Renaming the signature line leaves the body with none, which gives "unsigned" rather than "a
  // bad signature".
  AreaMessage unsignedOne = edited(n.BallotOf(n.b, "Flo", 0, 1800000100), "sig: ", "sag: ");
  AreaMessage noMsgid = good;
  noMsgid.msgid.reset();
  AreaMessage otherName = good;
  otherName.to = "All";
  AreaMessage lowerCase = n.BallotOf(n.b, "Dee", 1, 1800000300);
  lowerCase.to = "kivor";
  AreaMessage oversized = n.BallotOf(n.b, "Eve", 1, 1800000300);
  // The text is changed after signing, so the signature fails before the name's length matters.
  oversized = edited(oversized, "voter: Eve", "voter: " + std::string(60, 'E'));
  AreaMessage closingByMember = Message(n.b, [&] {
    Body r;
    r.kind = Kind::kRulesChanged;
    r.topic = n.topic;
    r.time = 1800000400;
    r.rules.closed = true;
    return r;
  }());
  // Comes from C and is tossed by C, so it is recognised as the board's own.
  AreaMessage own = n.BallotOf(n.c, "Cy", 0, 1800000100);

  struct Case {
    const char* name;
    AreaMessage m;
    TossOutcome outcome;
    const char* why;
  };
  // The order counts: "good" must be applied before its two repeats can be duplicates.
  const Case cases[] = {
      {"good", good, TossOutcome::kApplied, ""},
      {"the same again", good, TossOutcome::kDuplicate, ""},
      {"a changed line", forgedVoter, TossOutcome::kRefused, "a bad signature"},
      {"a board for another's voter", speaksForC, TossOutcome::kRefused,
       "a board speaks for the voters of 2:250/3"},
      {"sent again under a new MSGID", replayed, TossOutcome::kDuplicate, ""},
      {"passed off under another board's MSGID", passedOff, TossOutcome::kRefused,
       "a bad signature"},
      {"an id of another board", idElsewhere, TossOutcome::kRefused,
       "its id names another board than its MSGID"},
      {"an unknown board", unknownBoard, TossOutcome::kRefused,
       "from a board that is not a member"},
      {"unsigned", unsignedOne, TossOutcome::kRefused, "unsigned"},
      {"no MSGID", noMsgid, TossOutcome::kRefused, "no MSGID of an address and a serial"},
      {"to another name", otherName, TossOutcome::kNotOurs, ""},
      {"to the name in small letters", lowerCase, TossOutcome::kApplied, ""},
      {"oversized", oversized, TossOutcome::kRefused, "a bad signature"},
      {"a member closes the topic", closingByMember, TossOutcome::kRefused,
       "only the topic's origin changes its rules"},
      {"our own, filed back", own, TossOutcome::kOwn, ""},
  };
  for (const Case& c : cases) {
    TossResult r = TossMessage(state, n.c.net, c.m);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.why, c.why) << c.name;
    // A message without a MSGID leaves r.msgid empty, and the log line then says so in words.
    if (r.outcome == TossOutcome::kRefused) {
      EXPECT_EQ(TossLogLine(r),
                "refused " + (r.msgid.empty() ? "(no MSGID)" : r.msgid) + ": " + c.why);
    }
  }
  // Cy's own ballot, filed back, adds nothing here; counted, it would make 3.
  EXPECT_EQ(state.View(n.topic)->total, 2);  // Bob and Dee
  EXPECT_FALSE(state.View(n.topic)->rules.closed);

  // An oversized text signed by its board is still refused by the body's rules.
  Body big = Ballot(n.topic, "Eve", n.b.net.self, n.choices[0].id, 1800000500);
  AreaMessage signedBig = Filed(ComposeMessage(n.b.net, *n.b.key, n.b.NextId(), big, 0));
  signedBig = edited(signedBig, "voter: Eve", "voter: " + std::string(60, 'E'));
  EXPECT_EQ(TossMessage(state, n.c.net, signedBig).why, "a bad signature");
}

TEST(Toss, AWholeAreaOfEitherKindIsTossedOnceAndRescansGiveOnlyNewMessages) {
  for (AreaType type : {AreaType::kMsg, AreaType::kJam}) {
    Net n;
    testsupport::TempDir dir;
    // Bob's last two ballots say the same but have different serials, so both are applied as new
    // messages; the copy pushed below shares its MSGID and is not.
    std::vector<AreaMessage> area = {n.topicMessage, n.BallotOf(n.b, "Bob", 0, 1800000100),
                                     n.BallotOf(n.a, "Ann", 1, 1800000100),
                                     n.BallotOf(n.b, "Bob", 1, 1800000200),
                                     n.BallotOf(n.b, "Bob", 1, 1800000200)};
    area.push_back(area[1]);  // a duplicate filed twice
    AreaMessage junk;
    junk.to = "KIVOR";
    // The MSGID names a member, but the text holds no signature.
    junk.text = "\x01MSGID: 2:250/2 00000001\rhello\r";
    junk.msgid = "2:250/2 00000001";
    area.push_back(junk);
    // Writes the area from its start each time. Files are named from 1 and the JAM base starts at
    // 1, so a message has the same number in both kinds and the expectations below serve for both.
    auto save = [&](std::size_t upTo) {
      if (type == AreaType::kMsg) {
        for (std::size_t i = 0; i < upTo; ++i)
          WriteBytes(dir.File(std::to_string(i + 1) + ".MSG"), StoredMessage(area[i]));
      } else {
        JamWriter jam;
        for (std::size_t i = 0; i < upTo; ++i) jam.Add(area[i]);
        jam.Save(dir.File("AREA"));
      }
    };
    // A *.MSG area is a directory; a JAM area is a file name without its extension.
    const std::string path = type == AreaType::kMsg ? dir.Path() : dir.File("AREA");
    save(3);
    NetworkState state;
    std::vector<std::string> log;
    auto logger = [&](const std::string& line) { log.push_back(line); };
    TossReport first = TossArea(state, n.c.net, type, path, 0, logger, 2);
    ASSERT_TRUE(first.ok) << first.why;
    EXPECT_EQ(first.last, 3u);
    EXPECT_EQ(first.totals.applied, 3u);
    // Three messages touched the topic, but it is listed once.
    EXPECT_EQ(first.topics, std::vector<MessageId>{n.topic});
    save(area.size());
    // Starting after message 3 leaves 4 to 7: two new ballots, one duplicate and the unsigned
    // junk. The last number still moves on to 7, past the refused one.
    TossReport second = TossArea(state, n.c.net, type, path, first.last, logger, 2);
    EXPECT_EQ(second.last, area.size());
    EXPECT_EQ(second.totals.applied, 2u);
    EXPECT_EQ(second.totals.duplicates, 1u);
    EXPECT_EQ(second.totals.refused, 1u);
    // Only the refusal is logged; the duplicate and the applied messages leave no line.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "message 7 refused 2:250/2 00000001: unsigned");
    std::optional<TopicView> v = state.View(n.topic);
    ASSERT_TRUE(v);
    // Bob moved from vi to emacs and joined Ann there.
    EXPECT_EQ(v->choices[0].votes, 0);
    EXPECT_EQ(v->choices[1].votes, 2);
  }
}

TEST(SerialCounter, SerialsNeverRepeatAndNeverFallBehindTheClock) {
  testsupport::TempDir dir;
  const std::string path = dir.File(kSerialFileName);
  std::string why;
  // Each call returns the larger of the stored next serial and the clock, then stores that plus
  // the count: 1000 + 10 gives 1010, and 1010 + 5 gives 1015.
  EXPECT_EQ(ReserveSerials(path, 10, 1000, why), 1000u);
  EXPECT_EQ(ReserveSerials(path, 5, 1000, why), 1010u);
  EXPECT_EQ(ReserveSerials(path, 1, 500, why), 1015u) << "a clock set back changes nothing";
  EXPECT_EQ(ReserveSerials(path, 1, 5000, why), 5000u);
  // Starting afresh from the clock here could hand out serials already used, so the call gives
  // nothing and states its reason.
  dir.Write(kSerialFileName, "0123456789abcdef");
  EXPECT_EQ(ReserveSerials(path, 1, 6000, why), std::nullopt)
      << "a damaged counter is not taken as new";
  EXPECT_NE(why.find("not a serial counter"), std::string::npos);
}

}  // namespace
