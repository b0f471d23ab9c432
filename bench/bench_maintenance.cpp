// kivored's command-line check and repair at the data files' largest: 256
// topics of 20 choices and 1,000,000 vote records in a temporary directory (or
// the directory given as the first argument), on a warm cache. Each run is a
// child process of its own, so that its peak resident memory is its own:
//  - the check of sound files, and of files with damage near the start;
//  - the repair of sound files (it reads everything and writes nothing), and
//    of files with damage near the start: a caller's second vote on a topic at
//    vote record 256 and a wrong count, so that nearly all of both files go
//    through the journal and back.
//
// Goals: each under 0.5 s, memory under 64 MiB.
//
// Usage: bench_maintenance [--smoke] [directory]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "bench/timing.h"
#include "editor/maintenance_check.h"
#include "editor/maintenance_repair.h"
#include "votedata/maintenance_open.h"

namespace {

using namespace votedata;

constexpr double kGoalSeconds = 0.5;

using Job = std::function<long(const DataFiles&, std::FILE*)>;

// Runs `job` `runs` times, each after `prepare` and in a child on files
// opened as the job opens them, and prints its times (from the opening on)
// and the children's peak resident memory.
bool Report(const char* what, const std::string& dir, int runs,
            const std::function<void()>& prepare, bool repair, const Job& job) {
  bench::Figures times;
  double peak = 0;
  const auto child = [&] {
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const auto start = std::chrono::steady_clock::now();
    DataFiles files;
    const JobOpen opened =
        repair ? OpenForRepair(files, dir, nullptr) : OpenForReading(files, dir, nullptr);
    if (opened != JobOpen::kOpened) return -1.0;
    ReadLock still(files);
    if (!repair && !still.TryTake()) return -1.0;
    job(files, quiet);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // The files just written are in the cache, as after a day of callers.
  if (!bench::TimedRunsInChild(what, runs, prepare, child, times, peak)) return false;
  std::printf("%-44s best %6.3f s  median %6.3f s  worst %6.3f s  (goal < %.1f s) %s\n", what,
              times.best, times.median, times.worst, kGoalSeconds,
              times.median < kGoalSeconds ? "ok" : "MISSED");
  std::printf("%-44s peak memory %.1f MiB (goal < 64 MiB) %s\n", "", peak,
              peak < 64 ? "ok" : "MISSED");
  return true;
}

// The sound files with a second vote of caller 0 on topic 1 at record 256,
// and a wrong count of topic 1.
void WriteDamagedFiles(const std::string& dir, int voteCount) {
  bench::WriteBenchmarkFiles(dir, 0, voteCount);
  RecordFile votes(kVoteRecordSize, kVoteFileName);
  votes.Open(dir + kVoteFileName, false);
  VoteRecord vote;
  votes.Read(256, &vote);
  vote.voterName.Assign("Caller number 0");
  votes.Put(256, &vote);
  RecordFile topics(kTopicRecordSize, kTopicFileName);
  topics.Open(dir + kTopicFileName, false);
  TopicRecord topic;
  topics.Read(0, &topic);
  ++topic.votes[4];
  topics.Put(0, &topic);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bool own = options.args.empty();
  const std::string dir = bench::BenchmarkDirectory(options.args);
  if (dir.empty()) return 1;
  const int voteCount = options.Pick(bench::kVotes, 2 * bench::kTopics);
  const int runs = options.Pick(5, 1);
  std::printf("maintenance benchmark in %s: %d topics of %d choices, %d vote records\n",
              dir.c_str(), bench::kTopics, kMaxChoices, voteCount);
  const Job check = [&](const DataFiles& files, std::FILE* out) {
    return editor::CheckDataFiles(files, dir, out);
  };
  const Job repair = [&](const DataFiles& files, std::FILE* out) {
    return editor::RepairDataFiles(files, dir, out);
  };
  bool ok = true;
  bench::WriteBenchmarkFiles(dir, 0, voteCount);
  ok = ok && Report(
                 "/CHECK, sound files", dir, runs, [] {}, false, check);
  ok = ok && Report(
                 "/REPAIR, sound files (nothing to write)", dir, runs, [] {}, true, repair);
  WriteDamagedFiles(dir, voteCount);
  ok = ok && Report(
                 "/CHECK, damage at vote record 256", dir, runs, [] {}, false, check);
  ok = ok && Report(
                 "/REPAIR, damage at vote record 256", dir, runs,
                 [&] { WriteDamagedFiles(dir, voteCount); }, true, repair);
  if (own) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
