// Texts from outside reach callers and the data files without their control
// bytes: the caller's name from the drop file, typed texts, and the texts of
// topics stored by anything else.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;

TEST(HostileText, NoControlByteOfANameOrAStoredTopicReachesTheCallerOrTheFiles) {
  DoorFiles dir;
  // A name that would retitle the terminal and switch it to its other screen.
  dir.SetUpRemote("Mal\x1b]0;OWNED\x07\x1b[?1049hory");
  dir.AddTopic({"Evil\x1b]2;T\x07 title", "Au\x1b[2Jthor", {"On\x1b[?1049he", "Two"}, {}});
  RemoteCaller c(dir);
  ASSERT_TRUE(c.Start());
  testsupport::Terminal& t = c.t;

  // The topic list (%T), the heading (%T - %U) and the choices (%C).
  c.Choose(2);
  ASSERT_TRUE(c.Next("Show choices from which topic?"));
  t.Type("1\r");
  ASSERT_TRUE(t.WaitForText("[ press any key ]"));
  t.Type(" ");
  ASSERT_TRUE(c.MenuBack());

  // A topic typed with a TAB and a NUL in it.
  c.Choose(1);
  ASSERT_TRUE(c.Next("Enter topic to vote on;"));
  t.Type(std::string("Tab\tbed\0!\r", 10));
  ASSERT_TRUE(t.WaitForText("1: "));
  t.Type("yes\r\r");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());

  const std::string& out = c.Output();
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(out.find(std::string(1, '\0')), std::string::npos);
  EXPECT_NE(out.find("Evil]2;T title"), std::string::npos);
  EXPECT_NE(out.find("Au[2Jthor"), std::string::npos);
  EXPECT_NE(out.find("On[?1049he"), std::string::npos);

  const std::vector<votedata::TopicRecord> topics = dir.Topics();
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[1].title.View(), "Tabbed!");
  EXPECT_EQ(topics[1].author.View(), "Mal]0;OWNED[?1049hory");
  EXPECT_EQ(topics[1].choices[0].View(), "yes");
}

}  // namespace
