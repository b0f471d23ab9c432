// Program services: the command line, the chain of exit handlers that runs once
// on every end of the program, stops with an exit code, the run-time error
// report, and the signals that end a program (Ctrl-Break, SIGTERM) or its
// caller's line (SIGHUP).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The command line: ParamCount() parameters after the program name, ParamStr(1)
// the first. ParamStr of a number outside 1..ParamCount() is empty.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> params);
int ParamCount();
std::string ParamStr(int i);

// The exit chain. `exitProc` is the handler registered last. At program end
// the chain takes the registered handler, clears the registration and calls
// it, until no handler is registered; a handler that wants the earlier ones to
// run puts the handler it replaced back into `exitProc` (the way the door kit
// keeps `savedExitHandler`). The chain runs once, whatever the way out.
using ExitProc = void (*)();
extern ExitProc exitProc;

// Ends the program with `code`: runs the exit chain (once), restores the
// terminal, flushes the line echo and terminates the process. A handler that
// calls Halt (or RunError) itself ends the program with that code after the
// handlers registered before it have run.
//
// Programs end main with Halt(0). As a safeguard, a return from main or a
// call of exit() runs the chain as well (once, with the same terminal restore),
// registered by SetCommandLine(argc, argv) and InstallSignalHandlers; the exit
// code is then the one main returned. Function-local statics made after that
// registration are gone by then, so exit handlers must not rely on them.
[[noreturn]] void Halt(int code);

// A file the program is writing under a temporary name before it renames it
// into place: every end of the program (Halt, RunError, a return from main)
// removes it while it is set. Empty for none; one at a time.
void RemoveAtExit(std::string path);

// The run-time error report: "Runtime error N at PLACE." on the local console
// (local-only text, see WriteLocalMessage), then Halt(N).
[[noreturn]] void RunError(int status, std::string_view place);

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
// next keyboard read, console write or wait.
void InstallSignalHandlers();
// Acts on a noted Ctrl-Break ("^C" and a line end, then Halt(255)) or SIGTERM
// (Halt(255)); returns otherwise.
void CheckBreak();
// Notes a Ctrl-Break typed at the local keyboard (the byte 3 in raw mode).
void NoteBreak();
// Notes a request to end the program, as SIGTERM does (the local terminal is gone).
void NoteTerminateRequest();
// True while a Ctrl-Break or a SIGTERM is noted and not yet acted on: a
// write blocked on a caller who stopped reading gives up, so the end goes on.
bool StopRequested();
// True once SIGHUP arrived: the caller's line is gone.
bool HangupSignalled();
// For tests: note a signal as the handlers would.
void NoteSignalForTest(int sig);

// The terminal restore and process end at the end of Halt. Tests replace it
// (for instance with a function that throws) to observe program ends in-process;
// the default flushes standard output and calls _exit(code).
using TerminateHook = void (*)(int code);
void SetTerminateHook(TerminateHook hook);
// Clears the "chain has run" mark, for in-process tests that start again.
void ResetProgramStateForTest();

}  // namespace platform
