#include "platform/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "text/text.h"

namespace platform {

// The program's only state outside the objects main makes. Everything else
// lives in the contexts main creates and passes down; these few must be
// reachable without them:
namespace {

// The signal flags: a signal handler can reach nothing but a global, and
// only a volatile sig_atomic_t is safe to write there.
volatile sig_atomic_t breakNoted = 0;
volatile sig_atomic_t termNoted = 0;
volatile sig_atomic_t hangupNoted = 0;
// SIGTERM or SIGHUP came, and stays noted after CheckBreak acted on it: the
// way out is cut short then.
volatile sig_atomic_t endNoted = 0;

// The self-pipe's read and write ends (non-blocking, close-on-exec, made by
// InstallSignalHandlers once per process): the handler writes a byte, so a
// wait that polls the read end cannot miss a signal that came after it last
// looked at the flags.
int wakeRead = -1;
int wakeWrite = -1;

// The running program: Halt and RunError are called from deep inside any
// subsystem (a failed read in a data file) and from the exit() safeguard,
// which the C library calls without arguments. They find the exit chain and
// the local console through it. Set and cleared by Program itself.
Program* running = nullptr;

// The exit() safeguard is registered once per process (atexit cannot take it back).
bool safeguardRegistered = false;

// The terminal to put back when the program dies of a signal or an uncaught
// exception (ArmTerminalRestore): what the crash handler needs, copied where
// a signal handler can reach it, and whether it is to be used.
volatile sig_atomic_t restoreArmed = 0;
int restoreInFd = -1;
int restoreOutFd = -1;
termios restoreModes{};

}  // namespace

void EndProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

namespace {

// The end every way out shares after the chain: the terminal gets its modes
// back and a last unfinished command-line line is not lost.
void RestoreConsole(Program& program) {
  if (program.console == nullptr) return;
  program.console->view.Stop();
  program.console->grid.FlushEchoLine();
}

// A local-only line: on the running program's console, or without one to
// standard error under the same rule.
void WriteLocalLine(const std::string& line) {
  if (running != nullptr && running->console != nullptr)
    running->console->WriteLocalMessageLine(line);
  else
    WriteLocalMessageWithoutConsole(line + "\n");
}

}  // namespace

// A call of exit(): the chain runs here if no Halt ran it.
void RunExitEnd(Program& program) {
  if (program.chainRan_ || program.halting_) return;
  constexpr int kExitsCode = -1;
  int code = program.RunExitChain(kExitsCode);
  // This runs inside exit(): nothing may be thrown out of it.
  try {
    RestoreConsole(program);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // A handler that ended the program itself gives the exit code.
  if (code != kExitsCode) EndProcess(code);
}

namespace {
void ExitSafeguard() {
  if (running != nullptr) RunExitEnd(*running);
}
}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) params_.emplace_back(argv[i]);
}

std::string CommandLine::ParamStr(int i) const {
  if (i < 1 || i > ParamCount()) return {};
  return params_[static_cast<std::size_t>(i - 1)];
}

Program::Program(Console* c, CommandLine line) : console(c), commandLine(std::move(line)) {
  breakNoted = 0;
  termNoted = 0;
  hangupNoted = 0;
  endNoted = 0;
  DrainSignalWake();
  running = this;
}

Program::~Program() {
  if (running == this) running = nullptr;
}

// Runs the handlers still registered. A handler that ends the program itself
// (Halt or RunError inside an exit handler) goes on with the handlers after it,
// so every registered handler still runs once.
int Program::RunExitChain(int code) {
  halting_ = true;
  while (exitProc != nullptr) {
    ExitProc p = exitProc;
    exitProc = nullptr;
    try {
      p->RunAtExit();
    } catch (const ProgramEnd& end) {
      code = end.code;  // the handler ended the program itself: its code counts
    }
  }
  chainRan_ = true;
  halting_ = false;
  if (!removeAtExit_.empty()) ::unlink(removeAtExit_.c_str());
  removeAtExit_.clear();
  return code;
}

void Halt(int code) {
  if (running == nullptr) EndProcess(code);
  Program& program = *running;
  // Inside the chain: the chain takes the end and goes on with the next handler.
  if (program.halting_) throw ProgramEnd{code};
  if (!program.chainRan_) code = program.RunExitChain(code);
  RestoreConsole(program);
  throw ProgramEnd{code};
}

void RunError(int status, std::string_view place) {
  const std::string message =
      "Runtime error " + text::IntToText(status) + " at " + std::string(place) + ".";
  WriteLocalLine(message);
  Halt(status);
}

void FileRunError(int status, std::string_view place, std::string_view path, int err) {
  const std::string line =
      std::string(path) + ": " + (err == 0 ? std::string("it ends too soon") : FileErrorText(err));
  WriteLocalLine(line);
  RunError(status, place);
}

int DosStatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kStatusFileNotFound;
    case ENOTDIR:
      return kStatusPathNotFound;
    case ENAMETOOLONG:
      return kStatusPathNotFound;
    case EMFILE:
    case ENFILE:
      return kStatusTooManyFiles;
    case EACCES:
    case EPERM:
    case EAGAIN:
    case EISDIR:
    case ETXTBSY:
      return kStatusAccessDenied;
    case EBADF:
      return kStatusBadHandle;
    case EROFS:
      return kStatusWriteProtected;
    case EINVAL:
    case ESPIPE:
      return 25;  // seek error
    case ENOSPC:
      return kStatusDiskWrite;
    case EIO:
      return kStatusDiskRead;
    default:
      return kStatusAccessDenied;
  }
}

void OnSignal(int sig) {
  switch (sig) {
    case SIGINT:
      breakNoted = 1;
      break;
    case SIGTERM:
      termNoted = 1;
      break;
    case SIGHUP:
      hangupNoted = 1;
      break;
    default:
      break;
  }
  if (sig == SIGTERM || sig == SIGHUP) endNoted = 1;
  // A full pipe already wakes every wait; the byte is not needed then.
  if (wakeWrite >= 0) {
    const int saved = errno;
    const char byte = 1;
    ssize_t n = write(wakeWrite, &byte, 1);
    (void)n;
    errno = saved;
  }
}

void InstallSignalHandlers() {
  if (!safeguardRegistered) {
    safeguardRegistered = true;
    std::atexit(ExitSafeguard);
  }
  if (wakeRead < 0) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead = ends[0];
      wakeWrite = ends[1];
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking wait returns so the signal is seen
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

DeferBreak::DeferBreak() : program_(running) {
  if (program_ != nullptr) ++program_->breakDeferrals_;
}

DeferBreak::~DeferBreak() {
  if (program_ != nullptr) --program_->breakDeferrals_;
}

namespace {

// The signals that end the program by their default action, and after which
// the terminal must not stay as the program set it.
constexpr int kCrashSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// Attributes off, cursor shown, cursor keys and keypad normal, the terminal's
// own screen back: the same for every terminal the view draws on.
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\x1b[?1l\x1b>\x1b[?1049l\r\n";

// Only async-signal-safe calls: write (WriteAll is a plain write loop) and
// tcsetattr of the kept copy.
void RestoreTerminalNow() {
  if (!restoreArmed) return;
  restoreArmed = 0;
  WriteAll(restoreOutFd, std::string_view(kTerminalReset, sizeof kTerminalReset - 1));
  tcsetattr(restoreInFd, TCSANOW, &restoreModes);
}

// Installed with SA_RESETHAND: the signal's default action is back when this
// runs, so raising it again ends the program as the signal would have.
void OnCrashSignal(int sig) {
  const int savedErrno = errno;
  RestoreTerminalNow();
  errno = savedErrno;
  raise(sig);
}

// An exception nobody caught: the terminal first, then the usual abort.
[[noreturn]] void OnUncaughtException() {
  RestoreTerminalNow();
  std::abort();
}

void InstallCrashHandler(int sig) {
  struct sigaction sa {};
  sa.sa_handler = OnCrashSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_RESETHAND);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void ArmTerminalRestore(int inFd, int outFd, const termios& modes) {
  restoreArmed = 0;
  restoreInFd = inFd;
  restoreOutFd = outFd;
  restoreModes = modes;
  for (int sig : kCrashSignals) InstallCrashHandler(sig);
  // Ctrl-Break has its handler; a program without one would die of SIGINT.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    InstallCrashHandler(SIGINT);
  std::set_terminate(OnUncaughtException);
  restoreArmed = 1;
}

void DisarmTerminalRestore() {
  restoreArmed = 0;
}

void CheckBreak() {
  if (running != nullptr && (running->halting_ || running->breakDeferrals_ > 0)) return;
  if (breakNoted) {
    breakNoted = 0;
    WriteLocalLine("^C");
    Halt(255);
  }
  if (termNoted) {
    termNoted = 0;
    Halt(255);
  }
}

void NoteBreak() {
  breakNoted = 1;
}

void NoteTerminateRequest() {
  termNoted = 1;
}

bool StopRequested() {
  return breakNoted != 0 || termNoted != 0;
}

bool HangupSignalled() {
  return hangupNoted != 0;
}

bool EndSignalled() {
  return endNoted != 0;
}

int SignalWakeFd() {
  return wakeRead;
}

void DrainSignalWake() {
  if (wakeRead < 0) return;
  char buf[64];
  while (read(wakeRead, buf, sizeof buf) > 0) {
  }
}

void SleepUnlessSignalled(int ms) {
  struct pollfd wake {
    wakeRead, POLLIN, 0
  };
  if (poll(&wake, wakeRead >= 0 ? 1 : 0, ms) > 0) DrainSignalWake();
}

}  // namespace platform
