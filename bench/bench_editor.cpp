// The editor at the data files' largest: 256 topics of 20 choices and
// 1,000,000 vote records in a temporary directory (or the directory given as
// the first argument). Measures the statistics export, the deletion of topic 1
// (option D) and the peak resident memory of each, every measurement in a
// child process of its own so that its peak is its own.
//
// Goals: the export under 3 s, the deletion under 2 s, memory under 64 MiB.
//
// Usage: bench_editor [--smoke] [directory]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "editor/editing.h"
#include "editor/editor_state.h"
#include "editor/export.h"
#include "votedata/data_files.h"

namespace {

using namespace votedata;

using bench::kTopics;

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Work on the editor's state, its files open.
using EditorWork = std::function<void(editor::EditorState&)>;

// Runs `work` in a child with the editor's files opened as the editor opens
// them; returns its time and the child's peak resident memory in MiB.
bool InChild(const std::string& dir, const EditorWork& work, double& seconds, double& peakMiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    editor::EditorState state;
    state.dir = dir;
    double t = -1;
    if (OpenDataFiles(state.files, dir, true) == SessionOpen::kOpened)
      t = Seconds([&] { work(state); });
    ssize_t n = write(fds[1], &t, sizeof t);
    _exit(n == sizeof t ? 0 : 1);
  }
  close(fds[1]);
  double t = -1;
  ssize_t n = read(fds[0], &t, sizeof t);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  seconds = t;
  peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return n == sizeof t && t >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Report(const char* what, const std::string& dir, int runs,
            const std::function<void()>& prepare, const EditorWork& work, double goal) {
  std::vector<double> times;
  double peak = 0;
  for (int run = 0; run < runs; ++run) {
    prepare();
    double seconds = 0, mib = 0;
    if (!InChild(dir, work, seconds, mib)) {
      std::fprintf(stderr, "%s: the run failed\n", what);
      return false;
    }
    times.push_back(seconds);
    peak = std::max(peak, mib);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-40s best %7.3f s  median %7.3f s  worst %7.3f s  (goal < %.0f s) %s\n", what,
              times.front(), times[times.size() / 2], times.back(), goal,
              times.back() < goal ? "ok" : "MISSED");
  std::printf("%-40s peak memory %.1f MiB (goal < 64 MiB) %s\n", "", peak,
              peak < 64 ? "ok" : "MISSED");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bool own = options.args.empty();
  const std::string dir = bench::BenchmarkDirectory(options.args);
  if (dir.empty()) return 1;
  const int votes = options.Pick(bench::kVotes, 2 * kTopics);
  const int runs = options.Pick(3, 1);
  std::printf("editor benchmark in %s: %d topics of %d choices, %d vote records\n", dir.c_str(),
              kTopics, kMaxChoices, votes);
  const std::string text = dir + "KIVOR.TXT";
  auto exportStats = [&](editor::EditorState& state) {
    editor::WriteStatistics(state.files, text);
  };
  auto deleteFirst = [](editor::EditorState& state) {
    state.currentIndex = 0;
    editor::DeleteCurrentTopic(state);
  };
  bool ok = true;

  bench::WriteBenchmarkFiles(dir, 0, votes);
  ok = ok && Report(
                 "export, names of 16 to 18 characters", dir, runs, [] {}, exportStats, 3);
  std::printf("%-40s KIVOR.TXT %lld bytes\n", "",
              static_cast<long long>(std::filesystem::file_size(text)));
  bench::WriteBenchmarkFiles(dir, 36, votes);
  ok = ok && Report(
                 "export, names of 36 characters", dir, runs, [] {}, exportStats, 3);
  std::printf("%-40s KIVOR.TXT %lld bytes\n", "",
              static_cast<long long>(std::filesystem::file_size(text)));
  ok = ok && Report(
                 "deletion of topic 1 (option D)", dir, runs,
                 [&] { bench::WriteBenchmarkFiles(dir, 0, votes); }, deleteFirst, 2);

  if (own) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
