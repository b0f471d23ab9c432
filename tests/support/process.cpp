/*
 * Starts a child program on a pty, socket, tty, pipes or no channel, then feeds it and collects
 * what it writes until it ends. Start builds the child's descriptors, forks and learns through a
 * close-on-exec pipe whether the exec worked. After that every wait runs through Pump, which polls
 * in short slices with Collect and ReadInto and also drains the thread's other programs, found in
 * a list shared under one mutex. A descriptor of -1 means closed throughout, and reaped_ keeps a
 * finished child's pid from being signalled or waited for again.
 */
#include "tests/support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Resets the variable to -1, so closing twice does nothing and later checks see a closed stream.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Clamped at 0 because a negative time-out would make poll wait for ever. Part milliseconds are
// cut off, so 0.9 ms left counts as 0 and ends a wait.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The child's environment: the test's, less LINES/COLUMNS and `unset`, with
// the defaults and then the options' values set.
std::vector<std::string> BuildEnvironment(const ProcessOptions& o) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  auto remove = [&env](std::string_view key) {
    std::erase_if(env, [&](const std::string& kv) {
      // The '=' must follow the key directly: removing LINES drops "LINES=25" but keeps
      // "LINES_MAX=9".
      return kv.size() > key.size() && kv.compare(0, key.size(), key) == 0 && kv[key.size()] == '=';
    });
  };
  auto set = [&](const std::string& key, const std::string& value) {
    remove(key);
    env.push_back(key + "=" + value);
  };
  remove("LINES");
  remove("COLUMNS");
  set("TERM", "xterm");
  set("LANG", "C.UTF-8");
  set("LC_ALL", "C.UTF-8");
  for (const auto& [key, value] : o.env) set(key, value);
  // Comes last, so a name in unset_env is gone even if the defaults or o.env set it.
  for (const auto& key : o.unset_env) remove(key);
  return env;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged. The null at
// the end is what exec needs to find the end of the list.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Writes without letting a closed pipe raise SIGPIPE in the test process.
ssize_t WriteNoSignal(int fd, const char* data, std::size_t size) {
  // Works for sockets only; a pipe or pty master answers ENOTSOCK and takes the write path below.
  ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0 || errno != ENOTSOCK) return n;
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // The SIGPIPE of a failed write goes to the writing thread, so blocking it here leaves it
  // pending. sigtimedwait then takes it away without waiting; otherwise restoring the mask would
  // deliver it.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  n = write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Send decides by errno whether to retry, so the calls in between must not change it.
  errno = saved;
  return n;
}

std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}

std::vector<Process*>& LiveProcesses() {
  static std::vector<Process*> live;
  return live;
}

}  // namespace

std::string ExitStatus::Describe() const {
  if (running) return "still running";
  if (exited) return "exit code " + std::to_string(code);
  if (signal != 0) return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "not started";
}

Process::~Process() {
  {
    // Leaves the list before anything is torn down, so a Pump in another thread cannot meet a
    // half-destroyed object.
    std::lock_guard lock(LiveMutex());
    std::erase(LiveProcesses(), this);
  }
  if (pid_ > 0 && !reaped_) {
    // The negative pid reaches the whole process group, grandchildren included. Only an unreaped
    // child is killed, since the system may give a reaped pid to another process.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
  }
  CloseCaller();
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
}

void Process::CloseCaller() {
  // Both members may hold the same descriptor. The copy is forgotten first, or the number would be
  // closed twice, perhaps after another thread had reused it.
  if (caller_read_fd_ == caller_fd_) caller_read_fd_ = -1;
  CloseFd(caller_fd_);
  CloseFd(caller_read_fd_);
}

