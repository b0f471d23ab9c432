// The vote data files at their largest: 256 topics of 20 choices and 1,000,000
// vote records in a temporary directory (or the directory given as the first
// argument). Measures the vote scans, storing a vote, deleting the first
// topic, and the process's peak resident memory.
//
// A session looks at the whole vote file once; later looks and votes read
// only what was appended since. So the scans are timed as a session's first
// look (a new DataFiles each run) and as its later ones. The votes are timed
// with the syncs of the update journal skipped (a file system whose sync does
// nothing) and, apart, with them, for the syncs' share.
//
// Goals: a first look well under 0.1 s, a later look and a StoreVote without
// syncs under 0.2 ms, DeleteTopic of topic record 0 under 2 s, peak memory
// under 64 MiB.
//
// Usage: bench_votedata [--smoke] [directory]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "bench/timing.h"
#include "tests/support/system_file_calls.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"

namespace {

using namespace votedata;

using bench::kTopics;

// How often each piece of work is timed: the full numbers, or once in a smoke run.
struct Runs {
  int scans = 5;
  int votes = 101;
  int deletions = 3;
};

bench::Figures Measure(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(bench::Seconds(work));
  return bench::FiguresOf(std::move(times));
}

// Seconds, with the goal checked against the median.
void Print(const char* what, const bench::Figures& f, double goal) {
  std::printf("%-48s best %9.6f s  median %9.6f s  worst %9.6f s  (goal < %g s) %s\n", what, f.best,
              f.median, f.worst, goal, f.median < goal ? "ok" : "MISSED");
}

// A door's session on the files in `dir`.
bool OpenSession(DataFiles& files, const std::string& dir, platform::FileSystem& fs) {
  files.fileSystem = &fs;
  if (OpenDataFiles(files, dir, false) == SessionOpen::kOpened) return true;
  std::fprintf(stderr, "cannot open the data files in %s\n", dir.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bool own = options.args.empty();
  const std::string dir = bench::BenchmarkDirectory(options.args);
  if (dir.empty()) return 1;
  const int votes = options.Pick(bench::kVotes, 2 * kTopics);
  const Runs runs = options.Pick(Runs{}, Runs{1, 1, 1});
  std::printf("vote data benchmark in %s: %d topics of %d choices, %d vote records\n", dir.c_str(),
              kTopics, kMaxChoices, votes);

  bench::WriteBenchmarkFiles(dir, 0, votes);
  testsupport::UnsyncedFileSystem noSync;
  std::size_t marks = 0;
  {
    DataFiles probe;
    if (!OpenSession(probe, dir, noSync)) return 1;
    std::printf("KIVOR1.DAT %lld bytes, KIVOR2.DAT %lld bytes\n",
                static_cast<long long>(probe.topics.Bytes()),
                static_cast<long long>(probe.votes.Bytes()));
  }
  auto firstLook = [&](const char* name) {
    return Measure(
        [&] {
          DataFiles session;
          if (OpenSession(session, dir, noSync)) marks += TopicsVotedBy(session, name).count();
        },
        runs.scans);
  };
  Print("first look of a session (caller on all)", firstLook("Caller number 1234"), 0.1);
  Print("first look of a session (new caller)", firstLook("Somebody new"), 0.1);

  {
    DataFiles files;
    if (!OpenSession(files, dir, noSync)) return 1;
    marks += TopicsVotedBy(files, "Somebody new").count();
    Print("TopicsVotedBy, a later look",
          Measure([&] { marks += TopicsVotedBy(files, "Somebody new").count(); }, runs.votes),
          0.0002);
    Print("FindVote, a later look (no vote)",
          Measure([&] { marks += FindVote(files, 255, "Somebody new").has_value(); }, runs.votes),
          0.0002);
    int topic = 0;
    Print("StoreVote no sync (new vote, appended)",
          Measure([&] { StoreVote(files, topic++ % kTopics, 3, "", "Somebody new"); }, runs.votes),
          0.0002);
    int flip = 0;
    Print("StoreVote no sync (changed vote, in place)",
          Measure([&] { StoreVote(files, 200, 1 + (flip++ % 2), "", "Somebody new"); }, runs.votes),
          0.0002);
    // Ten votes of other nodes' callers in between (appended, one node
    // each): the next vote reads them first.
    std::vector<DataFiles> others(10);
    for (std::size_t n = 0; n < others.size(); ++n) {
      if (!OpenSession(others[n], dir, noSync)) return 1;
      marks += TopicsVotedBy(others[n], "Other caller " + std::to_string(n)).count();
    }
    std::vector<double> afterOthers;
    for (int run = 0; run < runs.votes; ++run) {
      for (std::size_t n = 0; n < others.size(); ++n)
        StoreVote(others[n], run % kTopics, 1, "", "Other caller " + std::to_string(n));
      afterOthers.push_back(
          bench::Seconds([&] { StoreVote(files, 200, 1 + (flip++ % 2), "", "Somebody new"); }));
    }
    Print("StoreVote no sync, after 10 votes of other nodes", bench::FiguresOf(afterOthers),
          0.0002);

    DataFiles synced;
    if (!OpenSession(synced, dir, platform::SystemFileSystem())) return 1;
    Print(
        "StoreVote with its syncs (changed vote, in place)",
        Measure([&] { StoreVote(synced, 201, 1 + (flip++ % 2), "", "Somebody new"); }, runs.scans),
        0.1);
    if (marks == 0) std::printf("(no marks)\n");
  }  // the door sessions end

  std::printf("peak memory before the deletion: %.1f MiB\n", bench::PeakMiB());
  // Each deletion gets fresh files, held alone as the editor holds them.
  std::vector<double> deletions;
  std::int32_t topicsAfter = 0, votesAfter = 0;
  for (int run = 0; run < runs.deletions; ++run) {
    bench::WriteBenchmarkFiles(dir, 0, votes);
    DataFiles editor;
    if (OpenDataFiles(editor, dir, true) != SessionOpen::kOpened) return 1;
    deletions.push_back(bench::Seconds([&] { DeleteTopic(editor, dir, 0); }));
    topicsAfter = editor.topics.Count();
    votesAfter = editor.votes.Count();
  }
  Print("DeleteTopic of topic record 0", bench::FiguresOf(deletions), 2.0);
  std::printf("after: KIVOR1.DAT %d topics, KIVOR2.DAT %d votes\n", topicsAfter, votesAfter);

  double peak = bench::PeakMiB();
  std::printf("peak memory (ru_maxrss): %.1f MiB (goal < 64 MiB) %s\n", peak,
              peak < 64 ? "ok" : "MISSED");

  if (own) std::filesystem::remove_all(dir);
  return 0;
}
