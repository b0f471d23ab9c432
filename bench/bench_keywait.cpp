// The door kit's key wait on a real host: a remote session (a socketpair as
// the caller, the system clock, the status line on) run in a child process.
//
//  1. Idle: the door waits for a key for 10 seconds; the processor time it
//     uses meanwhile (getrusage) as a share of one core. Goal: under 1 %.
//     Measured for GetKey and for the door's "press any key" wait, which
//     calls KeyWaiting until it is true.
//  2. Echo: the caller types into ReadLine, one byte at a time with a pause
//     between them so that the door is asleep in its wait each time; the time
//     from sending a byte to receiving its echo. Goal: a median under 1 ms.
//
// Usage: bench_keywait [--smoke]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_options.h"
#include "bench/door_run.h"
#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "platform/channel.h"
#include "platform/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts a remote session the way the door does, with `fd` as the caller's line.
void StartRemoteSession(kit::Kit& kit, int fd) {
  char tmpl[] = "/tmp/kivor-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  bench::WriteSessionFiles(dir + "/");
  platform::InstallSignalHandlers();
  kit.program.commandLine = platform::CommandLine(std::vector<std::string>{"/D" + dir});
  kit::KitInitialise(kit);
  kit.session.configFileName = dir + "/KIVOR.CFG";
  kit::SetFossilChannel(kit, platform::MakeFdChannel(fd, fd));
  kit::StartSession(kit);
  unlink((dir + "/KIVOR.CFG").c_str());
  unlink((dir + "/DOOR.SYS").c_str());
  rmdir(dir.c_str());
}

double CpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void Report(int report, double cpu0, Clock::time_point t0) {
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  char line[128];
  int n = std::snprintf(line, sizeof line, "%.6f %.6f\n", cpu, wall);
  ssize_t ignored = write(report, line, static_cast<std::size_t>(n));
  (void)ignored;
}

// The door: waits for a key twice (measuring itself), then echoes lines
// until "quit".
[[noreturn]] void Door(int fd, int report) {
  platform::SystemClock clock;
  platform::Console console(clock);
  platform::Program program(&console);
  kit::Kit kit(program, console);
  StartRemoteSession(kit, fd);
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  kit::GetKey(kit);
  Report(report, cpu0, t0);

  cpu0 = CpuSeconds();
  t0 = Clock::now();
  while (!kit::KeyWaiting(kit)) {
  }
  kit::GetKey(kit);
  Report(report, cpu0, t0);

  while (kit::ReadLine(kit) != "quit") {
  }
  _exit(0);
}

// Reads from the caller's end until `want` bytes have come (or 5 s pass).
bool Receive(int fd, std::size_t want) {
  std::size_t got = 0;
  char buf[4096];
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (got < want) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (Clock::now() > until) return false;
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

void Drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const auto idle = options.Pick(std::chrono::milliseconds(10'000), std::chrono::milliseconds(200));
  const int echoSamples = options.Pick(2000, 100);
  int sv[2];
  int rep[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(rep) != 0) return 1;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    close(sv[1]);
    close(rep[0]);
    try {
      Door(sv[0], rep[1]);
    } catch (const platform::ProgramEnd& end) {
      platform::EndProcess(end.code);  // a lost caller, as the door's main ends it
    }
  }
  close(sv[0]);
  close(rep[1]);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);

  // 1. Idle.
  for (const char* wait : {"GetKey", "KeyWaiting loop"}) {
    std::this_thread::sleep_for(idle);
    Drain(sv[1]);  // the start-up's colour codes
    if (write(sv[1], "k", 1) != 1) return 1;
    char result[128] = {};
    if (read(rep[0], result, sizeof result - 1) <= 0) return 1;
    double cpu = 0, wall = 0;
    std::sscanf(result, "%lf %lf", &cpu, &wall);
    std::printf(
        "idle in %s: %.3f s of processor time in %.1f s = %.3f %% of one core (goal < 1 %%)\n",
        wait, cpu, wall, 100.0 * cpu / wall);
  }

  // 2. Echo.
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(echoSamples));
  for (int i = 0; i < echoSamples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(2000));  // the door is asleep again
    if (i % 50 == 49) {
      if (write(sv[1], "\r", 1) != 1 || !Receive(sv[1], 2)) return 1;  // the line's end
      continue;
    }
    const auto t0 = Clock::now();
    if (write(sv[1], "a", 1) != 1 || !Receive(sv[1], 1)) {
      std::fprintf(stderr, "no echo\n");
      return 1;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf(
      "echo of a caller's byte by ReadLine: median %.0f us, 90th %.0f us, 99th %.0f us, max "
      "%.0f us over %zu bytes (goal: median < 1000 us)\n",
      us[us.size() / 2], us[us.size() * 9 / 10], us[us.size() * 99 / 100], us.back(), us.size());

  if (write(sv[1], "\rquit\r", 6) != 6) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