// Once a fork has succeeded pid_ stays set, so even after a failed exec this object refuses a
// second Start. A failure before the fork leaves it free to try again.
bool Process::Start(const ProcessOptions& o) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  error_.clear();
  // Fds of the child's side, closed in the test after the fork.
  std::vector<int> child_side;
  auto fail = [&](const char* what) {
    error_ = std::string(what) + ": " + strerror(errno);
    for (int& fd : child_side) CloseFd(fd);
    CloseCaller();
    CloseFd(stdout_fd_);
    CloseFd(stderr_fd_);
    return false;
  };
  auto keep = [&child_side](int fd) {
    child_side.push_back(fd);
    return fd;
  };

  int null_fd = keep(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd < 0) return fail("open /dev/null");

  // Where the child's 0, 1 and 2 and the caller fd come from.
  int in = null_fd, out = -1, caller_child = -1, merge_target = -1;
  bool controlling_tty = false;

  // Gives the test one end through `parent_end` and returns the child's end, or -1. With
  // parent_reads the test gets p[0] and the child p[1].
  auto make_pipe = [&](int& parent_end, bool parent_reads) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    parent_end = parent_reads ? p[0] : p[1];
    return keep(parent_reads ? p[1] : p[0]);
  };
  auto make_pty = [&]() {
    int master, slave;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(o.columns);
    ws.ws_row = static_cast<unsigned short>(o.rows);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return -1;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Set before the fork, so raw mode already holds when the program starts.
    if (o.raw) {
      termios t;
      tcgetattr(slave, &t);
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
    caller_fd_ = caller_read_fd_ = master;
    caller_is_pty_ = true;
    return keep(slave);
  };

  switch (o.caller) {
    case CallerKind::kPty: {
      int slave = make_pty();
      if (slave < 0) return fail("openpty");
      in = out = merge_target = slave;
      controlling_tty = true;
      break;
    }
    case CallerKind::kSocket: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return fail("socketpair");
      caller_fd_ = caller_read_fd_ = sv[0];
      merge_target = keep(sv[1]);
      // With caller_fd 0 the socket serves as stdin and stdout; otherwise `out` stays -1 and
      // stdout gets its own pipe below.
      if (o.caller_fd == 0) {
        in = out = merge_target;
      } else {
        caller_child = merge_target;
      }
      break;
    }
    case CallerKind::kTty: {
      caller_child = merge_target = make_pty();
      if (caller_child < 0) return fail("openpty");
      break;
    }
    case CallerKind::kPipes: {
      in = make_pipe(caller_fd_, false);
      out = merge_target = make_pipe(caller_read_fd_, true);
      if (in < 0 || out < 0) return fail("pipe");
      break;
    }
    case CallerKind::kNone:
      break;
  }
  // Still -1 for kNone, kTty and a socket not on fd 0. Only kNone has no merge target yet, so its
  // merged stderr joins this pipe; the others merge into the caller's stream.
  if (out < 0) {
    out = make_pipe(stdout_fd_, true);
    if (out < 0) return fail("pipe");
    if (merge_target < 0) merge_target = out;
  }
  int err = null_fd;
  switch (o.stderr_mode) {
    case StderrMode::kCapture:
      err = make_pipe(stderr_fd_, true);
      if (err < 0) return fail("pipe");
      break;
    case StderrMode::kMerge:
      err = merge_target;
      break;
    case StderrMode::kNull:
      break;
  }

  // {source, target} as the child gets them.
  std::vector<std::pair<int, int>> fds = {{in, 0}, {out, 1}, {err, 2}};
  if (caller_child >= 0) fds.emplace_back(caller_child, o.caller_fd);
  for (const auto& extra : o.extra_fds) fds.push_back(extra);
  int max_target = 2;
  for (const auto& f : fds) max_target = std::max(max_target, f.second);

  // Tells the test how the exec went: a successful exec closes the write end and the test reads
  // end of file, while a failure sends the errno through it first.
  int exec_pipe[2];
  if (pipe2(exec_pipe, O_CLOEXEC) != 0) return fail("pipe");
  keep(exec_pipe[1]);

  // Built before the fork because the child of a threaded process must not allocate memory.
  std::vector<std::string> argv_strings = {o.program};
  argv_strings.insert(argv_strings.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env_strings = BuildEnvironment(o);
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);
  const char* dir = o.dir.empty() ? nullptr : o.dir.c_str();

  pid_t pid = fork();
  if (pid < 0) {
    close(exec_pipe[0]);
    return fail("fork");
  }
  if (pid == 0) {
    // The child: only async-signal-safe calls from here to exec.
    auto die = [&](int code) {
      int e = errno;
      ssize_t ignored = write(exec_pipe[1], &e, sizeof e);
      (void)ignored;
      _exit(code);
    };
    // Makes the child leader of a new session and group whose id is its pid. Signals to -pid_
    // depend on this, and so does TIOCSCTTY below.
    setsid();
    // Move the exec report pipe and every source above all targets first, so
    // no dup2 overwrites a source another target still needs.
    int report = fcntl(exec_pipe[1], F_DUPFD_CLOEXEC, max_target + 1);
    if (report < 0) _exit(126);
    exec_pipe[1] = report;
    // With targets 0 to 3, max_target is 3 and each copy lands at 4 or higher. The copies and the
    // dup2 results lack close-on-exec, so the targets survive the exec and the copies must be
    // closed below.
    for (auto& f : fds) {
      f.first = fcntl(f.first, F_DUPFD, max_target + 1);
      if (f.first < 0) die(126);
    }
    for (const auto& f : fds) {
      if (dup2(f.first, f.second) < 0) die(126);
    }
    for (int fd = 3; fd <= max_target; ++fd) {
      bool wanted = std::any_of(fds.begin(), fds.end(), [fd](auto& f) { return f.second == fd; });
      if (!wanted) close(fd);
    }
    // Two ranges spare the report pipe between them. If it sits at max_target + 1 the first range
    // is empty and the call fails harmlessly.
    close_range(static_cast<unsigned>(max_target + 1), static_cast<unsigned>(report - 1), 0);
    close_range(static_cast<unsigned>(report + 1), ~0U, 0);
    if (controlling_tty && ioctl(0, TIOCSCTTY, 0) != 0) die(126);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals and the signal mask survive an exec, so both are reset here. The calls for
    // SIGKILL and SIGSTOP fail, which does not matter.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Done before the exec, so a relative program path containing a slash is resolved from o.dir.
    if (dir != nullptr && chdir(dir) != 0) die(126);
    execvpe(argv[0], argv.data(), envp.data());
    die(127);
  }

  pid_ = pid;
  // The test must drop its copies of the child's ends, or the read below would never see end of
  // file, nor would the output streams later.
  for (int& fd : child_side) CloseFd(fd);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(exec_pipe[0]);
  // ReadInto reads until EAGAIN and would hang on a blocking descriptor.
  for (int fd : {caller_fd_, caller_read_fd_, stdout_fd_, stderr_fd_}) {
    if (fd >= 0) SetNonBlocking(fd);
  }
  if (n > 0) {
    errno = child_errno;
    error_ = "cannot start " + o.program + ": " + strerror(child_errno);
    waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
    return false;
  }
  owner_ = std::this_thread::get_id();
  std::lock_guard lock(LiveMutex());
  // Listed only after a successful exec, so other programs' waits never drain one that failed to
  // start.
  LiveProcesses().push_back(this);
  return true;
}

