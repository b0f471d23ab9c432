// The caller's charset as a caller on today's terminal meets it: the door on
// a pty read by libvterm in UTF-8 (or as a code page 437 terminal), with
// KIVOR.INI's charset, the probe of "auto", and DOORDROP.INI's word over both.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/door/door_files.h"

namespace {

using doortest::DoorFiles;
using doortest::WaitForMenu;
using testsupport::Terminal;
using testsupport::TerminalEncoding;

// A door directory with a topic whose title holds code page 437 glyphs.
void MakeBoard(DoorFiles& dir, std::string_view charset) {
  dir.SetUpRemote("Ann Caller");
  dir.AddTopic(
      {"Caf\x82 \xB3 \xDB\xB1 \xF9"
       " rules",
       "Ann Caller",
       {"\xC9\xCD\xBB"
        " yes",
        "no"},
       {2, 1}});
  if (!charset.empty())
    dir.Write("KIVOR.INI", "[terminal]\r\ncharset = " + std::string(charset) + "\r\n");
}

std::vector<std::string> Rows(const Terminal& t) {
  std::vector<std::string> rows;
  for (int r = 1; r <= t.screen().Rows(); ++r) rows.push_back(t.screen().RowText(r));
  return rows;
}

// The menu, then the results of topic 1: the screens a caller reads.
struct Screens {
  std::vector<std::string> menu, results;
  std::string output;
};
Screens Visit(DoorFiles& dir, TerminalEncoding encoding) {
  Screens s;
  Terminal t(encoding);
  testsupport::ProcessOptions o = dir.Options();
  o.rows = 24;
  EXPECT_TRUE(t.Start(o)) << t.Error();
  EXPECT_TRUE(WaitForMenu(t));
  t.Settle();
  s.menu = Rows(t);
  t.Type("\x1b[B\x1b[B\r");  // item 3: the results
  EXPECT_TRUE(t.WaitForText("which topic"));
  t.Type("1\r");
  EXPECT_TRUE(t.WaitForText("rules"));
  t.Settle();
  s.results = Rows(t);
  t.Type("\r");
  EXPECT_TRUE(t.WaitForText("vote for everything"));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  s.output = t.process().Output();
  return s;
}

TEST(CallerCharset, Utf8ShowsTheSameCellsAsCodePage437) {
  DoorFiles cp437Dir, utf8Dir;
  MakeBoard(cp437Dir, "");
  MakeBoard(utf8Dir, "utf8");
  const Screens before = Visit(cp437Dir, TerminalEncoding::kCp437);
  const Screens after = Visit(utf8Dir, TerminalEncoding::kUtf8);
  EXPECT_EQ(after.menu, before.menu);
  EXPECT_EQ(after.results, before.results);
  EXPECT_NE(after.output.find("Caf\xC3\xA9 \xE2\x94\x82"), std::string::npos);
  EXPECT_EQ(after.output.find("\xEF\xBB\xBF"), std::string::npos) << "no probe";
}

TEST(CallerCharset, AutoProbesAndAnswersEachTerminalInItsOwnCharset) {
  DoorFiles plain;
  MakeBoard(plain, "");
  const Screens today = Visit(plain, TerminalEncoding::kCp437);

  DoorFiles utf8Dir;
  MakeBoard(utf8Dir, "auto");
  const Screens utf8 = Visit(utf8Dir, TerminalEncoding::kUtf8);
  EXPECT_TRUE(utf8.output.starts_with("\x1b[6n\xEF\xBB\xBF\x1b[6n\x1b[999;999H\x1b[6n"));
  EXPECT_EQ(utf8.menu, today.menu);
  EXPECT_EQ(utf8.results, today.results);

  DoorFiles cp437Dir;
  MakeBoard(cp437Dir, "auto");
  const Screens cp437 = Visit(cp437Dir, TerminalEncoding::kCp437);
  const std::string probe = "\x1b[6n\xEF\xBB\xBF\x1b[6n\x1b[999;999H\x1b[6n";
  ASSERT_TRUE(cp437.output.starts_with(probe));
  EXPECT_EQ(cp437.output.substr(probe.size()), today.output) << "today's bytes after the probe";
}

TEST(CallerCharset, ASilentTerminalGetsTodaysBytesAfterAtMostTheProbeLimit) {
  DoorFiles plain, silent;
  MakeBoard(plain, "");
  MakeBoard(silent, "auto");
  const Screens today = Visit(plain, TerminalEncoding::kCp437);

  Terminal t(TerminalEncoding::kCp437);
  testsupport::ProcessOptions o = silent.Options();
  o.rows = 24;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.Start(o)) << t.Error();
  t.AnswerQueries(false);
  ASSERT_TRUE(WaitForMenu(t));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1400));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  const std::string probe = "\x1b[6n\xEF\xBB\xBF\x1b[6n\x1b[999;999H\x1b[6n";
  const std::string& out = t.process().Output();
  ASSERT_TRUE(out.starts_with(probe));
  // The menu and its end, as today (the results were not visited here).
  EXPECT_TRUE(today.output.starts_with(out.substr(probe.size(), 200)));
}

// The host's word over KIVOR.INI's: DOORDROP.INI named in the environment
// or on the command line, and a file the door cannot use never stops it.
TEST(CallerCharset, DoorDropIniDecidesOverKivorIni) {
  struct Case {
    std::string contents;
    bool byCommandLine;
    const char* expect;  // in the output
  };
  const Case cases[] = {
      {"COMM_CHARSET=UTF-8\r\nTIME_LEFT=61\r\n", false, "Caf\xC3\xA9"},
      {"[DOORDROP]\r\ncomm_charset = US-ASCII\r\n", true, "Cafe | #"},
      {"COMM_CHARSET=CP437\r\nTERM_ROWS=lots\r\nnonsense\r\n", false, "Caf\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    DoorFiles dir;
    MakeBoard(dir, "utf8");
    dir.Write("doordrop.ini", c.contents);
    testsupport::ProcessOptions o = dir.OnSocket();
    if (c.byCommandLine)
      o.args.push_back("/DOORDROP=" + dir.File("doordrop.ini"));
    else
      o.env.push_back({"DOORDROP_INI", dir.File("doordrop.ini")});
    testsupport::Process p;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    ASSERT_TRUE(p.WaitForOutput("vote for everything")) << p.Stderr();
    p.Send("\x1b[B\x1b[B\r1\r");
    ASSERT_TRUE(p.WaitForOutput(c.expect)) << p.Output();
    p.Send("\rq");
    EXPECT_EQ(p.WaitForExit().code, 0);
  }
}

}  // namespace
