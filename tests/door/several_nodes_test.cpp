// Several nodes on the same data files at once: votes, changed votes, own
// choices and new topics from every node, and every count still right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "tests/door/door_files.h"
#include "tests/door/file_rules.h"
#include "votedata/data_files.h"

namespace {

using doortest::CheckInvariants;
using doortest::DoorFiles;
using doortest::Occurrences;
using doortest::RemoteCaller;
using testsupport::VtermScreen;

// The highest number the last choice question offers ("(1-N): "), or 0
// while it is not on the screen in full.
int OfferedChoices(const VtermScreen& s) {
  for (int row = s.Rows(); row >= 1; --row) {
    std::string text = s.RowText(row);
    std::size_t at = text.find("Select which choice? (1-");
    if (at == std::string::npos) continue;
    if (text.find("): ", at) == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + 24);
  }
  return 0;
}

int VoteOf(const DoorFiles& dir, int topic, std::string_view name) {
  for (const votedata::VoteRecord& v : dir.Votes())
    if (v.topicIndex == topic && v.voterName.View() == name) return v.choiceNumber;
  return 0;
}

TEST(SeveralNodes, AnOwnChoiceOnATopicThatFilledUpMeanwhileStoresNothing) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  std::vector<std::string> nineteen;
  for (int i = 1; i <= 19; ++i) nineteen.push_back("choice " + std::to_string(i));
  dir.AddTopic({"Almost full", "Bob", nineteen, {}});

  RemoteCaller ann(dir);
  ASSERT_TRUE(ann.Start());
  ann.Choose(4);
  ASSERT_TRUE(ann.Next("Vote on which topic?"));
  ann.t.Type("1\r");
  ASSERT_TRUE(ann.t.WaitForText("20: Add your own choice"));
  ASSERT_TRUE(ann.Next("Select which choice?"));
  ann.t.Type("20\r");
  ASSERT_TRUE(ann.Next("Enter your choice;"));

  // Meanwhile another node takes the last place.
  dir.WriteDoorSys("Bob Other");
  RemoteCaller bob(dir);
  ASSERT_TRUE(bob.Start());
  bob.Choose(4);
  ASSERT_TRUE(bob.Next("Vote on which topic?"));
  bob.t.Type("1\r");
  ASSERT_TRUE(bob.Next("Select which choice?"));
  bob.t.Type("20\r");
  ASSERT_TRUE(bob.Next("Enter your choice;"));
  bob.t.Type("Bob's own\r");
  ASSERT_TRUE(bob.MenuBack());
  ASSERT_TRUE(bob.Quit());

  ann.t.Type("Ann's own\r");
  ASSERT_TRUE(ann.t.WaitForText("filled up with 20 choices meanwhile"));
  ASSERT_TRUE(ann.t.WaitForText("[ press any key ]"));
  ann.t.Type(" ");
  ASSERT_TRUE(ann.MenuBack());
  ASSERT_TRUE(ann.Quit());

  votedata::TopicRecord t = dir.Topics()[0];
  EXPECT_EQ(t.choiceCount, 20);
  EXPECT_EQ(t.choices[19].View(), "Bob's own");
  EXPECT_EQ(t.totalVotes, 1);
  EXPECT_EQ(dir.Votes().size(), 1u);
  EXPECT_EQ(VoteOf(dir, 0, "Ann Caller"), 0);
  EXPECT_EQ(CheckInvariants(dir), "");
}

TEST(SeveralNodes, ACallerVotingOnTwoNodesKeepsOneVoteTheLastOne) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic({"Twice", "Bob", {"one", "two", "three"}, {}});

  RemoteCaller first(dir), second(dir);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  first.Choose(4);
  ASSERT_TRUE(first.Next("Vote on which topic?"));
  first.t.Type("1\r");
  ASSERT_TRUE(first.Next("Select which choice?"));  // a new vote as far as this node knows

  second.Choose(4);
  ASSERT_TRUE(second.Next("Vote on which topic?"));
  second.t.Type("1\r");
  ASSERT_TRUE(second.Next("Select which choice?"));
  second.t.Type("1\r");
  ASSERT_TRUE(second.MenuBack());
  ASSERT_TRUE(second.Quit());

  first.t.Type("2\r");
  ASSERT_TRUE(first.MenuBack());
  ASSERT_TRUE(first.Quit());

  EXPECT_EQ(dir.Votes().size(), 1u);
  EXPECT_EQ(VoteOf(dir, 0, "Ann Caller"), 2);
  EXPECT_EQ(dir.Topics()[0].totalVotes, 1);
  EXPECT_EQ(CheckInvariants(dir), "");
}

