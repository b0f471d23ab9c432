// Timing and memory figures for the benchmarks: the seconds a piece of work
// takes, the best, median and worst of several runs, and the peak resident
// memory of this process or of a child process that ran the work alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace bench {

inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double best = 0, median = 0, worst = 0;
};

// Of `values` in any order; all 0 when there is none.
inline Figures FiguresOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

inline double Median(std::vector<double> values) {
  return FiguresOf(std::move(values)).median;
}

// This process's peak resident memory so far, in MiB.
inline double PeakMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Runs `child` in a child process of its own, so that its peak resident
// memory is its own. `child` times its work itself and returns the seconds,
// or a negative number when the work could not be done. False when the run
// failed; else its seconds and the child's peak in MiB.
inline bool TimedInChild(const std::function<double()>& child, double& seconds, double& peakMiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    const double t = child();
    const ssize_t n = write(fds[1], &t, sizeof t);
    _exit(n == sizeof t ? 0 : 1);
  }
  close(fds[1]);
  double t = -1;
  const ssize_t n = read(fds[0], &t, sizeof t);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  seconds = t;
  peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return n == sizeof t && t >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `runs` runs of `child` by TimedInChild, each after `prepare`: their times,
// and the highest peak in `peakMiB`. False, with a word about `what` on
// stderr, when a run failed.
inline bool TimedRunsInChild(const char* what, int runs, const std::function<void()>& prepare,
                             const std::function<double()>& child, Figures& times,
                             double& peakMiB) {
  std::vector<double> seconds;
  peakMiB = 0;
  for (int run = 0; run < runs; ++run) {
    prepare();
    double t = 0, mib = 0;
    if (!TimedInChild(child, t, mib)) {
      std::fprintf(stderr, "%s: the run failed\n", what);
      return false;
    }
    seconds.push_back(t);
    peakMiB = std::max(peakMiB, mib);
  }
  times = FiguresOf(std::move(seconds));
  return true;
}

}  // namespace bench
