// A door directory set up the way a sysop sets it up (KIVOR.CFG, strings
// compiled by the door itself, a title screen), the drop files Linux BBS
// hosts write, and the door's topics read back from its data file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/records.h"

namespace hosttest {

// A title screen with 0xFF bytes in it (a non-breaking blank in code page
// 437), which a telnet channel must send as IAC IAC.
inline const std::string kTitleScreen =
    "\xdb\xff\xdb Kivor at the \xff"
    "Board\xff \xdb\r\n";

class DoorDir : public testsupport::TempDir {
 public:
  // KIVOR.CFG naming `dropType`, strings.txt and strings.dat from `kivor /string`,
  // and kivor.ans.
  ::testing::AssertionResult Prepare(std::string_view dropType) const {
    WriteLines("KIVOR.CFG", {"kivor host test", "Sysop Person", dropType, "38400"});
    Write("kivor.ans", kTitleScreen);
    testsupport::ProcessOptions o = Options({"/string"});
    o.caller = testsupport::CallerKind::kNone;
    testsupport::Process p;
    if (!p.Start(o)) return ::testing::AssertionFailure() << p.Error();
    testsupport::ExitStatus s = p.WaitForExit();
    if (!s.exited || s.code != 0 || !Exists("strings.dat"))
      return ::testing::AssertionFailure() << "kivor /string: " << s.Describe() << p.Stderr();
    return ::testing::AssertionSuccess();
  }

  testsupport::ProcessOptions Options(std::vector<std::string> args = {}) const {
    testsupport::ProcessOptions o;
    o.program = KIVOR_BINARY;
    o.args = std::move(args);
    o.dir = Path();
    return o;
  }

  std::vector<votedata::TopicRecord> Topics() const {
    std::string data = Read("KIVOR1.DAT");
    std::vector<votedata::TopicRecord> out(data.size() / sizeof(votedata::TopicRecord));
    if (!out.empty()) std::memcpy(out.data(), data.data(), out.size() * sizeof(out[0]));
    return out;
  }
};

struct Door32 {
  std::string commType = "2";
  std::string handle = "3";
  std::string emulation = "1";
  std::string minutes = "60";
  std::string node = "1";

  // The 11 lines as hosts write them: real name on line 6, alias on line 7.
  std::vector<std::string> Lines() const {
    return {commType, handle, "38400", "Host BBS 1.0", "17", "Jane Caller",
            "Janie",  "100",  minutes, emulation,      node};
  }
};

// DOOR.SYS as a measured host writes it, for a caller on COM1.
inline std::vector<std::string> DoorSysLines() {
  std::vector<std::string> l(52);
  l[0] = "COM1:";
  l[1] = l[4] = "38400";
  l[3] = "1";
  l[9] = "Jane Caller";
  l[10] = "Springfield";
  l[14] = "100";
  l[17] = "3600";
  l[18] = "60";
  l[19] = "GR";
  l[34] = "Sysop Person";
  l[35] = "Janie";
  return l;
}

// The menu's last item, written each time the menu is drawn.
inline constexpr std::string_view kLastItem = "vote for everything";

// The menu is drawn.
inline ::testing::AssertionResult WaitForMenu(testsupport::Terminal& t) {
  return t.WaitForText(kLastItem);
}

// From the menu (bar on its first item): adds a topic with `title` and
// `choices`, each typed as is and ended by `enter`; an empty line ends the
// choices.
inline ::testing::AssertionResult AddTopic(testsupport::Terminal& t, std::string_view enter,
                                           std::string_view title,
                                           const std::vector<std::string>& choices) {
  auto redraws = [&t] {
    int n = 0;
    const std::string& out = t.process().Output();
    for (std::size_t at = out.find(kLastItem); at != std::string::npos;
         at = out.find(kLastItem, at + 1))
      ++n;
    return n;
  };
  const int before = redraws();
  t.Type(enter);
  if (auto r = t.WaitForText("Enter topic to vote on;"); !r) return r;
  t.Type(std::string(title) + std::string(enter));
  if (auto r = t.WaitForText("Enter choices"); !r) return r;
  for (const std::string& c : choices) t.Type(c + std::string(enter));
  t.Type(enter);
  // The menu is drawn again, with or without ANSI.
  return t.WaitUntil([&](const testsupport::VtermScreen&) { return redraws() > before; },
                     "the menu drawn again");
}

// The session ends with exit code `code`.
inline ::testing::AssertionResult EndsWith(testsupport::Terminal& t, int code) {
  testsupport::ExitStatus s = t.WaitForExit();
  if (s.exited && s.code == code) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << s.Describe() << "\n" << t.Dump();
}

}  // namespace hosttest