// One node's caller: adds a topic, votes, changes the vote, tries an own
// choice on a crowded topic, then votes on everything left. Returns what
// went wrong ("" for nothing).
std::string RunNode(RemoteCaller& c, int node) {
  testsupport::Terminal& t = c.t;
  auto fail = [&](const std::string& what) {
    return "node " + std::to_string(node) + ": " + what + "\n" + t.Dump();
  };
  int choiceAsked = 0, changeAsked = 0;
  // After the topic number: an earlier vote (of a twin on another node) is changed.
  auto reachChoice = [&]() -> bool {
    bool ok = t.WaitUntil(
        [&](const VtermScreen&) {
          return Occurrences(c.Output(), "Select which choice?") > choiceAsked ||
                 Occurrences(c.Output(), "Change vote?") > changeAsked;
        },
        "the choice or change question");
    if (!ok) return false;
    if (Occurrences(c.Output(), "Change vote?") > changeAsked) {
      ++changeAsked;
      t.Type("\r");
      if (!doortest::WaitForOutput(t, "Select which choice?", choiceAsked + 1)) return false;
    }
    ++choiceAsked;
    return t.WaitUntil([](const VtermScreen& s) { return OfferedChoices(s) > 0; }, "the offer");
  };
  auto voteOn = [&](const std::string& topic, int choice, const std::string& own) -> std::string {
    c.Choose(4);
    if (!c.Next("Vote on which topic?")) return fail("no topic question");
    t.Type(topic + "\r");
    if (!reachChoice()) return fail("no choice question on topic " + topic);
    int offered = OfferedChoices(t.screen());
    int pick = choice > 0 ? choice : offered;
    t.Type(std::to_string(pick) + "\r");
    if (choice == 0 && t.screen().Contains("Add your own choice")) {
      if (!c.Next("Enter your choice;")) return fail("no own choice question");
      t.Type(own + "\r");
      bool ended = t.WaitUntil(
          [](const VtermScreen& s) {
            return s.Contains("filled up with 20 choices") || s.Contains("     add a topic    ");
          },
          "the own choice stored or refused");
      if (!ended) return fail("own choice not ended");
      if (t.screen().Contains("filled up with 20 choices")) t.Type(" ");
    }
    if (!c.MenuBack()) return fail("no menu after the vote on " + topic);
    return "";
  };

  c.Choose(1);
  if (!c.Next("Enter topic to vote on;")) return fail("no title question");
  t.Type("Node " + std::to_string(node) + " topic\ryes\rno\r\r");
  if (!c.MenuBack()) return fail("no menu after adding");

  std::string err;
  if (!(err = voteOn("1", node % 3 + 1, "")).empty()) return err;
  if (!(err = voteOn("1", (node + 1) % 3 + 1, "")).empty()) return err;
  if (!(err = voteOn("5", 0, "own " + std::to_string(node))).empty()) return err;

  c.Choose(5);
  for (;;) {
    bool ok = t.WaitUntil(
        [&](const VtermScreen& s) {
          return s.Contains("You have voted on everything!") ||
                 Occurrences(c.Output(), "Select which choice?") > choiceAsked;
        },
        "a question or the end of the walk");
    if (!ok) return fail("vote for everything stalled");
    if (t.screen().Contains("You have voted on everything!")) break;
    ++choiceAsked;
    t.Type("1\r");
  }
  t.Type(" ");
  if (!c.MenuBack()) return fail("no menu after voting on everything");
  if (!c.Quit()) return fail("did not end with exit code 0");
  return "";
}

