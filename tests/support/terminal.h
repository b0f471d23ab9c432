// A program on a terminal: a Process whose caller stream is read by a
// VtermScreen, with waits that pump the output into the screen and key presses
// sent as the terminal sends them. This is how a test plays the sysop at the
// local console or the caller on a BBS line.
//
//   testsupport::Terminal t;                        // a sysop's xterm (UTF-8)
//   ASSERT_TRUE(t.Start({.program = KIVOR_BINARY, .args = {"/L"}, .dir = d.Path()}));
//   ASSERT_TRUE(t.WaitForText("Main menu"));         // failure shows the screen
//   t.Press(testsupport::Key::kDown);
//   ASSERT_TRUE(t.WaitUntil([](const auto& s) { return s.Foreground(32, 14) == 15; },
//                           "the bar on item 2"));
//   t.Type("q");
//   EXPECT_EQ(t.WaitForExit().code, 0);
//
// A BBS caller's ANSI terminal reads code page 437: Terminal(TerminalEncoding::kCp437).
// Every wait is bounded by a generous timeout and ends early when the program
// has ended and everything it wrote is on the screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/process.h"
#include "tests/support/vterm_screen.h"

namespace testsupport {

class Terminal {
 public:
  explicit Terminal(TerminalEncoding encoding = TerminalEncoding::kUtf8);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts the program; the screen takes the options' columns and rows.
  // Use CallerKind::kPty (the default), kSocket, kTty or kPipes: the screen
  // reads the caller's stream. False with Error() when it did not start.
  bool Start(const ProcessOptions& options);
  const std::string& Error() const { return process_.Error(); }

  Process& process() { return process_; }
  const VtermScreen& screen() const { return *screen_; }
  VtermScreen& screen() { return *screen_; }

  // Answers to the program's queries (ESC [6n) are sent back; off drops them.
  void AnswerQueries(bool on) { screen_->SetAnswerQueries(on); }
  // Turns the caller bytes into what the screen sees, e.g. a telnet peer
  // taking out IAC commands (and answering them through Type()).
  void SetFilter(std::function<std::string(std::string_view)> filter) {
    filter_ = std::move(filter);
  }

  // Feeds what the program wrote (waiting up to `timeout` for the first
  // bytes) into the screen; true when something arrived.
  bool Pump(Millis timeout = Millis{0});

  // Waits until `text` (UTF-8, within one row) is on the screen.
  ::testing::AssertionResult WaitForText(std::string_view text, Millis timeout = kDefaultWait);
  // Waits until `text` shows starting at (column, row).
  ::testing::AssertionResult WaitForTextAt(int column, int row, std::string_view text,
                                           Millis timeout = kDefaultWait);
  // Waits until `text` is nowhere on the screen.
  ::testing::AssertionResult WaitForTextGone(std::string_view text, Millis timeout = kDefaultWait);
  // Waits until the predicate holds; `what` names it in the failure message.
  ::testing::AssertionResult WaitUntil(const std::function<bool(const VtermScreen&)>& done,
                                       std::string_view what, Millis timeout = kDefaultWait);
  // Waits until the program has written nothing for `quiet` (or `timeout`
  // passed): the screen has settled, e.g. before checking that a key changed
  // nothing.
  void Settle(Millis quiet = Millis{300}, Millis timeout = kDefaultWait);

  // The caller types these bytes as they are.
  bool Type(std::string_view bytes);
  // A key as the terminal sends it in its current modes.
  bool Press(Key key, bool alt = false, bool ctrl = false);
  // Alt and a character (ESC and the character).
  bool PressAlt(char ch);

  // Waits for the end, pumping the last output into the screen.
  ExitStatus WaitForExit(Millis timeout = kDefaultWait);
  void HangUp(bool send_sighup = false) { process_.HangUp(send_sighup); }

  // The screen, the program's state and the end of its standard error, for
  // failure messages.
  std::string Dump();

 private:
  void Send(std::string_view bytes);
  ::testing::AssertionResult Fail(std::string_view what);

  TerminalEncoding encoding_;
  Process process_;
  std::unique_ptr<VtermScreen> screen_;
  std::function<std::string(std::string_view)> filter_;
};

// PC-style keys as an ANSI terminal sends them (normal cursor key mode), for
// tests that type exact bytes.
namespace keys {
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kBackspace = "\b";
inline constexpr std::string_view kDel = "\x7f";
}  // namespace keys

}  // namespace testsupport
