// A child program run the way a BBS host or a sysop runs it: on a pty, on an
// inherited socket or tty handle, on pipes, or with no caller at all, with its
// standard error captured apart (or merged into the caller's stream).
//
// The harness holds the caller's side of the channel: Send() writes what the
// caller types, Pump() collects what the program wrote into Output(). Every fd
// the harness opens is close-on-exec, and a child keeps only the fds its
// arrangement names, so many programs can run at once without holding each
// other's channels open (a hang-up really is one). The child runs in a
// session and process group of its own with every signal at its default;
// signals from the harness go to the whole group. Use a Process from the
// thread that started it.
//
//   testsupport::ProcessOptions o;
//   o.program = KIVOR_BINARY;
//   o.args = {"/L"};
//   o.dir = dir.Path();
//   testsupport::Process p;
//   ASSERT_TRUE(p.Start(o)) << p.Error();
//   p.Send("q");
//   EXPECT_EQ(p.WaitForExit().code, 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using Millis = std::chrono::milliseconds;

// Waits are generous: tests run in parallel on a loaded machine and under
// sanitizers. They bound how long a test waits, never how fast a program is.
inline constexpr Millis kDefaultWait{15000};

// How the caller meets the program.
enum class CallerKind {
  // A pty made the child's controlling terminal; its slave is stdin, stdout
  // (and stderr when merged). A sysop's terminal, or a host's stdio pty.
  kPty,
  // A socketpair: the child's end is placed at `caller_fd`; stdin is
  // /dev/null and stdout a captured pipe (Stdout()). With caller_fd 0 the
  // socket is stdin and stdout both (a host serving stdio on a socket).
  kSocket,
  // A pty pair whose slave is placed at `caller_fd` like a serial port (not
  // the controlling terminal); stdin is /dev/null, stdout a captured pipe.
  kTty,
  // Two pipes: Send() feeds stdin, the caller reads stdout.
  kPipes,
  // No caller channel: stdin is /dev/null, stdout a captured pipe. A caller
  // can be attached after the start (AttachCaller), e.g. an accepted
  // connect-back socket.
  kNone,
};

enum class StderrMode {
  kCapture,  // a pipe the harness drains; read with Stderr()
  kMerge,    // the same file as the caller's stream (pty slave, socket, stdout pipe)
  kNull,     // /dev/null
};

struct ProcessOptions {
  std::string program;            // path (or a name looked up in PATH)
  std::vector<std::string> args;  // arguments after argv[0]
  std::string dir;                // working directory; empty keeps the test's
  // Added to (or replacing in) the test's environment, after the defaults
  // TERM=xterm, LANG=C.UTF-8 and LC_ALL=C.UTF-8. LINES and COLUMNS are always
  // removed so the window size comes from the pty.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;  // removed from the environment

  CallerKind caller = CallerKind::kPty;
  int caller_fd = 3;  // kSocket / kTty: the fd number the child gets
  // kPty / kTty: window size, and raw mode (cfmakeraw) instead of the
  // kernel's cooked defaults (echo, line editing, CR/NL mapping, signals).
  int columns = 80;
  int rows = 25;
  bool raw = false;

  StderrMode stderr_mode = StderrMode::kCapture;

  // Further fds handed to the child: {fd in the test, fd number in the child}.
  // The test keeps its own fd open; e.g. a live socket named by a drop file
  // while the caller is served on the pty.
  std::vector<std::pair<int, int>> extra_fds;
};

struct ExitStatus {
  bool running = false;          // still running when the wait gave up
  bool exited = false;           // ended with an exit code
  int code = -1;                 // the exit code when `exited`
  int signal = 0;                // the signal that ended it, when it was one
  std::string Describe() const;  // "exit code 0", "signal 9", "still running"
};

