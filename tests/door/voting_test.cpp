// Voting as a caller does it: a new vote, a changed one, an own choice, and
// "vote for everything", checked on the caller's screen and in the files.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::VtermScreen;

std::vector<int> Votes(const votedata::TopicRecord& t) {
  return std::vector<int>(t.votes.begin(), t.votes.begin() + t.choiceCount);
}

// The vote of `name` on topic record `topic`: its choice, or 0 when there is none.
int ChoiceOf(const DoorFiles& dir, int topic, std::string_view name) {
  int choice = 0, found = 0;
  for (const votedata::VoteRecord& v : dir.Votes())
    if (v.topicIndex == topic && v.voterName.View() == name) choice = v.choiceNumber, ++found;
  EXPECT_LE(found, 1) << name << " holds more than one vote on topic " << topic + 1;
  return choice;
}

class Voting : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.SetUpRemote("Ann Caller");
    dir.AddTopic({"Colour?", "Bob", {"Red", "Green", "Blue"}, {1}});
    dir.AddVote(0, 1, "Bob");
  }
  // Starts "vote on one topic" and answers the topic question with `topic`.
  void VoteOn(const std::string& topic) {
    c.Choose(4);
    ASSERT_TRUE(c.Next("Vote on which topic?"));
    c.t.Type(topic + "\r");
  }
  // Waits for the next choice question and answers it.
  void Pick(const std::string& choice) {
    ASSERT_TRUE(c.Next("Select which choice?"));
    c.t.Type(choice + "\r");
  }
  DoorFiles dir;
  RemoteCaller c{dir};
};

TEST_F(Voting, NewChangedAndOwnChoiceVotesKeepTheCounts) {
  ASSERT_TRUE(c.Start());
  const VtermScreen& s = c.t.screen();

  // A new vote. The topic list marks the topic not voted on with a red "*".
  VoteOn("1");
  ASSERT_TRUE(c.t.WaitForText("4: Add your own choice"));
  EXPECT_TRUE(s.Contains("Colour? - Bob"));
  auto star = s.Find("* 1. Colour?");
  ASSERT_TRUE(star) << c.t.Dump();
  EXPECT_EQ(s.Foreground(star->column, star->row), 4);
  Pick("2");
  ASSERT_TRUE(c.MenuBack());
  EXPECT_EQ(Votes(dir.Topics()[0]), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(dir.Topics()[0].totalVotes, 2);
  EXPECT_EQ(ChoiceOf(dir, 0, "Ann Caller"), 2);
  const long voteFileSize = dir.Size("KIVOR2.DAT");
  EXPECT_EQ(voteFileSize, 2 * 39);

  // Voted already: the list shows no mark; "No" asks for the topic again, 0 leaves.
  VoteOn("1");
  ASSERT_TRUE(c.t.WaitForText("You have already voted on that!"));
  ASSERT_TRUE(c.Next("Change vote?"));
  EXPECT_TRUE(s.Contains("  1. Colour?"));
  EXPECT_FALSE(s.Contains("Colour? - Bob"));  // the question comes before the topic
  c.t.Type("n\r");
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("0\r");
  ASSERT_TRUE(c.MenuBack());

  struct Change {
    const char* answer;  // to "Change vote?"
    const char* choice;
    std::vector<int> votes;
  } changes[] = {
      {"\r", "3", {1, 0, 1}},   // Enter alone is Yes: the vote moves from 2 to 3
      {"y\r", "3", {1, 0, 1}},  // to the same choice: nothing changes
      {"\x1b[D\r", "1", {2, 0, 0}},
  };
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.choice);
    VoteOn("1");
    ASSERT_TRUE(c.Next("Change vote?"));
    c.t.Type(ch.answer);
    Pick(ch.choice);
    ASSERT_TRUE(c.MenuBack());
    EXPECT_EQ(Votes(dir.Topics()[0]), ch.votes);
    EXPECT_EQ(dir.Topics()[0].totalVotes, 2);
    EXPECT_EQ(dir.Size("KIVOR2.DAT"), voteFileSize);
  }

  // A change to an own choice: an empty text is asked again.
  VoteOn("1");
  ASSERT_TRUE(c.Next("Change vote?"));
  c.t.Type("\r");
  Pick("4");
  ASSERT_TRUE(c.Next("Enter your choice;"));
  c.t.Type("\r");
  ASSERT_TRUE(c.Next("Enter your choice;"));
  c.t.Type("Purple\r");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());

  votedata::TopicRecord topic = dir.Topics()[0];
  EXPECT_EQ(topic.choiceCount, 4);
  EXPECT_EQ(topic.choices[3].View(), "Purple");
  EXPECT_EQ(Votes(topic), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(topic.totalVotes, 2);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), voteFileSize);
  EXPECT_EQ(ChoiceOf(dir, 0, "Ann Caller"), 4);
  EXPECT_EQ(ChoiceOf(dir, 0, "Bob"), 1);
}

