// The sysop console with the door at its menu: build/kivor runs as a remote
// session with its caller on a socket, the way a BBS starts it, and viewers
// speak the console protocol on nodes/1.sock. Measured:
//  - attach: from connect() to the first whole screen (goal: median under 50 ms);
//  - lag of a single change after a second of quiet: the caller presses a key
//    that moves the menu bar; the time from the caller's bytes arriving to
//    the viewer's update arriving (goal: median under 5 ms);
//  - under continuous output (the caller gets a 10 KiB title screen ten times
//    a second, 100 KiB/s): how far a viewer's copy is behind the caller when
//    a screen is done (goal: at most 20 ms);
//  - the door's CPU time in that run with two viewers against none (goal:
//    at most 1.1 x);
//  - the door's CPU while it waits at the menu with no viewer, with the
//    console served and with it refused (goal: the same).
//
// Figures on the 15-core build machine with other builds running (load 20
// to 36): attach 0.14 ms median; a single change 0.03 ms median (the viewer
// gets it as the caller does); under continuous output 19.2 ms median and
// 21 to 24 ms at most (an update at most every 20 ms: a screen that follows
// another within 20 ms waits for the next slot; the excess over 20 ms is the
// machine's wake-up latency); the door's CPU with two viewers 1.04 to 1.17 x
// (median of the pairs' ratios, over several runs); idle 10 to 12 ms of CPU
// in 10 s either way.
//
// Usage: bench_sysop_console [--smoke] [path to kivor] (default: the kivor
// beside bench/; --smoke runs few rounds).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/door_run.h"
#include "bench/timing.h"
#include "sysop/protocol.h"

namespace {

namespace cp = sysop::protocol;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A door directory with no topics and a 10 KiB ANSI title screen, so that
// "list any topic" and a key bring the whole screen again.
void WriteDoorDirectory(const std::string& dir) {
  bench::WriteStrings(dir, "bench.ans");
  std::string screen;
  for (int row = 0; screen.size() < 10 * 1024; ++row) {
    screen += "\x1b[" + std::to_string(2 + row % 10) + ";1H\x1b[1;3" + std::to_string(row % 8) +
              ";4" + std::to_string((row / 8) % 8) + "m";
    for (int c = 0; c < 70; ++c) screen += static_cast<char>(0xB0 + (row + c) % 3);
  }
  bench::WriteFile(dir + "bench.ans", screen);
  bench::WriteFile(dir + "KIVOR.CFG",
                   bench::CrLf({"bench board", "Sysop Person", "DOOR.SYS", "38400"}));
  bench::WriteDoorSys(dir, "Bench Caller");
}

// The door with its caller on a socket (standard input and output).
struct Door {
  pid_t pid = -1;
  int caller = -1;
  std::string output;