// A TCP server on 127.0.0.1 at a free port, as a host's connect-back server:
// pass Port() on the program's command line, then Process::AcceptCaller.
class LocalListener {
 public:
  LocalListener();  // Ok() tells whether it listens
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;
  bool Ok() const { return fd_ >= 0; }
  int Port() const { return port_; }
  int Fd() const { return fd_; }
  // Accepts one connection (close-on-exec, owned by the caller); -1 on time-out.
  int Accept(Millis timeout = kDefaultWait);

 private:
  int fd_ = -1;
  int port_ = 0;
};

class Process {
 public:
  Process() = default;
  ~Process();  // kills (SIGKILL) and reaps a child still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the program; false (with Error()) when the exec failed or the
  // arrangement could not be set up.
  bool Start(const ProcessOptions& options);
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // Writes the caller's bytes (retrying partial writes, collecting output
  // meanwhile so neither side blocks). False when the channel is gone.
  bool Send(std::string_view bytes, Millis timeout = kDefaultWait);

  // Waits up to `timeout` for output on any of the program's streams and
  // collects everything available then. True when new bytes arrived (caller,
  // stdout or stderr). Every wait also collects the output of the other
  // programs started by the same thread, so that none of them stalls on a
  // full pty or pipe (holding a lock, say) while the test waits on this one.
  bool Pump(Millis timeout = Millis{0});
  // Waits until Output() holds `text`; false on time-out or when the program
  // ended without writing it.
  bool WaitForOutput(std::string_view text, Millis timeout = kDefaultWait);

  // What the program wrote on the caller's stream, from the start.
  const std::string& Output() const { return output_; }
  // The caller bytes not taken yet, and marks them taken.
  std::string TakeOutput();
  // stdout when it is not the caller's stream (kSocket, kTty, kNone).
  const std::string& Stdout() const { return stdout_; }
  // Captured standard error (StderrMode::kCapture).
  const std::string& Stderr() const { return stderr_; }
  // True once the caller's stream reported end of file (or EIO on a pty).
  bool CallerClosed() const { return caller_read_fd_ < 0; }

  // Whether the child has not ended yet (reaps it when it has).
  bool Running();
  // Waits for the end, collecting output meanwhile; after the end, drains
  // what the program left in its streams.
  ExitStatus WaitForExit(Millis timeout = kDefaultWait);
  // The status so far without waiting.
  ExitStatus Status();

  // Sends a signal to the child (its process group included).
  void Signal(int sig);
  void Kill() { Signal(9); }

  // The caller hangs up: the pty master or the socket end is closed (a pty
  // then delivers SIGHUP to the child as the session's terminal). With
  // `send_sighup`, SIGHUP is sent as well, as some hosts do.
  void HangUp(bool send_sighup = false);

  // The test's side of the caller channel (-1 when none or closed), for tests
  // that speak to it directly; it stays owned by the Process.
  int CallerFd() const { return caller_read_fd_; }
  // Gives the Process a caller channel after the start (ownership passes).
  void AttachCaller(int fd);
  // Waits for the program to connect to `listener` (collecting its output
  // meanwhile) and makes that connection the caller channel. False when the
  // program ended first or the wait timed out.
  bool AcceptCaller(LocalListener& listener, Millis timeout = kDefaultWait);

  // kPty / kTty: changes the window size (the child gets SIGWINCH).
  bool SetWindowSize(int columns, int rows);

 private:
  bool Collect(Millis timeout);
  void CloseCaller();
  bool ReadInto(int& fd, std::string& into);
  void Drain(Millis timeout);

  std::thread::id owner_;  // the thread that started it
  pid_t pid_ = -1;
  bool reaped_ = false;
  int wait_status_ = 0;
  int caller_fd_ = -1;       // written to: pty master, socket end, or the stdin pipe
  int caller_read_fd_ = -1;  // read from: the same fd, or the stdout pipe (kPipes)
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool caller_is_pty_ = false;
  std::string output_;
  std::size_t taken_ = 0;
  std::string stdout_;
  std::string stderr_;
  std::string error_;
};

}  // namespace testsupport
