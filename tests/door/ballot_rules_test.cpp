// The ballot rules as a caller meets them while the sysop changes them with
// kivored from the command line: the closed mark in the lists, a vote begun
// before the close refused, a closed topic never offered, each results rule
// for a caller who voted and one who did not, and "vote for everything" left
// from the menu with 0 or an empty line but not under mandatory voting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/door_files.h"
#include "tests/support/process.h"
#include "tests/support/terminal.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;

// kivored with `args` in the door directory, as the sysop's shell runs it.
void Kivored(const DoorFiles& dir, std::vector<std::string> args) {
  testsupport::ProcessOptions o;
  o.program = KIVORED_BINARY;
  o.args = std::move(args);
  o.dir = dir.Path();
  o.caller = testsupport::CallerKind::kNone;
  testsupport::Process p;
  ASSERT_TRUE(p.Start(o)) << p.Error();
  const testsupport::ExitStatus s = p.WaitForExit();
  ASSERT_TRUE(s.exited && s.code == 0) << s.Describe() << "\n" << p.Stderr();
}

class BallotRules : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.SetUpRemote("Ann Caller");
    dir.AddTopic({"Colour?", "Bob", {"Red", "Green", "Blue"}, {1}});
    dir.AddTopic({"Pets?", "Bob", {"Cats", "Dogs"}, {}});
    dir.AddVote(0, 1, "Bob");
  }
  void Pick(RemoteCaller& c, const std::string& choice) {
    ASSERT_TRUE(c.Next("Select which choice?"));
    c.t.Type(choice + "\r");
  }
  DoorFiles dir;
};

TEST_F(BallotRules, ACloseWhileTheCallerIsInCountsAtOnce) {
  RemoteCaller c{dir};
  ASSERT_TRUE(c.Start());
  // A vote begun before the close is refused when it is stored.
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("Select which choice?"));
  Kivored(dir, {"/CLOSE=1"});
  c.t.Type("2\r");
  ASSERT_TRUE(c.t.WaitForText("That topic has closed meanwhile; your vote was not stored."));
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 39);

  // The next list marks it; its number is answered with the closed text.
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  EXPECT_TRUE(c.t.screen().Contains("1. Colour? (closed)")) << c.t.Dump();
  EXPECT_FALSE(c.t.screen().Contains("Pets? (closed)"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.t.WaitForText("That topic is closed; it takes no more votes."));
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());

  // "Vote for everything" offers only the open topic.
  c.Choose(5);
  ASSERT_TRUE(c.t.WaitForText("Pets? - Bob"));
  EXPECT_FALSE(c.t.screen().Contains("Colour? - Bob")) << c.t.Dump();
  Pick(c, "1");
  ASSERT_TRUE(c.t.WaitForText("You have voted on everything!"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());

  // Opened again, it takes the vote.
  Kivored(dir, {"/OPEN=1"});
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  EXPECT_FALSE(c.t.screen().Contains("(closed)")) << c.t.Dump();
  c.t.Type("1\r");
  Pick(c, "2");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 3 * 39);
}

// A choice's text changed while the caller chooses: the caller gets the new
// list before anything is stored, never a vote on a choice they did not see.
TEST_F(BallotRules, AChoiceChangedWhileTheCallerChoosesIsShownAnew) {
  RemoteCaller c{dir};
  ASSERT_TRUE(c.Start());
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("Select which choice?"));
  Kivored(dir, {"/TITLE=1,Colour or color?"});  // a title change alone does not count
  Kivored(dir, {"/CHOICE=1,2,Purple"});
  c.t.Type("2\r");
  ASSERT_TRUE(c.t.WaitForText("The choices of this topic have just been changed"));
  ASSERT_TRUE(c.t.WaitForText("2: Purple"));
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 39);
  Pick(c, "2");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 2 * 39);
  EXPECT_EQ(dir.Topics()[0].votes[1], 1);
  EXPECT_EQ(dir.Topics()[0].title.View(), "Colour or color?");
}