TEST_F(Voting, AnOwnChoiceTypedInUtf8IsStoredInCodePage437) {
  dir.Write("KIVOR.INI", "[terminal]\r\ncharset = utf8\r\n");
  ASSERT_TRUE(c.Start());
  VoteOn("1");
  Pick("4");
  ASSERT_TRUE(c.Next("Enter your choice;"));
  c.t.Type("Caf\xC3\xA9 \xE2\x82\xAC\r");  // the euro sign has no code page 437 form
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Topics()[0].choices[3].View(), "Caf\x82 ");
}

TEST_F(Voting, OwnChoiceOnAnOpenTopicAndNoTwentyFirstChoice) {
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("option " + std::to_string(i));
  dir.AddTopic({"Full", "Bob", twenty, {}});
  ASSERT_TRUE(c.Start());

  VoteOn("1");
  Pick("4");
  ASSERT_TRUE(c.Next("Enter your choice;"));
  c.t.Type("Mine\r");
  ASSERT_TRUE(c.MenuBack());

  VoteOn("2");
  Pick("21");  // refused: asked again without a message
  ASSERT_TRUE(c.Next("Select which choice?"));
  EXPECT_FALSE(c.t.screen().Contains("Add your own choice")) << c.t.Dump();
  EXPECT_TRUE(c.t.screen().Contains("(1-20): ")) << c.t.Dump();
  c.t.Type("0\r");
  Pick("x");
  Pick("20");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());

  std::vector<votedata::TopicRecord> topics = dir.Topics();
  EXPECT_EQ(topics[0].choiceCount, 4);
  EXPECT_EQ(topics[0].choices[3].View(), "Mine");
  EXPECT_EQ(Votes(topics[0]), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(topics[0].totalVotes, 2);
  EXPECT_EQ(topics[1].choiceCount, 20);
  EXPECT_EQ(topics[1].votes[19], 1);
  EXPECT_EQ(topics[1].totalVotes, 1);
  EXPECT_EQ(ChoiceOf(dir, 1, "Ann Caller"), 20);
}

TEST_F(Voting, VoteForEverythingAsksOnlyTheOpenTopicsInFileOrder) {
  // Five topics; the caller has voted on the second and the fourth.
  for (const char* title : {"Topic two", "Topic three", "Topic four", "Topic five"})
    dir.AddTopic({title, "Bob", {"yes", "no"}, {}});
  dir.AddVote(1, 2, "Ann Caller");
  dir.AddVote(3, 1, "Ann Caller");
  std::vector<votedata::TopicRecord> before = dir.Topics();
  ASSERT_TRUE(c.Start());
  c.Choose(5);
  for (const char* heading : {"Colour? - Bob", "Topic three - Bob", "Topic five - Bob"}) {
    ASSERT_TRUE(c.t.WaitForText(heading));
    Pick("1");
  }
  ASSERT_TRUE(c.t.WaitForText("You have voted on everything!"));
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  c.t.Type("x");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  const std::string& out = c.Output();
  EXPECT_EQ(out.find("Topic two"), std::string::npos);
  EXPECT_EQ(out.find("Topic four"), std::string::npos);
  EXPECT_LT(out.find("Colour?"), out.find("Topic three"));
  EXPECT_LT(out.find("Topic three"), out.find("Topic five"));
  EXPECT_EQ(ChoiceOf(dir, 0, "Ann Caller"), 1);
  EXPECT_EQ(ChoiceOf(dir, 2, "Ann Caller"), 1);
  EXPECT_EQ(ChoiceOf(dir, 4, "Ann Caller"), 1);
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 6 * 39);
}

