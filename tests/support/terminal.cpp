/*
 * Runs a program against an emulated screen: output goes from process_ through the optional filter
 * into screen_, while typed bytes, key presses and the emulator's own answers go back through
 * process_.Send. Output reaches the screen in Pump, and the waits are loops around it, so the
 * screen does not follow the program between calls. A failed wait carries a Dump of the screen and
 * the program's state.
 */
#include "tests/support/terminal.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Clamping at zero keeps a passed deadline from becoming a negative timeout and lets the loops
// test for 0. The cast truncates, so less than one millisecond left also counts as zero.
Millis Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
  return left.count() < 0 ? Millis{0} : left;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

Terminal::Terminal(TerminalEncoding encoding)
    : encoding_(encoding), screen_(std::make_unique<VtermScreen>(encoding)) {
  screen_->SetAnswerHandler([this](std::string_view bytes) { Send(bytes); });
}

bool Terminal::Start(const ProcessOptions& options) {
  // A different size means a new, blank screen, which needs the answer handler installed again.
  // References obtained from screen() before this point are no longer valid.
  if (options.columns != screen_->Columns() || options.rows != screen_->Rows()) {
    screen_ = std::make_unique<VtermScreen>(encoding_, options.columns, options.rows);
    screen_->SetAnswerHandler([this](std::string_view bytes) { Send(bytes); });
  }
  return process_.Start(options);
}

void Terminal::Send(std::string_view bytes) {
  process_.Send(bytes);
}

bool Terminal::Pump(Millis timeout) {
  process_.Pump(timeout);
  std::string fresh = process_.TakeOutput();
  if (fresh.empty()) return false;
  // The result reports raw output, so a chunk that the filter reduces to nothing still counts as
  // an arrival.
  screen_->Feed(filter_ ? filter_(fresh) : fresh);
  return true;
}

::testing::AssertionResult Terminal::Fail(std::string_view what) {
  return ::testing::AssertionFailure() << what << "\n" << Dump();
}

::testing::AssertionResult Terminal::WaitUntil(const std::function<bool(const VtermScreen&)>& done,
                                               std::string_view what, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Pumping and testing before looking at the clock lets a condition that already holds succeed
    // even with a zero timeout.
    Pump();
    if (done(*screen_)) return ::testing::AssertionSuccess();
    if (!process_.Running()) {
      // Everything the program wrote is on the screen once its streams end.
      process_.WaitForExit(Millis{0});
      Pump();
      if (done(*screen_)) return ::testing::AssertionSuccess();
      return Fail("the program ended before " + std::string(what));
    }
    if (Remaining(deadline).count() == 0) {
      return Fail("timed out after " + std::to_string(timeout.count()) + " ms waiting for " +
                  std::string(what));
    }
    // Slices of at most 50 ms make the loop look again at the predicate and at whether the program
    // still runs, even when no output comes.
    Pump(std::min(Remaining(deadline), Millis{50}));
  }
}

::testing::AssertionResult Terminal::WaitForText(std::string_view text, Millis timeout) {
  return WaitUntil([text](const VtermScreen& s) { return s.Contains(text); },
                   "the text " + Quoted(text), timeout);
}

::testing::AssertionResult Terminal::WaitForTextAt(int column, int row, std::string_view text,
                                                   Millis timeout) {
  int length = static_cast<int>(screen_->Columns());
  // Capturing by reference works because WaitUntil returns before the locals go. The length is a
  // full row, which Text cuts at the right edge.
  return WaitUntil(
      [&](const VtermScreen& s) { return s.Text(column, row, length).starts_with(text); },
      "the text " + Quoted(text) + " at column " + std::to_string(column) + ", row " +
          std::to_string(row),
      timeout);
}

::testing::AssertionResult Terminal::WaitForTextGone(std::string_view text, Millis timeout) {
  return WaitUntil([text](const VtermScreen& s) { return !s.Contains(text); },
                   "the text " + Quoted(text) + " to go", timeout);
}

void Terminal::Settle(Millis quiet, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  auto last = Clock::now();
  while (Remaining(deadline).count() > 0) {
    // Each arrival restarts the quiet period: with quiet at 300 ms and output at 0 and 250 ms, the
    // return comes at about 550 ms.
    if (Pump(Millis{20})) {
      last = Clock::now();
    } else if (Clock::now() - last >= quiet || (!process_.Running() && process_.CallerClosed())) {
      return;
    }
  }
}

bool Terminal::Type(std::string_view bytes) {
  return process_.Send(bytes);
}

bool Terminal::Press(Key key, bool alt, bool ctrl) {
  bool sent = false;
  std::string out;
  // The key's bytes are collected first so that they go out in one Send whose result can be
  // returned. The usual handler must be put back afterwards, since this one refers to the local
  // out.
  auto handler = [&out](std::string_view bytes) { out += bytes; };
  screen_->SetAnswerHandler(handler);
  screen_->PressKey(key, alt, ctrl);
  screen_->SetAnswerHandler([this](std::string_view bytes) { Send(bytes); });
  sent = process_.Send(out);
  return sent;
}

bool Terminal::PressAlt(char ch) {
  std::string out;
  screen_->SetAnswerHandler([&out](std::string_view bytes) { out += bytes; });
  screen_->PressAlt(static_cast<unsigned char>(ch));
  screen_->SetAnswerHandler([this](std::string_view bytes) { Send(bytes); });
  return process_.Send(out);
}

ExitStatus Terminal::WaitForExit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  // Pumping while waiting matters because a program blocked on writing its output could not reach
  // its end.
  while (process_.Running() && Remaining(deadline).count() > 0) {
    Pump(std::min(Remaining(deadline), Millis{50}));
  }
  ExitStatus status = process_.WaitForExit(Remaining(deadline));
  Pump();
  return status;
}

std::string Terminal::Dump() {
  std::string out = "screen:\n" + screen_->Dump();
  out += "program: " + process_.Status().Describe() + "\n";
  // The ends of the streams apart from the screen (stdout when the caller is
  // elsewhere, and standard error, where sanitizer reports go).
  for (auto [name, text] :
       {std::pair{"stdout", &process_.Stdout()}, std::pair{"stderr", &process_.Stderr()}}) {
    if (text->empty()) continue;
    constexpr std::size_t kTail = 4000;
    out += std::string(name) + ":\n" +
           (text->size() > kTail ? "..." + text->substr(text->size() - kTail) : *text);
    if (out.back() != '\n') out += "\n";
  }
  return out;
}

}  // namespace testsupport