TEST_F(BallotRules, ATopicThatTakesNoOwnChoicesOffersNone) {
  Kivored(dir, {"/OWNCHOICES=1,no"});
  RemoteCaller c{dir};
  ASSERT_TRUE(c.Start());
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("1\r");
  ASSERT_TRUE(c.Next("Select which choice?"));
  EXPECT_TRUE(c.t.screen().Contains("3: Blue"));
  EXPECT_FALSE(c.t.screen().Contains("Add your own choice")) << c.t.Dump();
  c.t.Type("4\r");  // not offered: asked again
  Pick(c, "3");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Topics()[0].choiceCount, 3);
  EXPECT_EQ(dir.Topics()[0].votes[2], 1);
}

// The interactive editor starts while two doors run and changes a title:
// both callers see it at their next look, and a vote stored meanwhile keeps
// its count.
TEST_F(BallotRules, TheEditorChangesATitleWhileTwoDoorsRun) {
  RemoteCaller ann{dir};
  ASSERT_TRUE(ann.Start());
  dir.WriteDoorSys("Cid Caller");
  RemoteCaller cid{dir};
  ASSERT_TRUE(cid.Start());

  testsupport::ProcessOptions o;
  o.program = KIVORED_BINARY;
  o.dir = dir.Path();
  testsupport::Terminal editor;
  ASSERT_TRUE(editor.Start(o)) << editor.Error();
  ASSERT_TRUE(editor.WaitForText("Option <[]1234567DXQ> : ")) << editor.Dump();
  // Cid votes while the editor shows the topic.
  cid.Choose(4);
  ASSERT_TRUE(cid.Next("Vote on which topic?"));
  cid.t.Type("1\r");
  Pick(cid, "2");
  ASSERT_TRUE(cid.MenuBack());
  editor.Type("1");
  editor.Settle();
  editor.Type("Favourite colour?\r");
  ASSERT_TRUE(editor.WaitForText("Favourite colour?"));
  editor.Settle();
  EXPECT_EQ(dir.Topics()[0].title.View(), "Favourite colour?");
  EXPECT_EQ(dir.Topics()[0].votes[1], 1);  // Cid's vote is kept
  EXPECT_EQ(dir.Topics()[0].totalVotes, 2);

  for (RemoteCaller* c : {&ann, &cid}) {
    c->Choose(2);
    ASSERT_TRUE(c->Next("Show choices from which topic?"));
    EXPECT_TRUE(c->t.screen().Contains("1. Favourite colour?")) << c->t.Dump();
    c->t.Type("0\r");
    ASSERT_TRUE(c->MenuBack());
    ASSERT_TRUE(c->Quit());
  }
  editor.Type("q");
  EXPECT_EQ(editor.WaitForExit().code, 0);
}

TEST_F(BallotRules, AClosingTimeInThePastCloses) {
  Kivored(dir, {"/CLOSES=2,2001-01-01 00:00"});
  RemoteCaller c{dir};
  ASSERT_TRUE(c.Start());
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  EXPECT_TRUE(c.t.screen().Contains("2. Pets? (closed)")) << c.t.Dump();
  c.t.Type("2\r");
  ASSERT_TRUE(c.t.WaitForText("That topic is closed; it takes no more votes."));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
}

