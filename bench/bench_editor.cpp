// The editor at the data files' largest: 256 topics of 20 choices and
// 1,000,000 vote records in a temporary directory (or the directory given as
// the first argument). Measures the statistics export, the deletion of topic 1
// (option D) and the peak resident memory of each, every measurement in a
// child process of its own so that its peak is its own.
//
// Goals: the export under 3 s, the deletion under 2 s, memory under 64 MiB.
//
// Usage: bench_editor [--smoke] [directory]
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "bench/timing.h"
#include "editor/editing.h"
#include "editor/editor_state.h"
#include "editor/export.h"
#include "votedata/data_files.h"

namespace {

using namespace votedata;

using bench::kTopics;

// Work on the editor's state, its files open.
using EditorWork = std::function<void(editor::EditorState&)>;

// Runs `work` `runs` times, each after `prepare` and in a child with the
// editor's files opened as the editor opens them, and prints its times and
// the children's peak resident memory.
bool Report(const char* what, const std::string& dir, int runs,
            const std::function<void()>& prepare, const EditorWork& work, double goal) {
  bench::Figures times;
  double peak = 0;
  const auto child = [&] {
    editor::EditorState state;
    state.dir = dir;
    if (OpenDataFiles(state.files, dir, true) != SessionOpen::kOpened) return -1.0;
    return bench::Seconds([&] { work(state); });
  };
  if (!bench::TimedRunsInChild(what, runs, prepare, child, times, peak)) return false;
  std::printf("%-40s best %7.3f s  median %7.3f s  worst %7.3f s  (goal < %.0f s) %s\n", what,
              times.best, times.median, times.worst, goal, times.worst < goal ? "ok" : "MISSED");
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
