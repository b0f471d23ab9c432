// Which terminal a session uses: a local session is shown on the door's own
// terminal and read from its keyboard; a remote one, whose caller may be on
// that terminal, never draws on it. Each session runs in a child process on a
// pty, as a sysop's terminal or a BBS host's stdio pty.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/terminal_view.h"
#include "tests/doorkit/kit_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PtyRun {
  int exitCode = -1;
  std::string output;  // every byte the child wrote on the pty
};

class TerminalUseTest : public testsupport::KitTest {
 protected:
  // Runs `child` in a forked process whose standard input, output and error
  // are a pty; the session ends it with its exit code. `interact` is called with the
  // output so far until it returns true.
  PtyRun RunOnPty(const std::function<void()>& child,
                  const std::function<bool(int master, const std::string& out)>& interact) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      // The child's own run: the system clock, no keyboard until the
      // session takes the terminal, and real program ends.
      platform::SystemClock systemClock;
      testsupport::Renew(console, systemClock);
      kit.kitUsesTerminal = true;
      try {
        child();  // ends the program itself
      } catch (const platform::ProgramEnd& end) {
        platform::EndProcess(end.code);  // as the door's main returns it
      }
      _exit(99);
    }
    PtyRun run;
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return run;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool interacting = true;
    int status = 0;
    bool exited = false;
    while (Clock::now() < deadline) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) run.output.append(buf, static_cast<std::size_t>(n));
        if (n <= 0 && exited) break;  // EIO: the child's side is closed
      }
      if (interacting && interact(master, run.output)) interacting = false;
      if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
      if (exited && poll(&p, 1, 0) <= 0) break;
    }
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the session did not end; output: " << testing::PrintToString(run.output);
    }
    close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
};

TEST_F(TerminalUseTest, ALocalSessionIsShownAndTypedOnTheTerminal) {
  WriteConfig("LOCAL");
  CommandLine();
  PtyRun run = RunOnPty(
      [&] {
        StartKit();
        bool ok = kit.session.userName.Str() == "Mary Smith" && console.view.Active();
        platform::Halt(ok ? 7 : 8);
      },
      [&](int master, const std::string& out) {
        if (out.find("hit enter for") == std::string::npos) return false;
        const std::string keys = "Mary Smith\r";
        EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        return true;
      });
  EXPECT_EQ(run.exitCode, 7) << testing::PrintToString(run.output);
  EXPECT_NE(run.output.find("Running door locally"), std::string::npos);
}

TEST_F(TerminalUseTest, ARemoteSessionNeverDrawsOnTheCallersTerminal) {
  struct Case {
    std::string minutes;
    int code;
    std::string received;
  };
  // With no time left the sysop's "You ran out of time!" stays off the
  // caller's stream (standard error is the caller's pty here); the caller
  // gets only the line end.
  const std::vector<Case> cases = {
      {"60", 0, "\x1b[1;33m\x1b[40m\x1b[0m"},
      {"0", 0, "\x1b[1;33m\x1b[40m\r\n\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    std::vector<std::string> lines = testsupport::DoorSysLines();
    lines[18] = c.minutes;
    WriteConfig("DOOR.SYS");
    dir.Write("DOOR.SYS", testsupport::CrLfLines(lines));
    CommandLine();
    PtyRun run = RunOnPty(
        [&] {
          StartKit();
          platform::Halt(console.view.Active() ? 9 : 0);
        },
        [](int, const std::string&) { return true; });
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_EQ(run.output, c.received);
  }
}

}  // namespace
