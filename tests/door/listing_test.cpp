// "list any topic" and "see results": the topic list, the choices, and the
// counts with their percentages from column 65.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::VtermScreen;

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.SetUpRemote("Ann Caller");
    dir.AddTopic({"Pizza %U night", "Bob", {"Alpha", "Bravo", "Charlie"}, {3, 1, 0}});
    dir.AddTopic({"Even", "Bob", {"Delta", "Echo", "Foxtrot"}, {1, 1, 1}});
    dir.AddTopic({"All", "Bob", {"Golf", "Hotel"}, {400, 0}});
    dir.AddTopic({"Half", "Bob", {"India", "Juliet"}, {350, 350}});
    dir.AddTopic({"Nothing yet", "Bob", {std::string(66, 'k') + "Kilo", "Lima"}, {}});
    ASSERT_TRUE(c.Start());
  }
  // Runs menu item `item` with topic `topic` and waits for the press-any-key line.
  void Show(int item, const std::string& topic) {
    c.Choose(item);
    ASSERT_TRUE(
        c.Next(item == 2 ? "Show choices from which topic?" : "See results on which topic?"));
    c.t.Type(topic + "\r");
    ASSERT_TRUE(c.t.WaitForText("[ press any key ]"));
  }
  void Done() {
    c.t.Type(" ");
    ASSERT_TRUE(c.MenuBack());
  }
  // The text from column 65 on the row where `choice` shows.
  std::string CountsBeside(const std::string& choice, int length) {
    auto at = c.t.screen().Find(choice);
    if (!at) return "no " + choice + " on the screen\n" + c.t.Dump();
    return c.t.screen().Text(65, at->row, length);
  }
  DoorFiles dir;
  RemoteCaller c{dir};
};

TEST_F(Listing, ResultsShowCountsAndWholePercentagesAtColumn65) {
  struct Case {
    const char* topic;
    std::vector<std::pair<std::string, std::string>> lines;  // choice line, counts
  } cases[] = {
      {"1",
       {{"1: Alpha", "votes(3/75%)"}, {"2: Bravo", "votes(1/25%)"}, {"3: Charlie", "votes(0/0%)"}}},
      {"2",
       {{"1: Delta", "votes(1/33%)"}, {"2: Echo", "votes(1/33%)"}, {"3: Foxtrot", "votes(1/33%)"}}},
      {"3", {{"1: Golf", "votes(400/100%)"}, {"2: Hotel", "votes(0/0%)"}}},
      {"4", {{"1: India", "votes(350/50%)"}, {"2: Juliet", "votes(350/50%)"}}},
      // A long choice is overwritten from column 65 on; no votes give 0 and 0.
      {"5", {{"1: kkkk", "votes(0/0%)"}, {"2: Lima", "votes(0/0%)"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.topic);
    Show(3, k.topic);
    for (const auto& [choice, counts] : k.lines)
      EXPECT_EQ(CountsBeside(choice, static_cast<int>(counts.size())), counts);
    Done();
  }
  // The entry's own "%U" stays when the title held one: the title's is the first.
  Show(3, "1");
  EXPECT_TRUE(c.t.screen().Contains("Pizza Bob night - %U")) << c.t.Dump();
  // Neither item marks the topics.
  auto first = c.t.screen().Find("1. Pizza %U night");
  ASSERT_TRUE(first) << c.t.Dump();
  EXPECT_EQ(first->column, 1);
  Done();
  ASSERT_TRUE(c.Quit());
}

TEST_F(Listing, ListChoicesShowsNoCountsAndZeroOrEmptyGoesBack) {
  Show(2, "1");
  const VtermScreen& s = c.t.screen();
  EXPECT_TRUE(s.Contains("Pizza Bob night - %U"));
  EXPECT_TRUE(s.Contains("3: Charlie"));
  EXPECT_FALSE(s.Contains("votes(")) << c.t.Dump();
  Done();

  // Out of range asks again; 0, an empty line or a text that is no number go back at once.
  for (const char* answer : {"0", "", "abc"}) {
    SCOPED_TRACE(answer);
    c.Choose(2);
    ASSERT_TRUE(c.Next("Show choices from which topic?"));
    c.t.Type("6\r");
    ASSERT_TRUE(c.Next("Show choices from which topic?"));
    c.t.Type("-1\r");
    ASSERT_TRUE(c.Next("Show choices from which topic?"));
    c.t.Type(std::string(answer) + "\r");
    ASSERT_TRUE(c.MenuBack());
  }
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(doortest::Occurrences(c.Output(), "[ "), 1);  // one press-any-key line in all
}

TEST(ListingEmpty, NoTopicsIsToldAndAKeyAwaitedInEveryItem) {
  DoorFiles dir;
  dir.SetUpRemote("Ann Caller");
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  for (int item : {2, 3, 4, 5}) {
    SCOPED_TRACE(item);
    c.Choose(item);
    ASSERT_TRUE(c.t.WaitForText("No topics exist!"));
    ASSERT_TRUE(c.t.WaitForText("[ press any key ]"));
    EXPECT_FALSE(c.t.screen().Contains("which topic?"));
    c.t.Type("\r");
    ASSERT_TRUE(c.MenuBack());
  }
  ASSERT_TRUE(c.Quit());
}

}  // namespace
