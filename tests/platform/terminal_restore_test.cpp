// The terminal put back when a program dies of a signal it does not handle or
// of an uncaught exception, in a child holding a terminal in raw mode as the
// terminal view leaves it.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/program.h"
#include "tests/platform/child.h"

namespace {

// The modes of a terminal a person types on, and whether `t` has them again.
constexpr tcflag_t kCookedLocal = ICANON | ECHO | ISIG;
bool Cooked(const termios& t) {
  return (t.c_lflag & kCookedLocal) == kCookedLocal && (t.c_iflag & ICRNL) != 0 &&
         (t.c_oflag & (OPOST | ONLCR)) == (OPOST | ONLCR);
}

void Throw() {
  throw std::runtime_error("nobody catches this");
}

std::string ReadAvailable(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(TerminalRestore, EveryDeathBySignalOrExceptionGivesTheTerminalBack) {
  struct Case {
    const char* what;
    int signal;  // the signal the child dies of
    std::function<void()> die;
  };
  const Case cases[] = {
      {"SIGQUIT", SIGQUIT, [] { raise(SIGQUIT); }},
      {"SIGSEGV", SIGSEGV, [] { raise(SIGSEGV); }},
      {"SIGBUS", SIGBUS, [] { raise(SIGBUS); }},
      {"SIGABRT", SIGABRT, [] { std::abort(); }},
      {"SIGINT without a handler", SIGINT, [] { raise(SIGINT); }},
      // Out of a noexcept function no exception gets further: nobody catches it.
      {"an uncaught exception", SIGABRT, []() noexcept { Throw(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios cooked{};
    ASSERT_EQ(tcgetattr(slave, &cooked), 0);
    ASSERT_TRUE(Cooked(cooked));
    const platformtest::ChildEnd end = platformtest::RunInChild([&] {
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      termios raw = cooked;
      cfmakeraw(&raw);
      tcsetattr(slave, TCSANOW, &raw);
      signal(SIGINT, SIG_DFL);
      platform::ArmTerminalRestore(slave, slave, cooked);
      c.die();
    });
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.signal, c.signal);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(Cooked(after));
    EXPECT_NE(ReadAvailable(master).find("\x1b[?25h"), std::string::npos);
    close(master);
    close(slave);
  }
}

}  // namespace
