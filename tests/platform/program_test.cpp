// Program ends: the exit chain runs once on every way out, with the right
// exit code; the run-time error report; Ctrl-Break and the signals.
#include "platform/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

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

// A handler that says its name and hands on to the one it replaced, the way
// the door kit chains its own.
struct NamedHandler final : platform::ExitHandler {
  NamedHandler(platform::Program& p, const char* n) : program(p), name(n) {}
  void RunAtExit() override {
    Say(name);
    program.exitProc = saved;
  }
  platform::Program& program;
  const char* name;
  platform::ExitProc saved = nullptr;
};

// What a child program makes in its main: its console and program, and two
// handlers, the later one running first. Made before the signal handlers are
// installed (and with them the exit() safeguard), and never destroyed, so that
// it is there when the safeguard runs.
struct ChildProgram {
  platform::SystemClock clock;
  platform::Console console{clock};
  platform::Program program{&console};
  NamedHandler first{program, "[first]"};
  NamedHandler second{program, "[second]"};
};
platform::Program& RegisterHandlers() {
  auto* child = new ChildProgram;  // lives until the child process ends
  platform::InstallSignalHandlers();
  child->program.exitProc = &child->first;
  child->second.saved = child->program.exitProc;
  child->program.exitProc = &child->second;
  return child->program;
}

void WaitForSignal() {
  ssize_t n = write(1, "ready", 5);
  (void)n;
  for (int i = 0; i < 200; ++i) platform::WaitForInput(nullptr, nullptr, nullptr, 100);
  Say("[not ended]");
}

// A handler that runs `body` (which may end the program itself).
struct CallingHandler final : platform::ExitHandler {
  explicit CallingHandler(std::function<void()> b) : body(std::move(b)) {}
  void RunAtExit() override { body(); }
  std::function<void()> body;
};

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
    platform::Program& program = RegisterHandlers();
    const platform::ExitProc before = program.exitProc;
    // Lives until the child process ends, like the handlers before it.
    auto* failing = new CallingHandler([&program, before] {
      Say("[failing]");
      program.exitProc = before;
      platform::RunError(platform::kStatusDiskRead, "SaveState");
    });
    program.exitProc = failing;
    platform::Halt(0);
  });
  EXPECT_EQ(end.code, 100);
  EXPECT_EQ(end.err, std::string("[failing]Runtime error 100 at SaveState.\n") + kChain);
}

TEST(ProgramEnd, AHandlerMayEndTheProgramDuringExit) {
  // A return from main runs the chain; a handler in it ends with its own code.
  ChildEnd end = RunInChild([] {
    platform::Program& program = RegisterHandlers();
    // Not a static: exit() would destroy it before its safeguard runs the chain.
    auto* only = new CallingHandler([] {
      Say("[only]");
      platform::Halt(4);
    });
    program.exitProc = only;
    std::exit(0);
  });
  EXPECT_EQ(end.code, 4);
  EXPECT_EQ(end.err, "[only]");
}

// In-process, as a program's main sees it: the end unwinds to the catcher
// as a value, after the chain and before the destructors on its way.
struct Records {
  std::string log;
};
struct NoteOnDestruction {
  Records& records;
  ~NoteOnDestruction() { records.log += "[destroyed]"; }
};
struct NoteHandler final : platform::ExitHandler {
  NoteHandler(platform::Program& p, Records& r, const char* n, std::function<void()> b = {})
      : program(p), records(r), name(n), body(std::move(b)) {}
  void RunAtExit() override {
    records.log += name;
    program.exitProc = saved;
    if (body) body();
  }
  platform::Program& program;
  Records& records;
  const char* name;
  std::function<void()> body;
  platform::ExitProc saved = nullptr;
};