// Each results rule, seen by a caller who has not voted on the topic and by
// one who has (Bob).
TEST_F(BallotRules, EachResultsRuleForCallersWhoVotedAndWhoDidNot) {
  struct Case {
    std::vector<std::vector<std::string>> jobs;
    std::string caller;
    bool counts;           // the counts are shown
    std::string heldBack;  // else this line
  };
  const std::string afterVoting = "shown once you have voted on it.";
  const std::string afterClosing = "shown once it closes.";
  const Case cases[] = {
      {{{"/RESULTS=1,always"}}, "Ann Caller", true, ""},
      {{{"/RESULTS=1,voted"}}, "Ann Caller", false, afterVoting},
      {{{"/RESULTS=1,voted"}}, "Bob", true, ""},
      {{{"/RESULTS=1,closed"}}, "Bob", false, afterClosing},
      {{{"/RESULTS=1,closed"}, {"/CLOSE=1"}}, "Ann Caller", true, ""},
      {{{"/RESULTS=1,voted"}, {"/OPEN=1"}}, "Ann Caller", false, afterVoting},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.jobs.front()[0] + " " + k.caller);
    for (const auto& job : k.jobs) Kivored(dir, job);
    dir.SetUpRemote(k.caller);
    RemoteCaller c{dir};
    ASSERT_TRUE(c.Start());
    c.Choose(3);
    ASSERT_TRUE(c.Next("See results on which topic?"));
    c.t.Type("1\r");
    ASSERT_TRUE(c.t.WaitForText("press any key"));
    EXPECT_EQ(c.t.screen().Contains("votes(1/100%)"), k.counts) << c.t.Dump();
    EXPECT_TRUE(c.t.screen().Contains("1: Red"));
    if (!k.counts) {
      EXPECT_TRUE(c.t.screen().Contains(k.heldBack)) << c.t.Dump();
    }
    c.t.Type(" ");
    ASSERT_TRUE(c.MenuBack());
    ASSERT_TRUE(c.Quit());
  }
}

TEST_F(BallotRules, VoteForEverythingFromTheMenuIsLeftWithZeroOrAnEmptyLine) {
  const std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
  for (const char* leave : {"0", ""}) {
    SCOPED_TRACE(std::string("typed \"") + leave + "\"");
    dir.Write("KIVOR1.DAT", topics);
    dir.Write("KIVOR2.DAT", votes);
    RemoteCaller c{dir};
    ASSERT_TRUE(c.Start());
    c.Choose(5);
    ASSERT_TRUE(c.t.WaitForText("Colour? - Bob"));
    Pick(c, "3");  // the first vote is kept
    ASSERT_TRUE(c.t.WaitForText("Pets? - Bob"));
    Pick(c, leave);
    ASSERT_TRUE(c.MenuBack());
    ASSERT_TRUE(c.Quit());
    EXPECT_EQ(c.Output().find("You have voted on everything!"), std::string::npos);
    EXPECT_EQ(c.Output().find("press any key"), std::string::npos);
  }
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 2 * 39);
}

TEST_F(BallotRules, MandatoryVotingCannotBeLeft) {
  dir.WriteStrings({{25, "+ on"}});
  RemoteCaller c{dir};
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  ASSERT_TRUE(c.t.WaitForText("Colour? - Bob"));
  Pick(c, "0");
  Pick(c, "");
  Pick(c, "1");
  ASSERT_TRUE(c.t.WaitForText("Pets? - Bob"));
  Pick(c, "2");
  ASSERT_TRUE(c.t.WaitForText("You have voted on everything!"));
  c.t.Type(" ");
  ASSERT_TRUE(doortest::WaitForMenu(c.t));
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 3 * 39);
}

}  // namespace

namespace {

// KIVOR.INI's [ballots] levels against the drop file's security level (100
// here): a caller below a level is told why instead of being asked.
TEST_F(BallotRules, ACallerBelowTheLevelsIsToldWhy) {
  dir.Write("KIVOR.INI", "[ballots]\r\nvote_level = 101\r\nadd_topic_level = 101\r\n");
  RemoteCaller c{dir};
  ASSERT_TRUE(c.Start());
  c.Choose(1);
  ASSERT_TRUE(c.t.WaitForText("Your security level does not let you add topics here."));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  c.Choose(4);
  ASSERT_TRUE(c.t.WaitForText("Your security level does not let you vote here."));
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Votes().size(), 1u);
  EXPECT_EQ(dir.Topics().size(), 2u);

  // At the level itself both are asked as always.
  dir.Write("KIVOR.INI", "[ballots]\r\nvote_level = 100\r\nadd_topic_level = 100\r\n");
  RemoteCaller again{dir};
  ASSERT_TRUE(again.Start());
  again.Choose(4);
  ASSERT_TRUE(again.Next("Vote on which topic?"));
  again.t.Type("0\r");
  ASSERT_TRUE(again.MenuBack());
  ASSERT_TRUE(again.Quit());
}

}  // namespace
