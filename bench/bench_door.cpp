// The door at the largest data files it meets: 256 topics and 1,000,000 vote
// records (or the number given) in a temporary directory. build/kivor runs as a
// remote session on a pty, the way a BBS starts it, and a scripted caller
// measures:
//  - the time from choosing "vote on one topic" until the marked topic list
//    and its question are on the caller's screen (goal under 0.1 s), the
//    session's first list and the later ones apart,
//  - the time from the Enter on a chosen choice until the vote is stored and
//    the menu is drawn again (goal under 0.1 s),
//  - the door's peak resident memory (VmHWM; goal under 16 MiB).
// The same work is also timed in-process (the scan of the caller's votes and
// StoreVote).
//
// Usage: bench_door [--smoke] [--votes N] [--dir BASE] [path to kivor]
// (default: 1,000,000 votes, a directory in /tmp, the kivor beside bench/;
// --smoke: a few votes and two runs).
// A BASE on a tmpfs (/dev/shm) makes every sync free: the difference to a run
// on a disk is the share of the syncs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/door_run.h"
#include "bench/timing.h"
#include "votedata/data_files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTopics = 256;
constexpr int kChoices = 4;
constexpr int kRuns = 21;
constexpr const char* kCaller = "Bench Caller";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int voteCount = 1'000'000;
  int runs = kRuns;
  std::string base = "/tmp";
  std::string program = bench::DefaultProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      voteCount = 2 * kTopics;
      runs = 2;  // the first list, and one later one
    } else if (arg == "--votes" && i + 1 < argc) {
      voteCount = std::max(kTopics, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else {
      program = arg;
    }
  }
  std::string tmpl = base + "/kivor-bench-door-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  std::string dir = tmpl + "/";
  bench::WriteDoorDirectory(dir, kTopics, kChoices, voteCount, kCaller);
  std::printf("door benchmark in %s: %d topics, %d vote records (%.1f MiB vote file), %s\n",
              dir.c_str(), kTopics, voteCount, voteCount * 39.0 / (1024 * 1024), program.c_str());

  bench::DoorProcess door;
  if (!door.Start(program, dir) || !door.Expect("vote for everything")) {
    std::fprintf(stderr, "the door did not reach its menu\n");
    return 1;
  }
  std::vector<double> listTimes, storeTimes;
  for (int run = 0; run < runs; ++run) {
    // "vote on one topic": the bar to item 4 (where it stays), Enter; the
    // list and its question.
    auto start = Clock::now();
    door.Send(run == 0 ? "\x1b[B\x1b[B\x1b[B\r" : "\r");
    if (!door.Expect("Vote on which topic?")) return 1;
    listTimes.push_back(Since(start));
    // A topic the caller has not voted on (odd record numbers), a listed choice.
    door.Send(std::to_string(2 * run + 2) + "\r");
    if (!door.Expect("Select which choice?")) return 1;
    start = Clock::now();
    door.Send("2\r");
    if (!door.Expect("vote for everything")) return 1;
    storeTimes.push_back(Since(start));
  }
  long hwm = door.StatusKiB("VmHWM:");
  long rss = door.StatusKiB("VmRSS:");
  int code = door.Finish();

  // The same work in-process: the one pass for the marks, and one stored vote.
  votedata::DataFiles files;
  votedata::OpenDataFiles(files, dir, false);
  std::vector<double> scan, store;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto voted = votedata::TopicsVotedBy(files, kCaller);
    scan.push_back(Since(start));
    if (voted.count() == 0) return 1;
    start = Clock::now();
    votedata::StoreVote(files, 2 * run + 1, 3, "", kCaller);  // a change: scan, topic, vote
    store.push_back(Since(start));
  }
  files.topics.Close();
  files.votes.Close();
  std::filesystem::remove_all(dir);

  const double firstList = listTimes.front();
  listTimes.erase(listTimes.begin());
  std::printf(
      "  marked topic list of \"vote on one topic\" on screen: first %.4f s (goal < 0.1 s)\n",
      firstList);
  const bench::Figures lists = bench::FiguresOf(listTimes);
  const bench::Figures stores = bench::FiguresOf(storeTimes);
  std::printf("    the later lists of the session:                  median %.4f s, max %.4f s\n",
              lists.median, lists.worst);
  std::printf(
      "  vote stored and menu drawn again:                   median %.4f s, max %.4f s (goal < 0.1 "
      "s)\n",
      stores.median, stores.worst);
  std::printf(
      "  door peak resident memory (VmHWM):                  %.1f MiB (now %.1f MiB; goal < 16 "
      "MiB)\n",
      static_cast<double>(hwm) / 1024.0, static_cast<double>(rss) / 1024.0);
  std::printf("  in-process: one-pass scan of the caller's votes     median %.4f s\n",
              bench::Median(scan));
  std::printf("  in-process: StoreVote (lock, tail, write, syncs) median %.4f s\n",
              bench::Median(store));
  std::printf("  door exit code %d\n", code);
  return code == 0 ? 0 : 1;
}