TEST(ProgramEnd, AnEndIsAValueThatUnwindsToMainAfterTheChain) {
  struct Case {
    const char* what;
    std::function<void()> end;
    bool laterEndsWith9;  // the handler that runs first ends the program itself
    int code;
    std::string log;
  } cases[] = {
      {"Halt", [] { platform::Halt(7); }, false, 7, "[later][earlier][destroyed]"},
      {"run-time error", [] { platform::RunError(platform::kStatusDiskRead, "Read"); }, false, 100,
       "[later][earlier][destroyed]"},
      {"Ctrl-Break",
       [] {
         platform::NoteBreak();
         platform::CheckBreak();
       },
       false, 255, "[later][earlier][destroyed]"},
      // A handler that ends the program gives its code; the earlier ones run.
      {"an end inside the chain", [] { platform::Halt(0); }, true, 9,
       "[later][earlier][destroyed]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records records;
    platform::Program program(nullptr);
    NoteHandler earlier(program, records, "[earlier]");
    NoteHandler later(program, records, "[later]", [&c] {
      if (c.laterEndsWith9) platform::Halt(9);
    });
    program.exitProc = &earlier;
    later.saved = program.exitProc;
    program.exitProc = &later;
    int code = -1;
    try {
      NoteOnDestruction guard{records};
      c.end();
    } catch (const platform::ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(records.log, c.log);
    // The chain ran once: a later end does not run it again.
    try {
      platform::Halt(1);
    } catch (const platform::ProgramEnd& end) {
      EXPECT_EQ(end.code, 1);
    }
    EXPECT_EQ(records.log, c.log);
  }
}

// Around a change of the data files a Ctrl-Break waits: the end comes at the
// first CheckBreak after the guard.
TEST(ProgramEnd, ABreakInsideADeferralEndsAtTheNextSafePoint) {
  platform::Program program(nullptr);
  int code = -1;
  bool changed = false;
  try {
    {
      platform::DeferBreak guard;
      platform::NoteBreak();
      platform::CheckBreak();
      changed = true;
    }
    platform::CheckBreak();
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(code, 255);
}

TEST(ProgramEnd, SighupIsOnlyNoted) {
  ChildEnd end = RunInChild([] {
    RegisterHandlers();
    raise(SIGHUP);
    platform::WaitForInput(nullptr, nullptr, nullptr, 10);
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
    platform::SystemClock clock;
    platform::Console console(clock);
    platform::Program program(&console);
    console.SetCallerStreams(0, 1);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.code, 5);
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(end.err, "");

  // A local session (no caller): standard error takes it.
  end = RunInChild([] {
    platform::SystemClock clock;
    platform::Console console(clock);
    platform::Program program(&console);
    console.SetCallerStreams(-1, -1);
    dup2(1, 2);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.out, "Runtime error 5 at Open.\n");

  // Command-line output: the console's finished lines go to standard output,
  // and the report is not written a second time on standard error.
  end = RunInChild([] {
    platform::SystemClock clock;
    platform::Console console(clock);
    platform::Program program(&console);
    console.SetCallerStreams(-1, -1);
    console.grid.SetLineEcho(grid::LineEcho::kStdout);
    platform::RunError(platform::kStatusAccessDenied, "Open");
  });
  EXPECT_EQ(end.out, "Runtime error 5 at Open.\n");
  EXPECT_EQ(end.err, "");
}

TEST(ProgramServices, CommandLine) {
  const char* argv[] = {"kivor", "/L", "/Dsome/Dir", nullptr};
  platform::CommandLine line(3, argv);
  EXPECT_EQ(line.ParamCount(), 2);
  EXPECT_EQ(line.ParamStr(1), "/L");
  EXPECT_EQ(line.ParamStr(2), "/Dsome/Dir");
  EXPECT_EQ(line.ParamStr(0), "");
  EXPECT_EQ(line.ParamStr(3), "");
  line = platform::CommandLine(std::vector<std::string>{});
  EXPECT_EQ(line.ParamCount(), 0);
  EXPECT_EQ(line.ParamStr(1), "");
}

TEST(ProgramServices, DosStatusNumbers) {
  const struct {
    int err, status;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
               {EPERM, 5},  {EBADF, 6},   {EROFS, 150}};
  for (auto c : cases) EXPECT_EQ(platform::DosStatusFromErrno(c.err), c.status) << c.err;
}

}  // namespace