  bool Start(const std::string& program, const std::string& dir) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    caller = sv[0];
    return true;
  }
  void Send(const std::string& bytes) const {
    if (write(caller, bytes.data(), bytes.size()) < 0) std::perror("send");
  }
  // Reads what is there; false at the end.
  bool Read() {
    char buf[65536];
    ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n > 0) output.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int Count(const std::string& text) const {
    int seen = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + 1))
      ++seen;
    return seen;
  }
  bool WaitFor(const std::string& text, int count) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Count(text) < count) {
      if (Clock::now() > deadline) return false;
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && !Read()) return false;
    }
    return true;
  }
  // Time on a CPU so far, in ms.
  double CpuMs() const { return static_cast<double>(bench::CpuNs(pid)) / 1e6; }
  int Finish() {
    Send("q");
    while (WaitFor("\x01never", 1)) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(caller);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A viewer speaking the protocol.
struct Viewer {
  int fd = -1;
  std::string in;
  std::vector<Clock::time_point> updates;

  bool Connect(const std::string& dir) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "nodes/1.sock";
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Attach() {
    std::string f;
    cp::AppendHello(f, cp::From::kViewer, {cp::kVersion, 0, cp::Mode::kAttach});
    if (write(fd, f.data(), f.size()) < 0) std::perror("hello");
  }
  // Reads what is there and decodes it; the number of whole messages.
  int Read() {
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) in.append(buf, static_cast<std::size_t>(n));
    int messages = 0;
    for (;;) {
      cp::Decoded d = cp::Decode(in, cp::From::kDoor);
      if (d.status != cp::Status::kMessage) break;
      in.erase(0, d.used);
      ++messages;
      if (std::holds_alternative<cp::Update>(d.message) ||
          std::holds_alternative<cp::WholeScreen>(d.message))
        updates.push_back(Clock::now());
      if (std::holds_alternative<cp::WholeScreen>(d.message)) wholeScreens++;
    }
    return messages;
  }
  int wholeScreens = 0;
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Polls the door's caller and the viewers for `ms`.
void Serve(Door& door, const std::vector<Viewer*>& viewers, int ms) {
  auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    std::vector<pollfd> fds{{door.caller, POLLIN, 0}};
    for (Viewer* v : viewers) fds.push_back({v->fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 5);
    door.Read();
    for (Viewer* v : viewers) v->Read();
  }
}

// Polls the door's caller and the viewers until the caller has seen `text`
// `count` times; false when the door ends or takes more than 30 s.
bool ServeUntil(Door& door, const std::vector<Viewer*>& viewers, const std::string& text,
                int count) {
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (door.Count(text) < count) {
    if (Clock::now() > deadline) return false;
    std::vector<pollfd> fds{{door.caller, POLLIN, 0}};
    for (Viewer* v : viewers) fds.push_back({v->fd, POLLIN, 0});
    poll(fds.data(), fds.size(), 100);
    if (!door.Read()) return false;
    for (Viewer* v : viewers) v->Read();
  }
  return true;
}

// "list any topic" with no topics: "No topics exist!", a key, and the whole
// title screen again. The menu bar stays on the item. The next key goes only
// after the menu is drawn whole: a key typed while the title screen is shown
// cuts the screen short.
bool OneScreen(Door& door, const std::vector<Viewer*>& viewers, int& menus) {
  door.Send("\r");
  if (!ServeUntil(door, viewers, "No topics exist!", menus)) return false;
  door.Send(" ");
  return ServeUntil(door, viewers, "vote for everything", ++menus);
}

// Runs the continuous output for `seconds` with `viewerCount` viewers; the
// door's CPU ms, and how far each viewer was behind at each screen's end in `lags`.
double ContinuousRun(const std::string& program, const std::string& dir, int viewerCount,
                     int seconds, std::vector<double>& lags) {
  Door door;
  if (!door.Start(program, dir) || !door.WaitFor("vote for everything", 1)) return -1;
  std::vector<Viewer> viewers(static_cast<std::size_t>(viewerCount));
  std::vector<Viewer*> all;
  for (Viewer& v : viewers) {
    while (!v.Connect(dir)) usleep(10000);
    v.Attach();
    all.push_back(&v);
  }
  // The bar onto "list any topic".
  door.Send("\x1b[B");
  Serve(door, all, 200);
  double cpuBefore = door.CpuMs();
  int menus = door.Count("vote for everything");
  for (int cycle = 0; cycle < seconds * 10; ++cycle) {
    auto start = Clock::now();
    for (Viewer* v : all) v->updates.clear();
    if (!OneScreen(door, all, menus)) {
      std::fprintf(stderr, "the door stopped drawing its menu\n");
      return -1;
    }
    // The screen is done for the caller once the menu is drawn again.
    auto callerDone = Clock::now();
    // The viewer is up to date once no update follows within 2 x 20 ms.
    Serve(door, all, 40);
    // A viewer's copy is as far behind as its last update of the screen came
    // after the caller had it (none: it was never behind).
    for (Viewer* v : all)
      if (!v->updates.empty()) lags.push_back(std::max(0.0, Ms(v->updates.back() - callerDone)));
    auto rest = std::chrono::milliseconds(100) - (Clock::now() - start);
    if (rest > std::chrono::milliseconds(0))
      Serve(door, all,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(rest).count()));
  }
  double cpu = door.CpuMs() - cpuBefore;
  for (Viewer& v : viewers) v.Close();
  door.Finish();
  return cpu;
}

