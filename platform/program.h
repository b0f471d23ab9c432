// Program services: the command line, the running program with its chain of
// exit handlers that runs once on every end of the program, stops with an exit
// code, the run-time error report, and the signals that end a program
// (Ctrl-Break, SIGTERM) or its caller's line (SIGHUP).
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class Console;
class Program;

[[noreturn]] void Halt(int code);
void CheckBreak();
void RunExitEnd(Program& program);

// The command line: ParamCount() parameters after the program name, ParamStr(1)
// the first. ParamStr of a number outside 1..ParamCount() is empty.
class CommandLine {
 public:
  CommandLine() = default;
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(std::vector<std::string> params) : params_(std::move(params)) {}
  int ParamCount() const { return static_cast<int>(params_.size()); }
  std::string ParamStr(int i) const;

 private:
  std::vector<std::string> params_;
};

// A handler of the exit chain: an object that has something to finish at
// program end (the door kit restores the caller's line).
class ExitHandler {
 public:
  virtual void RunAtExit() = 0;

 protected:
  ~ExitHandler() = default;
};
using ExitProc = ExitHandler*;

// How the program ends: what Halt throws once the exit chain has run and the
// terminal is restored, for each program's main to catch and return as its
// exit code (the destructors of everything on the way run as it unwinds). A
// test that runs an operation in-process catches it to see the end.
struct ProgramEnd {
  int code;
};

// The end of a process that has no main to return to (a forked child of a
// test, the exit() safeguard): standard output and error flushed, then
// _exit(code).
[[noreturn]] void EndProcess(int code);

