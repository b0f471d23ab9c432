// Idle doors: what a door costs while its caller does nothing at the menu.
//  - One door: its wake-ups (voluntary context switches, from
//    /proc/<pid>/status) and, when strace is there, its system calls
//    (strace -c attached for the same time), per minute.
//  - N doors (64 by default) at the menu together: the processor time of all
//    of them over the time (from /proc/<pid>/schedstat, or utime plus stime
//    of /proc/<pid>/stat), as a share of one core.
// The doors run as remote sessions on ptys, the way a BBS starts them, each
// with its own caller and 60 minutes left.
//
// Usage: bench_idle [--smoke] [--nodes N] [--seconds S] [kivor]
// (defaults: 64 nodes, 60 s, the kivor beside bench/; --smoke: 2 nodes, 1 s). The wake-ups and the
// processor time are measured first, with nothing attached; the system calls
// then, for another S seconds (strace makes every call a stop of its own).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_run.h"

namespace {

// The system calls of `pid` over `seconds`, counted by strace attached to it
// (all its threads); -1 when strace cannot be run.
long SystemCalls(pid_t pid, int seconds) {
  const std::string command = "timeout -s INT " + std::to_string(seconds) + " strace -f -c -p " +
                              std::to_string(pid) + " 2>&1 >/dev/null";
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return -1;
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  long total = 0;  // strace prints no table for a process that made no call
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    // "100.00    0.000123           4        31           total"
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (!words.empty() && words.back() == "total" && words.size() >= 4)
      total = std::atol(words[3].c_str());
  }
  pclose(out);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 64, seconds = 60;
  std::string program = bench::DefaultProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      nodes = 2;
      seconds = 1;
    } else if (arg == "--nodes" && i + 1 < argc) {
      nodes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      program = arg;
    }
  }
  std::string dir = "/tmp/kivor-bench-idle-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  dir += "/";
  bench::WriteDoorDirectory(dir, 16, 4, 1000, "Idle caller 0");
  std::printf("idle benchmark in %s: %d doors at the menu, %d s, %s\n", dir.c_str(), nodes, seconds,
              program.c_str());

  const auto doors = bench::StartDoorsAtMenu(program, dir, nodes, "Idle caller", "door");
  if (doors.empty()) return 1;
  // Let the start-up settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // First the wake-ups and the processor time, with nothing attached; then
  // the system calls of one door, with strace attached.
  const long switchesBefore = doors.front()->StatusKiB("voluntary_ctxt_switches:");
  std::vector<long long> before;
  for (const auto& d : doors) before.push_back(bench::CpuNs(d->Pid()));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long switchesAfter = doors.front()->StatusKiB("voluntary_ctxt_switches:");
  long long ns = 0;
  for (std::size_t n = 0; n < doors.size(); ++n) ns += bench::CpuNs(doors[n]->Pid()) - before[n];
  const long calls = SystemCalls(doors.front()->Pid(), seconds);
  const long rss = doors.front()->StatusKiB("VmRSS:");
  const long hwm = doors.front()->StatusKiB("VmHWM:");

  int failed = 0;
  for (const auto& d : doors) failed += d->Finish() != 0;
  std::filesystem::remove_all(dir);

  const double perMinute = 60.0 / seconds;
  std::printf("  one door: %.1f wake-ups a minute (voluntary context switches)\n",
              static_cast<double>(switchesAfter - switchesBefore) * perMinute);
  if (calls >= 0) {
    std::printf("  one door: %.1f system calls a minute (strace -c)\n",
                static_cast<double>(calls) * perMinute);
  } else {
    std::printf("  one door: system calls not counted (no strace)\n");
  }
  const double core = 100.0 * static_cast<double>(ns) / (1e9 * seconds);
  std::printf(
      "  %d doors together: %.4f %% of one core (processor time over %d s; goal < 0.1 %%)\n", nodes,
      core, seconds);
  std::printf("  door resident memory: %.1f MiB (peak %.1f MiB)\n",
              static_cast<double>(rss) / 1024.0, static_cast<double>(hwm) / 1024.0);
  if (failed > 0) std::printf("  %d doors did not end with exit code 0\n", failed);
  return failed == 0 ? 0 : 1;
}
