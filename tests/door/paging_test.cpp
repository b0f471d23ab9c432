// A topic list longer than the caller's screen, with paging on: it stops at
// the caller's rows, as a telnet client's window size (NAWS) or the host's
// DOORDROP.INI tells them, with the "more" prompt; Enter goes on, Q stops.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_files.h"
#include "tests/support/telnet_peer.h"

namespace {

using doortest::DoorFiles;
using testsupport::TelnetPeer;
using testsupport::Terminal;
using testsupport::TerminalEncoding;

void MakeBoard(DoorFiles& dir, bool paging) {
  dir.SetUpRemote("Ann Caller");
  dir.AddTopics({"Topic", "Ann Caller", {"yes", "no"}, {}}, 300);
  if (paging) dir.Write("KIVOR.INI", "[terminal]\r\npaging = on\r\n");
}

// "list any topic" until the first pause: the prompt on the last of `rows`,
// a topic just above it; then a screenful more, then Q.
void PagesAt(Terminal& t, int rows) {
  t.Type("\x1b[B\r");  // item 2: list any topic
  ASSERT_TRUE(t.WaitForText("-- more --"));
  t.Settle();
  EXPECT_TRUE(t.screen().Text(1, rows, 10) == "-- more --") << t.screen().Dump();
  EXPECT_NE(t.screen().RowText(rows - 1).find("Topic"), std::string::npos) << t.screen().Dump();
  EXPECT_FALSE(t.screen().Contains("300. Topic"));
  const std::string lastBefore = t.screen().RowText(rows - 1);
  t.Type("\r");
  ASSERT_TRUE(t.WaitUntil(
      [&](const testsupport::VtermScreen& s) {
        return s.Text(1, rows, 10) == "-- more --" && s.RowText(rows - 1) != lastBefore;
      },
      "the second pause"));
  // A full screen: the line after the first page's last is at the top.
  EXPECT_FALSE(t.screen().Contains(lastBefore.substr(0, 12))) << t.screen().Dump();
  t.Type("q");
  ASSERT_TRUE(t.WaitForText("Show choices from which topic?"));
  EXPECT_FALSE(t.screen().Contains("300. Topic"));
  EXPECT_FALSE(t.screen().Contains("-- more --"));
  t.Type("0\r");
  ASSERT_TRUE(t.WaitForText("vote for everything"));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

TEST(Paging, ATelnetWindowOf100By40PausesTheListAtRow40) {
  DoorFiles dir;
  MakeBoard(dir, true);
  Terminal t(TerminalEncoding::kCp437);
  TelnetPeer peer;
  peer.Attach(t);
  testsupport::ProcessOptions o = dir.OnSocket({"/T+"});
  o.rows = 40;
  o.columns = 100;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(t.WaitUntil([&](auto&) { return peer.Saw(TelnetPeer::kDo, TelnetPeer::kWindowSize); },
                          "DO NAWS"));
  t.Type(TelnetPeer::Negotiation(TelnetPeer::kWill, TelnetPeer::kWindowSize) +
         std::string("\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0", 9));
  ASSERT_TRUE(doortest::WaitForMenu(t));
  PagesAt(t, 40);
}

TEST(Paging, DoorDropIniRowsPauseTheListThere) {
  DoorFiles dir;
  MakeBoard(dir, true);
  dir.Write("DOORDROP.INI", "TERM_ROWS=30\r\nTERM_COLS=80\r\n");
  Terminal t(TerminalEncoding::kCp437);
  testsupport::ProcessOptions o = dir.Options({"/DOORDROP=" + dir.File("DOORDROP.INI")});
  o.rows = 30;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(doortest::WaitForMenu(t));
  PagesAt(t, 30);
}

TEST(Paging, OffByDefaultTheWholeListGoesOutAndNawsIsRefused) {
  DoorFiles dir;
  MakeBoard(dir, false);
  Terminal t(TerminalEncoding::kCp437);
  TelnetPeer peer;
  peer.Attach(t);
  testsupport::ProcessOptions o = dir.OnSocket({"/T+"});
  o.rows = 24;
  ASSERT_TRUE(t.Start(o)) << t.Error();
  ASSERT_TRUE(doortest::WaitForMenu(t));
  t.Type(TelnetPeer::Negotiation(TelnetPeer::kWill, TelnetPeer::kWindowSize));
  t.Type("\x1b[B\r");
  ASSERT_TRUE(t.WaitForText("Show choices from which topic?"));
  EXPECT_TRUE(t.screen().Contains("300. Topic"));
  EXPECT_EQ(peer.Data().find("more --"), std::string::npos);
  EXPECT_FALSE(peer.Saw(TelnetPeer::kDo, TelnetPeer::kWindowSize));
  EXPECT_TRUE(peer.Saw(TelnetPeer::kDont, TelnetPeer::kWindowSize));
  t.Type("0\rq");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

}  // namespace
