// The sysop's topic changes while doors vote: 32 door processes store votes
// as fast as they can (each a new vote, with the update journal's syncs), once
// alone and once while another process changes a topic's rules and title
// every 10 ms (each change under the update lock, as kivored's /CLOSE and
// /TITLE make them). Measures the doors' store latency, median and 99th
// percentile, both ways.
//
// Goal: the median and the 99th percentile with the changes within 1.2 x of
// those without.
//
// Usage: bench_rules [--smoke] [directory]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "bench/bench_options.h"
#include "bench/timing.h"
#include "votedata/data_files.h"
#include "votedata/topic_change.h"

namespace {

using namespace votedata;

struct Latencies {
  double median = 0, p99 = 0;
  std::size_t count = 0;
};

// One door: `votes` new votes on topics 0-199, each store timed; the seconds
// go to the file `out`.
int Door(const std::string& dir, int node, int votes, const std::string& out) {
  DataFiles files;
  if (OpenDataFiles(files, dir, false) != SessionOpen::kOpened) return 3;
  std::vector<double> times;
  for (int v = 0; v < votes; ++v) {
    const std::string name = "Node " + std::to_string(node) + " caller " + std::to_string(v);
    times.push_back(bench::Seconds([&] { StoreVote(files, v % 200, 1, "", name); }));
  }
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(times.data()),
             static_cast<std::streamsize>(times.size() * sizeof(double)));
  return file.good() ? 0 : 4;
}

// The sysop: topic record 255 (which the doors leave alone) closed and opened,
// and its title changed, one change every 10 ms until `stop` exists.
int Sysop(const std::string& dir, const std::string& stop, long* changes) {
  DataFiles files;
  if (OpenDataFiles(files, dir, false) != SessionOpen::kOpened) return 3;
  for (long n = 0; access(stop.c_str(), F_OK) != 0; ++n) {
    ApplyTopicChange(files, 255, [n](TopicRecord& t, TopicRules& r) {
      if (n % 2 == 0)
        r.closed = !r.closed;
      else
        t.title.Assign("Changed " + std::to_string(n));
      return true;
    });
    ++*changes;
    usleep(10000);
  }
  return 0;
}

bool Run(const std::string& dir, int doors, int votes, bool withChanges, Latencies& result,
         long& changes) {
  bench::WriteBenchmarkFiles(dir, 0, 2 * bench::kTopics);
  const std::string stop = dir + "stop";
  std::filesystem::remove(stop);
  const std::string counted = dir + "changes";
  pid_t sysop = -1;
  if (withChanges) {
    sysop = fork();
    if (sysop == 0) {
      long n = 0;
      const int code = Sysop(dir, stop, &n);
      std::ofstream(counted) << n;
      _exit(code);
    }
  }
  std::vector<pid_t> pids;
  for (int node = 0; node < doors; ++node) {
    const pid_t pid = fork();
    if (pid == 0) _exit(Door(dir, node, votes, dir + "times." + std::to_string(node)));
    pids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (sysop > 0) {
    std::ofstream(stop) << "";
    int status = 0;
    waitpid(sysop, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream(counted) >> changes;
  }
  std::vector<double> all;
  for (int node = 0; node < doors; ++node) {
    std::ifstream file(dir + "times." + std::to_string(node), std::ios::binary);
    std::vector<double> times(static_cast<std::size_t>(votes));
    file.read(reinterpret_cast<char*>(times.data()),
              static_cast<std::streamsize>(times.size() * sizeof(double)));
    ok = ok && file.good();
    all.insert(all.end(), times.begin(), times.end());
  }
  std::sort(all.begin(), all.end());
  if (all.empty()) return false;
  result.count = all.size();
  result.median = all[all.size() / 2];
  result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const bool own = options.args.empty();
  const std::string dir = bench::BenchmarkDirectory(options.args);
  if (dir.empty()) return 1;
  const int doors = options.Pick(32, 4);
  const int votes = options.Pick(150, 5);
  std::printf("topic changes while %d doors vote (%d new votes each) in %s\n", doors, votes,
              dir.c_str());
  Latencies alone, changing;
  long changes = 0, none = 0;
  if (!Run(dir, doors, votes, false, alone, none) ||
      !Run(dir, doors, votes, true, changing, changes))
    return 1;
  std::printf("store latency, no changes:     median %8.3f ms  p99 %8.3f ms  (%zu stores)\n",
              alone.median * 1000, alone.p99 * 1000, alone.count);
  std::printf("store latency, with %5ld changes: median %8.3f ms  p99 %8.3f ms  (%zu stores)\n",
              changes, changing.median * 1000, changing.p99 * 1000, changing.count);
  const double medianRatio = changing.median / alone.median, p99Ratio = changing.p99 / alone.p99;
  std::printf("ratio: median %.2f x, p99 %.2f x (goal <= 1.2 x) %s\n", medianRatio, p99Ratio,
              medianRatio <= 1.2 && p99Ratio <= 1.2 ? "ok" : "MISSED");
  if (own) std::filesystem::remove_all(dir);
  return 0;
}