bool Process::ReadInto(int& fd, std::string& into) {
  bool got = false;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return got;
    // End of file, or EIO on a pty whose slave side is gone.
    if (&fd == &caller_read_fd_) {
      CloseCaller();
    } else {
      CloseFd(fd);
    }
    return got;
  }
}

bool Process::Collect(Millis timeout) {
  pollfd p[3];
  int* owners[3];
  std::string* sinks[3];
  nfds_t count = 0;
  auto add = [&](int& fd, std::string& sink) {
    if (fd < 0) return;
    p[count] = {fd, POLLIN, 0};
    owners[count] = &fd;
    sinks[count] = &sink;
    ++count;
  };
  add(caller_read_fd_, output_);
  add(stdout_fd_, stdout_);
  add(stderr_fd_, stderr_);
  if (count == 0) {
    // With every stream closed there is nothing to poll; sleeping keeps loops that wait for the
    // exit from spinning.
    if (timeout.count() > 0) usleep(static_cast<useconds_t>(timeout.count()) * 1000);
    return false;
  }
  int ready = poll(p, count, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  bool got = false;
  for (nfds_t i = 0; i < count; ++i) {
    // Any event counts, since a hang-up or error must be read to notice the end. ReadInto stands
    // before the || so that it runs even when `got` is already true.
    if (p[i].revents != 0 && *owners[i] >= 0) got = ReadInto(*owners[i], *sinks[i]) || got;
  }
  return got;
}

// Even a zero time-out makes one full pass. Slices of at most 20 ms keep the other programs from
// waiting long for their turn.
bool Process::Pump(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    bool got = Collect(Millis{std::min(RemainingMs(deadline), 20)});
    // The other programs this thread runs keep being drained, so none of them
    // stalls on a full pty or pipe while the test waits on this one.
    {
      std::lock_guard lock(LiveMutex());
      for (Process* other : LiveProcesses()) {
        // Calls Collect, not Pump, because the mutex is held and Pump would lock it again.
        if (other != this && other->owner_ == owner_) other->Collect(Millis{0});
      }
    }
    if (got || RemainingMs(deadline) == 0) return got;
  }
}