// The running program, made first in main and living until main returns.
// While it lives it is the one Halt, RunError, CheckBreak and the exit
// safeguard find: they end the program through its exit chain and its local
// console, and Halt's ProgramEnd unwinds to main. Making one starts a run: no
// signal noted, the chain empty and not run. A test makes a fresh one for
// every run it looks at.
class Program {
 public:
  explicit Program(Console* console, CommandLine commandLine = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The local console the end of the program restores, or null (no screen).
  Console* console;
  CommandLine commandLine;

  // The exit chain. `exitProc` is the handler registered last. At program end
  // the chain takes the registered handler, clears the registration and calls
  // it, until no handler is registered; a handler that wants the earlier ones
  // to run puts the handler it replaced back into `exitProc` (the way the door
  // kit keeps `savedExitHandler`). The chain runs once, whatever the way out.
  ExitProc exitProc = nullptr;

  // A file the program is writing under a temporary name before it renames
  // it into place: every end of the program (Halt, RunError, a return from
  // main) removes it, after the exit chain, while it is set. Empty for none;
  // one at a time.
  void RemoveAtExit(std::string path) { removeAtExit_ = std::move(path); }

 private:
  friend void Halt(int code);
  friend void CheckBreak();
  friend void RunExitEnd(Program& program);
  friend class DeferBreak;
  // Runs the chain; returns `code`, or the code of the last handler that
  // ended the program itself.
  int RunExitChain(int code);

  bool chainRan_ = false;
  bool halting_ = false;
  int breakDeferrals_ = 0;  // DeferBreak guards alive
  std::string removeAtExit_;
};

// Ends the program with `code`: runs the running program's exit chain (once),
// restores the terminal, flushes the line echo and throws ProgramEnd{code},
// which each program's main catches and returns. A handler that calls Halt
// (or RunError) itself ends the program with that code after the handlers
// registered before it have run. Without a running Program (no main to catch
// it) Halt ends the process at once with EndProcess.
//
// Programs end main with Halt(0). As a safeguard, a call of exit() runs the
// chain as well (once, with the same terminal restore), registered by
// InstallSignalHandlers; the exit code is then the one given to exit(), or
// that of a handler that ended the program itself.
[[noreturn]] void Halt(int code);

// The run-time error report: "Runtime error N at PLACE." on the local console
// (local-only text, see Console::WriteLocalMessage), then Halt(N).
[[noreturn]] void RunError(int status, std::string_view place);

// The run-time error report of a failed operation on the file at `path`, after
// a local-only line that names the file and the reason for `err` (files.h;
// "it ends too soon" for 0, a short read).
[[noreturn]] void FileRunError(int status, std::string_view place, std::string_view path, int err);

// DOS-style status numbers for run-time errors.
inline constexpr int kStatusFileNotFound = 2;
inline constexpr int kStatusPathNotFound = 3;
inline constexpr int kStatusTooManyFiles = 4;
inline constexpr int kStatusAccessDenied = 5;
inline constexpr int kStatusBadHandle = 6;
inline constexpr int kStatusDiskRead = 100;   // a failed or short read
inline constexpr int kStatusDiskWrite = 101;  // a failed write
inline constexpr int kStatusFileNotOpen = 103;
inline constexpr int kStatusWriteProtected = 150;
// The status for a failed open, create, seek or lock, from errno.
int DosStatusFromErrno(int err);

// Installs the handlers of SIGINT (Ctrl-Break), SIGTERM and SIGHUP and ignores
// SIGPIPE. The handlers only note the signal; the program acts on it at its
// next keyboard read, console write or wait. Install them once the Program is
// made (its start clears the noted signals).
void InstallSignalHandlers();
// The handler itself: notes `sig` (tests call it to stand for a signal).
void OnSignal(int sig);
// The terminal the program must not leave in the modes it gave it, whatever
// way the program dies. While armed, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE, SIGILL, a SIGINT that no handler takes and an uncaught exception
// first write a fixed reset sequence to `outFd` (normal colours, the cursor
// shown, the terminal's own screen and keys) and give `inFd` back `modes`;
// then the signal takes its default course, so a core dump stays possible.
// The handler does only what a signal handler may: write(2) and tcsetattr(3)
// of the copy kept here.
void ArmTerminalRestore(int inFd, int outFd, const termios& modes);
void DisarmTerminalRestore();

// Acts on a noted Ctrl-Break ("^C" and a line end, then Halt(255)) or SIGTERM
// (Halt(255)); returns otherwise.
void CheckBreak();
// While one lives (around every change of the data files), CheckBreak leaves
// a noted Ctrl-Break or SIGTERM noted: the first CheckBreak after the last
// guard has gone acts on it, so the program never ends between the writes of
// one change. Guards nest. Without a running Program they do nothing.
class DeferBreak {
 public:
  DeferBreak();
  ~DeferBreak();
  DeferBreak(const DeferBreak&) = delete;
  DeferBreak& operator=(const DeferBreak&) = delete;

 private:
  Program* program_;
};
// Notes a Ctrl-Break typed at the local keyboard (the byte 3 in raw mode).
void NoteBreak();
// Notes a request to end the program, as SIGTERM does (the local terminal is gone).
void NoteTerminateRequest();
// True while a Ctrl-Break or a SIGTERM is noted and not yet acted on: a
// write blocked on a caller who stopped reading gives up, so the end goes on.
bool StopRequested();
// True once SIGHUP arrived: the caller's line is gone.
bool HangupSignalled();
// True once SIGTERM or SIGHUP arrived, also after CheckBreak acted on it: the
// way out (the last output, the drain, the linger) is cut short then, as the
// host wants the door gone at once.
bool EndSignalled();

// The self-pipe: every signal handler writes a byte to it, so a wait that
// polls SignalWakeFd() besides its own descriptors wakes for a signal even
// when the signal came after the wait looked at the flags and before it
// blocked. -1 before InstallSignalHandlers. A wait that finds it readable
// calls DrainSignalWake and then looks at the flags again.
int SignalWakeFd();
void DrainSignalWake();
// Sleeps `ms` milliseconds, less when a signal arrives (the self-pipe wakes
// it, also for one that came just before it blocked).
void SleepUnlessSignalled(int ms);

}  // namespace platform