// A node that holds the update lock and never lets go (stopped with SIGSTOP
// inside a vote; here the test holds it) hangs no other node: one waiting for
// the lock still ends on SIGTERM, SIGHUP and its caller hanging up, by the
// normal way out, and has written nothing.
TEST(SeveralNodes, AStuckLockHolderHangsNoNode) {
  struct Case {
    const char* name;
    int signal;  // 0: the caller hangs up
    int code;
  };
  for (const Case c :
       {Case{"SIGTERM", SIGTERM, 255}, Case{"SIGHUP", SIGHUP, 0}, Case{"hang-up", 0, 0}}) {
    SCOPED_TRACE(c.name);
    DoorFiles dir;
    dir.SetUpRemote("Ann Caller");
    dir.AddTopic({"Stuck", "Bob", {"one", "two"}, {}});
    const std::string before = dir.Read("KIVOR1.DAT");

    RemoteCaller ann(dir);
    ASSERT_TRUE(ann.Start());
    ann.Choose(4);
    ASSERT_TRUE(ann.Next("Vote on which topic?"));
    platform::FileHandle holder;
    ASSERT_TRUE(holder.Open(dir.File("KIVOR1.DAT"), O_RDWR));
    ASSERT_TRUE(platform::LockRange(holder.Fd(), votedata::kUpdateLockOffset, 1,
                                    platform::LockKind::kExclusive, false));
    // The topic and the choice: the door looks for the caller's earlier vote
    // and stores the vote under the lock, so it waits for the lock now.
    ann.t.Type("1\r1\r");
    ann.t.Settle();
    ASSERT_TRUE(ann.t.process().Running());
    if (c.signal != 0) {
      ann.t.process().Signal(c.signal);
    } else {
      ann.t.HangUp();
    }
    testsupport::ExitStatus end = ann.t.WaitForExit();
    EXPECT_TRUE(end.exited) << end.Describe();
    EXPECT_EQ(end.code, c.code);
    EXPECT_EQ(dir.Read("KIVOR1.DAT"), before);
    EXPECT_TRUE(dir.Votes().empty());
  }
}

TEST(SeveralNodes, TenNodesAtOnceLoseNothingAndCountNothingTwice) {
  DoorFiles dir;
  dir.WriteStrings();
  dir.WriteConfig("DOOR.SYS");
  for (int i = 1; i <= 4; ++i)
    dir.AddTopic({"Shared " + std::to_string(i), "Sysop", {"a", "b", "c"}, {}});
  std::vector<std::string> fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back("listed " + std::to_string(i));
  dir.AddTopic({"Crowded", "Sysop", fifteen, {}});

  constexpr int kNodes = 10;
  auto nameOf = [](int node) {
    return node >= 8 ? std::string("Twin Caller") : "Caller " + std::to_string(node);
  };
  std::vector<std::unique_ptr<RemoteCaller>> callers;
  for (int node = 0; node < kNodes; ++node) {
    // Each node reads its own DOOR.SYS, as from a node directory of its own.
    std::string nodeDir = "node" + std::to_string(node);
    ASSERT_EQ(mkdir(dir.File(nodeDir).c_str(), 0755), 0);
    std::vector<std::string> lines(20);
    lines[0] = "COM1:";
    lines[4] = "38400";
    lines[9] = nameOf(node);
    lines[18] = "60";
    lines[19] = "GR";
    dir.WriteLines(nodeDir + "/DOOR.SYS", lines);
    callers.push_back(std::make_unique<RemoteCaller>(dir));
    ASSERT_TRUE(callers.back()->Start({"/D" + dir.File(nodeDir), "/N" + std::to_string(node + 1)}));
  }
  std::vector<std::string> errors(kNodes);
  std::vector<std::thread> threads;
  for (int node = 0; node < kNodes; ++node)
    threads.emplace_back([&, node] {
      const auto at = static_cast<std::size_t>(node);
      errors[at] = RunNode(*callers[at], node);
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");

  EXPECT_EQ(CheckInvariants(dir), "");
  std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 5u + kNodes);
  // Nothing lost: every node's own topic, every node's changed vote on topic
  // 1, and a vote of every caller on the topics that were there from the start.
  std::set<std::string> titles;
  for (std::size_t i = 5; i < topics.size(); ++i) titles.insert(topics[i].title.Str());
  for (int node = 0; node < kNodes; ++node)
    EXPECT_TRUE(titles.count("Node " + std::to_string(node) + " topic")) << node;
  for (int node = 0; node < 8; ++node) {
    EXPECT_EQ(VoteOf(dir, 0, nameOf(node)), (node + 1) % 3 + 1) << node;
    for (int topic = 1; topic < 5; ++topic)
      EXPECT_NE(VoteOf(dir, topic, nameOf(node)), 0) << node << " " << topic;
  }
  for (int topic = 0; topic < 5; ++topic) EXPECT_NE(VoteOf(dir, topic, "Twin Caller"), 0) << topic;
  // The crowded topic took own choices until it was full, never a 21st.
  const votedata::TopicRecord& crowded = topics[4];
  EXPECT_EQ(crowded.choiceCount, 20);
  for (int i = 16; i <= 20; ++i) {
    std::string own = crowded.choices[static_cast<std::size_t>(i - 1)].Str();
    ASSERT_TRUE(own.starts_with("own ")) << own;
    int node = std::atoi(own.c_str() + 4);
    if (node < 8) {
      EXPECT_EQ(VoteOf(dir, 4, nameOf(node)), i) << own;
    }
  }
}

}  // namespace
