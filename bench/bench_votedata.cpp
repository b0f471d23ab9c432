// The vote data files at their largest: 256 topics of 20 choices and 1,000,000
// vote records in a temporary directory (or the directory given as the first
// argument). Measures the vote scans, storing a vote, deleting the first
// topic, and the process's peak resident memory.
//
// Goals: TopicsVotedBy well under 0.1 s, StoreVote under 0.1 s, DeleteTopic
// of topic record 0 under 2 s, peak memory under 64 MiB.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"

namespace {

using namespace votedata;

using bench::kTopics;
using bench::kVotes;
constexpr int kRuns = 5;

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeakMiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

struct Figures {
  double best = 0, median = 0, worst = 0;
};

Figures Measure(const std::function<void()>& work, int runs = kRuns) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(Seconds(work));
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.back()};
}

void Print(const char* what, const Figures& f, double goal) {
  std::printf("%-44s best %8.4f s  median %8.4f s  worst %8.4f s  (goal < %.1f s) %s\n", what,
              f.best, f.median, f.worst, goal, f.worst < goal ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const bool own = argc < 2;
  const std::string dir = bench::BenchmarkDirectory(argc, argv);
  if (dir.empty()) return 1;
  std::printf("vote data benchmark in %s: %d topics of %d choices, %d vote records\n", dir.c_str(),
              kTopics, kMaxChoices, kVotes);

  bench::WriteBenchmarkFiles(dir);
  DataFiles files;
  if (OpenDataFiles(files, dir, true) != SessionOpen::kOpened) {
    std::fprintf(stderr, "cannot open the data files in %s\n", dir.c_str());
    return 1;
  }
  std::printf(
      "KIVOR1.DAT %lld bytes, KIVOR2.DAT %lld bytes\n",
      static_cast<long long>(files.topics.Count()) * static_cast<long long>(kTopicRecordSize),
      static_cast<long long>(files.votes.Count()) * static_cast<long long>(kVoteRecordSize));

  std::size_t marks = 0;
  Print("TopicsVotedBy (one pass, caller on all)",
        Measure([&] { marks += TopicsVotedBy(files, "Caller number 1234").count(); }), 0.1);
  Print("TopicsVotedBy (one pass, new caller)",
        Measure([&] { marks += TopicsVotedBy(files, "Somebody new").count(); }), 0.1);
  Print("FindVote (no vote: the whole file)",
        Measure([&] { marks += FindVote(files, 255, "Somebody new").has_value(); }), 0.1);
  Print("FindVote (vote near the end)",
        Measure([&] { marks += FindVote(files, 200, "Caller number 3900").has_value(); }), 0.1);
  int caller = 0;
  Print("StoreVote (new vote, appended)",
        Measure([&] { StoreVote(files, 17, 3, "", "New caller " + std::to_string(caller++)); }),
        0.1);
  int flip = 0;
  Print("StoreVote (changed vote, in place)",
        Measure([&] { StoreVote(files, 200, 1 + (flip++ % 2), "", "Caller number 3900"); }), 0.1);
  if (marks == 0) std::printf("(no marks)\n");

  std::printf("peak memory before the deletion: %.1f MiB\n", PeakMiB());
  // Each deletion gets fresh files; the first one runs on files just written.
  std::vector<double> deletions;
  for (int run = 0; run < 3; ++run) {
    if (run > 0) {
      files.topics.Close();
      files.votes.Close();
      bench::WriteBenchmarkFiles(dir);
      OpenDataFiles(files, dir, true);
    }
    deletions.push_back(Seconds([&] { DeleteTopic(files, dir, 0); }));
  }
  std::sort(deletions.begin(), deletions.end());
  Print("DeleteTopic of topic record 0", {deletions.front(), deletions[1], deletions.back()}, 2.0);
  std::printf("after: KIVOR1.DAT %d topics, KIVOR2.DAT %d votes\n", files.topics.Count(),
              files.votes.Count());

  double peak = PeakMiB();
  std::printf("peak memory (ru_maxrss): %.1f MiB (goal < 64 MiB) %s\n", peak,
              peak < 64 ? "ok" : "MISSED");

  files.topics.Close();
  files.votes.Close();
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
