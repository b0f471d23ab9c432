// Helpers for the terminal side's tests: a session set up by hand (remote on
// the socketpair caller, or local) without the start-up's own output, and a
// local keyboard on which time passes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/doorkit/kit_fixture.h"

namespace testsupport {

// A local keyboard on which time passes: every look at it moves the manual
// clock on by `stepMs`, and keys typed "at" a clock time become available
// when the clock reaches it. Its wait descriptor is always readable, so the
// key wait never sleeps in real time: a test drives five minutes of waiting
// in a moment.
class TickingKeyboard final : public platform::Keyboard {
 public:
  TickingKeyboard(testsupport::TestClock& clock, int stepMs) : clock_(clock), step_(stepMs) {
    if (pipe2(fds_, O_CLOEXEC) == 0) {
      char b = 0;
      ssize_t ignored = write(fds_[1], &b, 1);
      (void)ignored;
    }
  }
  ~TickingKeyboard() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Keys that arrive when the clock reaches `ms` (on its millisecond count).
  void TypeAt(std::int64_t ms, std::string_view keys) {
    for (char c : keys) later_.emplace_back(ms, static_cast<std::uint8_t>(c));
  }
  void TypeExtendedAt(std::int64_t ms, std::uint8_t scan) {
    later_.emplace_back(ms, 0);
    later_.emplace_back(ms, scan);
  }
  bool KeyPressed() override {
    clock_.Advance(step_);
    while (!later_.empty() && later_.front().first <= clock_.MonotonicMs()) {
      ready_.push_back(later_.front().second);
      later_.pop_front();
    }
    return !ready_.empty();
  }
  std::uint8_t ReadKey() override {
    std::uint8_t k = ready_.front();
    ready_.pop_front();
    return k;
  }
  int WaitFd() const override { return fds_[0]; }

 private:
  testsupport::TestClock& clock_;
  int step_;
  int fds_[2] = {-1, -1};
  std::deque<std::pair<std::int64_t, std::uint8_t>> later_;
  std::deque<std::uint8_t> ready_;
};

class TerminalTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    kit::KitInitialise(kit);
    kit.session.statusLineOn = 0;
    kit.session.chatAllowed = 1;
    kit.session.currentForeground = 7;
    kit.session.currentBackground = 0;
    console.grid.SetWindow(1, 1, 80, 24);
  }

  // A remote caller on the socketpair; ANSI as `ansi` says.
  void Remote(bool ansi = true) {
    UseSocketCaller();
    kit.session.commPort = 0;
    kit.session.localMode = 0;
    ASSERT_TRUE(kit::FossilInit(kit));
    kit.session.ansiOn = ansi ? 1 : 0;
  }
  // A fresh socketpair after the caller hung up.
  void NewCallerLine() {
    if (sv[0] >= 0) close(sv[0]);
    if (sv[1] >= 0) close(sv[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[1], F_SETFL, O_NONBLOCK);
  }
  // A local session: no link at all.
  void Local() {
    kit.session.commPort = -1;
    kit.session.localMode = 1;
    kit.session.ansiOn = 1;
  }
  // Everything sent to the caller so far (the channel's buffer flushed first).
  std::string Sent() {
    if (platform::Channel* c = kit::FossilChannel(kit)) c->Flush();
    return CallerReceived();
  }
  const grid::Cell& CellAt(int column, int row) { return console.grid.At(column, row); }
  // The cursor's absolute screen position.
  std::pair<int, int> Cursor() {
    auto& s = console.grid;
    return {s.WindowLeft() + s.WhereX() - 1, s.WindowTop() + s.WhereY() - 1};
  }
};

// ESC and the rest of a sequence.
inline std::string Esc(std::string_view rest) {
  return "\x1b" + std::string(rest);
}

}  // namespace testsupport