TEST_F(Voting, MandatoryVotingComesBeforeTheMenu) {
  dir.WriteStrings({{25, "+ on"}});
  dir.AddTopic({"Second", "Bob", {"yes", "no"}, {}});
  dir.AddVote(1, 1, "Ann Caller");
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  ASSERT_TRUE(c.t.WaitForText("Colour? - Bob"));
  EXPECT_FALSE(c.t.screen().Contains("add a topic"));
  Pick("3");
  ASSERT_TRUE(c.t.WaitForText("You have voted on everything!"));
  c.t.Type(" ");
  ASSERT_TRUE(doortest::WaitForMenu(c.t));
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(c.Output().find("Second - Bob"), std::string::npos);
  EXPECT_EQ(ChoiceOf(dir, 0, "Ann Caller"), 3);
}

TEST_F(Voting, AHangUpAtAnyPromptOfAVoteStoresNothing) {
  dir.AddTopic({"Second", "Bob", {"x", "y"}, {0, 1}});
  dir.AddVote(1, 2, "Ann Caller");
  const std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
  struct Case {
    const char* topic;
    const char* before;  // typed after the topic number, at the prompts before the last
    const char* lastPrompt;
  } cases[] = {
      {"1", "", "Select which choice?"},
      {"1", "4\rhalf a cho", "Enter your choice;"},  // the own choice is typed, not ended
      {"2", "", "Change vote?"},
      {"2", "\r", "Select which choice?"},
      {"2", "\r3\r", "Enter your choice;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.topic) + " " + k.lastPrompt);
    RemoteCaller caller(dir);
    ASSERT_TRUE(caller.Start());
    caller.Choose(4);
    ASSERT_TRUE(caller.Next("Vote on which topic?"));
    caller.t.Type(std::string(k.topic) + "\r" + k.before);
    ASSERT_TRUE(caller.Next(k.lastPrompt));
    caller.t.Settle();
    caller.t.HangUp();
    testsupport::ExitStatus end = caller.t.WaitForExit();
    EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
    EXPECT_EQ(dir.Read("KIVOR1.DAT"), topics);
    EXPECT_EQ(dir.Read("KIVOR2.DAT"), votes);
  }
}

TEST(MandatoryVoting, WithNoTopicsTheCallerSeesNoTopicsAndPressesAKey) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller", {{25, "+"}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.t.Start(dir.Options())) << c.t.Error();
  ASSERT_TRUE(c.t.WaitForText("No topics exist!"));
  ASSERT_TRUE(c.t.WaitForText("[ press any key ]"));
  EXPECT_FALSE(c.t.screen().Contains("add a topic"));
  c.t.Type("k");
  ASSERT_TRUE(doortest::WaitForMenu(c.t));
  ASSERT_TRUE(c.Quit());
}

TEST(MandatoryVoting, OnlyAPlusInTheFirstPlaceSwitchesItOn) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller", {{25, " +"}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  EXPECT_FALSE(c.t.screen().Contains("No topics exist!"));
  ASSERT_TRUE(c.Quit());
}

TEST_F(Voting, ATopicPastTheTwoHundredFiftySixthIsListedButTakesNoVote) {
  dir.AddTopics({"Later", "Bob", {"a", "b"}, {}}, 256);  // records 1 to 256
  ASSERT_TRUE(c.Start());
  VoteOn("257");
  ASSERT_TRUE(c.t.WaitForText("Only topics 1 to 256 can take votes"));
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  EXPECT_GE(doortest::Occurrences(c.Output(), "Later"), 256);  // every topic was listed
  c.t.Type("256\r");
  Pick("2");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), 2 * 39);
  EXPECT_EQ(ChoiceOf(dir, 255, "Ann Caller"), 2);
  EXPECT_EQ(dir.Topics()[256].totalVotes, 0);
}

}  // namespace
