// Program ends: the exit chain runs once on every way out, with the right
// exit code; the run-time error report; Ctrl-Break and the signals.
#include "platform/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"
#include "platform/wait.h"
#include "tests/platform/child.h"

namespace {

using platformtest::ChildEnd;
using platformtest::RunInChild;

void Say(const char* s) {
  ssize_t n = write(2, s, std::char_traits<char>::length(s));
  (void)n;
}

// Two handlers, chained the way the door kit chains its own: the later one
// runs first and hands on to the one it replaced.
platform::ExitProc savedHandler = nullptr;
void FirstHandler() {
  Say("[first]");
}
void SecondHandler() {
  Say("[second]");
  platform::exitProc = savedHandler;
}
void RegisterHandlers() {
  static const char* argv[] = {"prog", "/X", nullptr};
  platform::SetCommandLine(2, argv);
  platform::InstallSignalHandlers();
  platform::exitProc = FirstHandler;
  savedHandler = platform::exitProc;
  platform::exitProc = SecondHandler;
}

void WaitForSignal() {
  ssize_t n = write(1, "ready", 5);
  (void)n;
  for (int i = 0; i < 200; ++i) platform::WaitForInput(nullptr, nullptr, 100);
  Say("[not ended]");
}

const char kChain[] = "[second][first]";

TEST(ProgramEnd, EveryWayOutRunsTheChainOnceWithItsCode) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int signal;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {"return from main",
       [] {
         RegisterHandlers();
         std::exit(0);
       },
       0, 0, kChain},
      {"exit with a code",
       [] {
         RegisterHandlers();
         std::exit(3);
       },
       0, 3, kChain},
      {"Halt(0)",
       [] {
         RegisterHandlers();
         platform::Halt(0);
       },
       0, 0, kChain},
      {"Halt(1)",
       [] {
         RegisterHandlers();
         platform::Halt(1);
       },
       0, 1, kChain},
      {"run-time error",
       [] {
         RegisterHandlers();
         platform::RunError(platform::kStatusFileNotFound, "OpenTopicFile");
       },
       0, 2, std::string("Runtime error 2 at OpenTopicFile.\n") + kChain},
      {"write failure",
       [] {
         RegisterHandlers();
         platform::RunError(platform::kStatusDiskWrite, "PutRecord");
       },
       0, 101, std::string("Runtime error 101 at PutRecord.\n") + kChain},
      {"Ctrl-Break (SIGINT)",
       [] {
         RegisterHandlers();
         WaitForSignal();
       },
       SIGINT, 255, std::string("^C\n") + kChain},
      {"SIGTERM",
       [] {
         RegisterHandlers();
         WaitForSignal();
       },
       SIGTERM, 255, kChain},
  };
  for (const auto& c : cases) {
    ChildEnd end = RunInChild(c.body, c.signal);
    EXPECT_TRUE(end.exited) << c.what << ": signal " << end.signal;
    EXPECT_EQ(end.code, c.code) << c.what;
    EXPECT_EQ(end.err, c.err) << c.what;
  }
}

TEST(ProgramEnd, AHandlerThatEndsTheProgramLetsTheEarlierOnesRun) {
  ChildEnd end = RunInChild([] {
    RegisterHandlers();
    static platform::ExitProc before = nullptr;
    before = platform::exitProc;
    platform::exitProc = [] {
      Say("[failing]");
      platform::exitProc = before;
      platform::RunError(platform::kStatusDiskRead, "SaveState");
    };
    platform::Halt(0);
  });
  EXPECT_EQ(end.code, 100);
  EXPECT_EQ(end.err, std::string("[failing]Runtime error 100 at SaveState.\n") + kChain);
}

TEST(ProgramEnd, AHandlerMayEndTheProgramDuringExit) {
  // A return from main runs the chain; a handler in it ends with its own code.
  ChildEnd end = RunInChild([] {
    RegisterHandlers();
    platform::exitProc = [] {
      Say("[only]");
      platform::Halt(4);
    };
    std::exit(0);
  });
  EXPECT_EQ(end.code, 4);
  EXPECT_EQ(end.err, "[only]");
}

TEST(ProgramEnd, SighupIsOnlyNoted) {
  ChildEnd end = RunInChild([] {
    RegisterHandlers();
    raise(SIGHUP);
    platform::WaitForInput(nullptr, nullptr, 10);
    Say(platform::HangupSignalled() ? "[noted]" : "[missed]");
    platform::Halt(0);
  });
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.err, std::string("[noted]") + kChain);
}

TEST(ProgramEnd, SigpipeIsIgnored) {
  ChildEnd end = RunInChild([] {
    RegisterHandlers();
    int p[2];
    if (pipe(p) != 0) platform::Halt(50);
    close(p[0]);
    errno = 0;
    ssize_t n = write(p[1], "x", 1);
    Say(n < 0 && errno == EPIPE ? "[epipe]" : "[other]");
    platform::Halt(0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.err, std::string("[epipe]") + kChain);
}

TEST(ProgramEnd, ConsoleOnlyTextStaysOffTheCallersStream) {
  // Standard error is the same pipe as standard output, the caller's stream:
  // the run-time error report is kept off it.
  ChildEnd end = RunInChild([] {
    dup2(1, 2);
    platform::SetCallerStreams(0, 1);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.code, 5);
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, "");

  // A local session (no caller): standard error takes it.
  end = RunInChild([] {
    platform::SetCallerStreams(-1, -1);
    dup2(1, 2);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.out, "Runtime error 5 at Open.\n");

  // Command-line output: the console's finished lines go to standard output,
  // and the report is not written a second time on standard error.
  end = RunInChild([] {
    platform::SetCallerStreams(-1, -1);
    platform::Screen().SetLineEcho(platform::LineEcho::kStdout);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.out, "Runtime error 5 at Open.\n");
  EXPECT_EQ(end.err, "");
}

TEST(ProgramServices, CommandLine) {
  const char* argv[] = {"kivor", "/L", "/Dsome/Dir", nullptr};
  platform::SetCommandLine(3, argv);
  EXPECT_EQ(platform::ParamCount(), 2);
  EXPECT_EQ(platform::ParamStr(1), "/L");
  EXPECT_EQ(platform::ParamStr(2), "/Dsome/Dir");
  EXPECT_EQ(platform::ParamStr(0), "");
  EXPECT_EQ(platform::ParamStr(3), "");
  platform::SetCommandLine(std::vector<std::string>{});
  EXPECT_EQ(platform::ParamCount(), 0);
  EXPECT_EQ(platform::ParamStr(1), "");
}

TEST(ProgramServices, DosStatusNumbers) {
  const struct {
    int err, status;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
               {EPERM, 5},  {EBADF, 6},   {EROFS, 150}};
  for (auto c : cases) EXPECT_EQ(platform::DosStatusFromErrno(c.err), c.status) << c.err;
}

}  // namespace
