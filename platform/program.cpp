#include "platform/program.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/console.h"
#include "platform/terminal_view.h"
#include "platform/text.h"

namespace platform {

ExitProc exitProc = nullptr;

namespace {
std::vector<std::string> params;
bool chainRan = false;
bool halting = false;
std::string removeAtExit;  // see RemoveAtExit
volatile sig_atomic_t breakNoted = 0;
volatile sig_atomic_t termNoted = 0;
volatile sig_atomic_t hangupNoted = 0;

[[noreturn]] void DefaultTerminate(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
TerminateHook terminateHook = DefaultTerminate;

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
}
}  // namespace

namespace {
// Runs the handlers still registered. A handler that ends the program itself
// (Halt or RunError inside an exit handler) goes on with the handlers after it,
// so every registered handler still runs once.
void RunExitChain() {
  halting = true;
  while (exitProc != nullptr) {
    ExitProc p = exitProc;
    exitProc = nullptr;
    p();
  }
  chainRan = true;
  halting = false;
  if (!removeAtExit.empty()) ::unlink(removeAtExit.c_str());
  removeAtExit.clear();
}

// A return from main or a call of exit(): the chain runs here if no Halt ran it.
void ExitSafeguard() {
  if (chainRan || halting) return;
  RunExitChain();
  StopTerminalView();
  Screen().FlushEchoLine();
}

void RegisterExitSafeguard() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(ExitSafeguard);
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  RegisterExitSafeguard();
  params.clear();
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
}

void SetCommandLine(std::vector<std::string> p) {
  params = std::move(p);
}

int ParamCount() {
  return static_cast<int>(params.size());
}

std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return params[static_cast<std::size_t>(i - 1)];
}

void Halt(int code) {
  if (!chainRan) RunExitChain();
  StopTerminalView();
  Screen().FlushEchoLine();
  terminateHook(code);
  // A hook must not return; if a test hook does, end here all the same.
  DefaultTerminate(code);
}

void RemoveAtExit(std::string path) {
  removeAtExit = std::move(path);
}

void RunError(int status, std::string_view place) {
  WriteLocalMessageLine("Runtime error " + IntToText(status) + " at " + std::string(place) + ".");
  Halt(status);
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

void InstallSignalHandlers() {
  RegisterExitSafeguard();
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

void CheckBreak() {
  if (halting) return;
  if (breakNoted) {
    breakNoted = 0;
    WriteLocalMessageLine("^C");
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

void NoteSignalForTest(int sig) {
  OnSignal(sig);
}

void SetTerminateHook(TerminateHook hook) {
  terminateHook = hook ? hook : DefaultTerminate;
}

void ResetProgramStateForTest() {
  chainRan = false;
  halting = false;
  exitProc = nullptr;
  breakNoted = 0;
  termNoted = 0;
  hangupNoted = 0;
}

}  // namespace platform