// Searches all output from the start, so text already handed out by TakeOutput matches as well.
bool Process::WaitForOutput(std::string_view text, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    if (RemainingMs(deadline) == 0) return false;
    // Both conditions are needed: a program that has ended may have left unread bytes in the
    // channel.
    if (CallerClosed() && !Running()) return false;
    Pump(Millis{std::min(RemainingMs(deadline), 50)});
  }
  return true;
}

std::string Process::TakeOutput() {
  // After "abc" is taken, taken_ is 3; if "de" follows, the next call returns "de" while output_
  // keeps all five bytes.
  std::string fresh = output_.substr(taken_);
  taken_ = output_.size();
  return fresh;
}

bool Process::Send(std::string_view bytes, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    if (caller_fd_ < 0) return false;
    ssize_t n = WriteNoSignal(caller_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (Clock::now() >= deadline) return false;
    // The child may be blocked writing to us: collect its output, then retry.
    Pump(Millis{0});
    pollfd w{caller_fd_, POLLOUT, 0};
    poll(&w, 1, 10);
  }
  return true;
}

bool Process::Running() {
  if (pid_ <= 0 || reaped_) return false;
  pid_t r;
  do {
    r = waitpid(pid_, &wait_status_, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD means there is no such child left to wait for, so it counts as ended too.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    reaped_ = true;
    return false;
  }
  return true;
}

ExitStatus Process::Status() {
  ExitStatus s;
  if (pid_ <= 0) return s;
  if (Running()) {
    s.running = true;
    return s;
  }
  if (WIFEXITED(wait_status_)) {
    s.exited = true;
    s.code = WEXITSTATUS(wait_status_);
  } else if (WIFSIGNALED(wait_status_)) {
    s.signal = WTERMSIG(wait_status_);
  }
  return s;
}

void Process::Drain(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while ((caller_read_fd_ >= 0 || stdout_fd_ >= 0 || stderr_fd_ >= 0) &&
         RemainingMs(deadline) > 0) {
    Pump(Millis{std::min(RemainingMs(deadline), 50)});
  }
}

ExitStatus Process::WaitForExit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (Running()) {
    // Status checks once more, so a child that ended just now is reported as ended, though without
    // the drain.
    if (RemainingMs(deadline) == 0) return Status();
    Pump(Millis{std::min(RemainingMs(deadline), 20)});
  }
  // A grandchild may still hold a stream open; give the drain a bound.
  Drain(Millis{2000});
  return Status();
}

void Process::Signal(int sig) {
  // Running reaps a finished child first, so no signal goes to a pid that may have been reused.
  if (pid_ <= 0 || !Running()) return;
  if (kill(-pid_, sig) != 0) kill(pid_, sig);
}

void Process::HangUp(bool send_sighup) {
  // Collects what the program has written so far, since it cannot be read once the channel is
  // closed.
  Pump(Millis{0});
  CloseCaller();
  if (send_sighup) Signal(SIGHUP);
}

void Process::AttachCaller(int fd) {
  CloseCaller();
  caller_fd_ = caller_read_fd_ = fd;
  // SetWindowSize refuses from here on, even if the old channel was a pty.
  caller_is_pty_ = false;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  SetNonBlocking(fd);
}

bool Process::AcceptCaller(LocalListener& listener, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (RemainingMs(deadline) > 0) {
    // Short slices alternate with Pump, so the program cannot stall on full output before it
    // connects.
    int fd = listener.Accept(Millis{std::min(RemainingMs(deadline), 20)});
    if (fd >= 0) {
      AttachCaller(fd);
      return true;
    }
    Pump(Millis{0});
    if (!Running()) return false;
  }
  return false;
}

LocalListener::LocalListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Port 0 lets the system choose a free port; getsockname then tells which one it was.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    CloseFd(fd_);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

LocalListener::~LocalListener() {
  CloseFd(fd_);
}

int LocalListener::Accept(Millis timeout) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool Process::SetWindowSize(int columns, int rows) {
  if (!caller_is_pty_ || caller_fd_ < 0) return false;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  return ioctl(caller_fd_, TIOCSWINSZ, &ws) == 0;
}

}  // namespace testsupport