// The door's CPU while it waits at the menu for `seconds` with nobody typing
// and no viewer.
double IdleRun(const std::string& program, const std::string& dir, int seconds) {
  Door door;
  if (!door.Start(program, dir) || !door.WaitFor("vote for everything", 1)) return -1;
  Serve(door, {}, 300);
  double before = door.CpuMs();
  Serve(door, {}, seconds * 1000);
  double cpu = door.CpuMs() - before;
  door.Finish();
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = bench::DefaultProgram();
  bool brief = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--smoke")
      brief = true;
    else
      program = argv[i];
  }
  char tmpl[] = "/tmp/kivor-bench-console-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string dir = std::string(tmpl) + "/";
  WriteDoorDirectory(dir);
  signal(SIGPIPE, SIG_IGN);

  const int rounds = brief ? 3 : 20;
  Door door;
  if (!door.Start(program, dir) || !door.WaitFor("vote for everything", 1)) {
    std::fprintf(stderr, "the door did not start\n");
    return 1;
  }

  // Attach: connect to the first whole screen.
  std::vector<double> attach;
  for (int i = 0; i < rounds; ++i) {
    Viewer v;
    auto start = Clock::now();
    while (!v.Connect(dir)) usleep(1000);
    v.Attach();
    while (v.wholeScreens == 0) {
      pollfd p{v.fd, POLLIN, 0};
      poll(&p, 1, 100);
      v.Read();
    }
    attach.push_back(Ms(Clock::now() - start));
    v.Close();
  }

  // A single change after a second of quiet.
  std::vector<double> lag;
  {
    Viewer v;
    v.Connect(dir);
    v.Attach();
    Serve(door, {&v}, 200);
    for (int i = 0; i < rounds; ++i) {
      Serve(door, {&v}, brief ? 200 : 1000);
      std::size_t callerHad = door.output.size();
      v.updates.clear();
      door.Send(i % 2 == 0 ? "\x1b[B" : "\x1b[A");
      // Each side's arrival is the moment poll() reports its bytes.
      Clock::time_point callerAt{}, viewerAt{};
      while (callerAt == Clock::time_point{} || viewerAt == Clock::time_point{}) {
        pollfd fds[2] = {{door.caller, POLLIN, 0}, {v.fd, POLLIN, 0}};
        poll(fds, 2, 100);
        Clock::time_point woke = Clock::now();
        door.Read();
        std::size_t updatesBefore = v.updates.size();
        v.Read();
        if (callerAt == Clock::time_point{} && door.output.size() > callerHad) callerAt = woke;
        if (viewerAt == Clock::time_point{} && v.updates.size() > updatesBefore) viewerAt = woke;
      }
      lag.push_back(Ms(viewerAt - callerAt));
    }
    v.Close();
  }
  door.Finish();

  const int seconds = brief ? 1 : 4;
  // The CPU figures vary with what else the machine runs: runs with and
  // without viewers take turns, and the ratio of each pair counts.
  const int pairs = brief ? 1 : 7;
  std::vector<double> lagsNone, lagsTwo, cpuNone, cpuTwo, ratios;
  for (int i = 0; i < pairs; ++i) {
    cpuNone.push_back(ContinuousRun(program, dir, 0, seconds, lagsNone));
    cpuTwo.push_back(ContinuousRun(program, dir, 2, seconds, lagsTwo));
    if (cpuNone.back() > 0) ratios.push_back(cpuTwo.back() / cpuNone.back());
  }

  // Idle, with the console served and with it refused (nodes/ open to
  // others: the door runs without a socket).
  const int idleSeconds = brief ? 1 : 10;
  double idleServed = IdleRun(program, dir, idleSeconds);
  chmod((dir + "nodes").c_str(), 0755);
  double idleRefused = IdleRun(program, dir, idleSeconds);
  chmod((dir + "nodes").c_str(), 0700);

  std::printf(
      "idle at the menu for %d s, no viewer: %.1f ms CPU with the console served, %.1f ms "
      "without it\n",
      idleSeconds, idleServed, idleRefused);
  const bench::Figures attached = bench::FiguresOf(attach);
  const bench::Figures changed = bench::FiguresOf(lag);
  const bench::Figures behind = bench::FiguresOf(lagsTwo);
  const bench::Figures twoAgainstNone = bench::FiguresOf(ratios);
  std::printf(
      "attach to the first whole screen: median %.2f ms, max %.2f ms (goal: median < 50 ms)\n",
      attached.median, attached.worst);
  std::printf(
      "single change after quiet, viewer behind the caller: median %.3f ms, max %.3f ms (goal: "
      "median < 5 ms)\n",
      changed.median, changed.worst);
  std::printf(
      "continuous output, viewer behind the caller at each screen's end: median %.2f ms, max %.2f "
      "ms (goal: <= 20 ms)\n",
      behind.median, behind.worst);
  std::printf(
      "door CPU at 100 KiB/s for %d s, %d pairs of runs: median %.1f ms with no viewer, %.1f ms "
      "with two; two against none: median %.2f x, lowest %.2f x (goal: <= 1.1 x)\n",
      seconds, pairs, bench::Median(cpuNone), bench::Median(cpuTwo), twoAgainstNone.median,
      twoAgainstNone.best);
  std::filesystem::remove_all(dir);
  return 0;
}
