// A whole board under load: N door nodes (32 by default) on one door
// directory, each a build/kivor on its own pty with its own caller, voting,
// changing votes and adding their own choices as fast as their scripted
// callers can for a number of seconds (10 by default). Then every node quits
// and the files are checked: every count equals its vote records, totals
// their sum, and each caller holds at most one vote per topic.
//
// Usage: bench_load [--smoke] [--trace] [--nodes N] [--seconds S] [--votes V] [--dir BASE]
// [kivor] (defaults: 32 nodes, 10 s, 10,000 votes on 256 topics, a directory in
// /tmp, the kivor beside bench/; --smoke: 2 nodes, 1 s; --trace: node 1 runs
// under strace, which counts its durable syncs and times its holds of the
// update lock: slower for that node, so its figures are for the ratio). Prints the operations done
// per second, all nodes together and per node, and whether the files kept their rules.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_run.h"
#include "votedata/records.h"

namespace {

using bench::DoorProcess;
using Clock = std::chrono::steady_clock;

constexpr int kTopics = 256;
constexpr int kChoices = 4;

struct NodeResult {
  int votes = 0;                // stored on a topic the caller had not voted on
  int changes = 0;              // a changed vote
  int own = 0;                  // of those, an own choice added
  int refusals = 0;             // the door said no (a topic that filled up meanwhile)
  std::vector<double> storeMs;  // each store: its Enter until the menu is drawn again
  std::string failure;
};

// The own choice's number on the choice list in `list` (the text in front of
// the choice question), or 0 when the list offers none (the topic is full).
int OwnChoiceNumber(const std::string& list) {
  const std::size_t at = list.rfind(": Add your own choice");
  if (at == std::string::npos) return 0;
  std::size_t start = at;
  while (start > 0 && list[start - 1] >= '0' && list[start - 1] <= '9') --start;
  return std::atoi(list.c_str() + start);
}

// One node's caller: from the menu, "vote on one topic" on a random topic;
// yes to changing an earlier vote; a random listed choice, or now and then
// an own choice; until `stop`. The door's bar stays on the item chosen last.
void RunCaller(DoorProcess& door, int node, const std::atomic<bool>& stop, NodeResult& result) {
  std::mt19937 random(static_cast<unsigned>(node) * 7919u + 11u);
  bool barOnItem = false;
  for (int step = 0; !stop; ++step) {
    door.Send(barOnItem ? "\r" : "\x1b[B\x1b[B\x1b[B\r");
    barOnItem = true;
    if (!door.Expect("Vote on which topic?")) {
      result.failure = "no topic question";
      return;
    }
    door.Send(std::to_string(1 + random() % kTopics) + "\r");
    std::string list;  // what the door wrote in front of the choice question
    int asked = door.Expect({"Change vote?", "Select which choice?"}, 30, &list);
    const bool change = asked == 0;
    if (change) {
      door.Send("\r");  // Yes is the answer already marked
      asked = door.Expect({"Select which choice?"}, 30, &list) == 0 ? 1 : -1;
    }
    if (asked != 1) {
      result.failure = "no choice question";
      return;
    }
    const int ownNumber = OwnChoiceNumber(list);
    Clock::time_point sent;
    const int listed = ownNumber > 0 ? ownNumber - 1 : votedata::kMaxChoices;
    if (ownNumber > 0 && random() % 8 == 0) {
      door.Send(std::to_string(ownNumber) + "\r");
      if (!door.Expect("Enter your choice;")) {
        result.failure = "no own choice question";
        return;
      }
      sent = Clock::now();
      door.Send("own " + std::to_string(node) + "." + std::to_string(step) + "\r");
      ++result.own;
    } else {
      sent = Clock::now();
      door.Send(std::to_string(1 + random() % static_cast<unsigned>(listed)) + "\r");
    }
    const int after = door.Expect({"vote for everything", "press any key"});
    if (after == 0)
      result.storeMs.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    if (after == 1) {
      ++result.refusals;
      door.Send(" ");
      if (!door.Expect("vote for everything")) {
        result.failure = "no menu after a refusal";
        return;
      }
    } else if (after != 0) {
      result.failure = "no menu after the vote";
      return;
    } else if (change) {
      ++result.changes;
    } else {
      ++result.votes;
    }
  }
}

template <typename Record>
std::vector<Record> RecordsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string bytes = all.str();
  std::vector<Record> records(bytes.size() / sizeof(Record));
  std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
  return records;
}

// What breaks the rules of the files; empty when they hold.
std::string Broken(const std::string& dir, std::size_t* voteCount) {
  const auto topics = RecordsOf<votedata::TopicRecord>(dir + "KIVOR1.DAT");
  const auto votes = RecordsOf<votedata::VoteRecord>(dir + "KIVOR2.DAT");
  *voteCount = votes.size();
  std::ostringstream broken;
  if (std::filesystem::file_size(dir + "KIVOR2.DAT") % votedata::kVoteRecordSize != 0)
    broken << "a partial vote record\n";
  std::map<std::pair<int, int>, int> perChoice;
  std::map<int, int> perTopic;
  std::set<std::pair<int, std::string>> voters;
  for (const votedata::VoteRecord& v : votes) {
    if (v.topicIndex >= topics.size()) broken << "a vote on a missing topic\n";
    ++perChoice[{v.topicIndex, v.choiceNumber}];
    ++perTopic[v.topicIndex];
    if (!voters.insert({v.topicIndex, v.voterName.Str()}).second)
      broken << v.voterName.Str() << " holds two votes on topic " << v.topicIndex + 1 << "\n";
  }
  for (std::size_t t = 0; t < topics.size(); ++t) {
    const votedata::TopicRecord& r = topics[t];
    int sum = 0;
    for (int c = 1; c <= votedata::kMaxChoices; ++c) {
      const int count = r.votes[static_cast<std::size_t>(c - 1)];
      sum += count;
      if (count != perChoice[{static_cast<int>(t), c}])
        broken << "topic " << t + 1 << " choice " << c << " counts " << count << ", records "
               << perChoice[{static_cast<int>(t), c}] << "\n";
    }
    if (r.totalVotes != sum || r.totalVotes != perTopic[static_cast<int>(t)])
      broken << "topic " << t + 1 << " total " << r.totalVotes << ", records "
             << perTopic[static_cast<int>(t)] << "\n";
  }
  return broken.str();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t at =
      std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

// What strace saw of one node: its durable syncs, and how long it held the
// update lock each time it wrote under it.
struct Trace {
  int syncs = 0;
  std::vector<double> holdMs;
};

// Reads the output of `strace -tt -T -e trace=fcntl,fdatasync,fsync,pwrite64`.
Trace ReadTrace(const std::string& path) {
  Trace t;
  std::ifstream in(path);
  std::string line;
  const std::string updateLock = "l_start=" + std::to_string(0x7FFFFFFF01LL) + ",";
  double lockedAt = -1;
  bool wrote = false;
  auto seconds = [](const std::string& l, std::size_t from) {
    int h = 0, m = 0;
    double s = 0;
    std::sscanf(l.c_str() + from, "%d:%d:%lf", &h, &m, &s);
    return h * 3600.0 + m * 60.0 + s;
  };
  while (std::getline(in, line)) {
    // With -f and -o each line begins with the pid, then the time HH:MM:SS.micro.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon < 2) continue;
    const std::size_t at = colon - 2;
    if (line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos) {
      if (line.find("resumed>") == std::string::npos) ++t.syncs;
      continue;
    }
    if (line.find("pwrite64(") != std::string::npos) {
      wrote = true;
      continue;
    }
    if (line.find(updateLock) == std::string::npos || line.find(") = 0") == std::string::npos)
      continue;
    const double start = seconds(line, at);
    const std::size_t lt = line.rfind('<');
    const double took = lt == std::string::npos ? 0 : std::atof(line.c_str() + lt + 1);
    if (line.find("F_UNLCK") != std::string::npos) {
      if (lockedAt >= 0 && wrote) t.holdMs.push_back((start - lockedAt) * 1000);
      lockedAt = -1;
    } else if (line.find("F_WRLCK") != std::string::npos) {
      lockedAt = start + took;
      wrote = false;
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 32, seconds = 10, voteCount = 10'000;
  bool trace = false;  // strace node 1: its syncs and its hold times of the update lock
  std::string base = "/tmp";
  std::string program = bench::DefaultProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool value = i + 1 < argc;
    if (arg == "--smoke") {
      nodes = 2;
      seconds = 1;
    } else if (arg == "--nodes" && value) {
      nodes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && value) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--votes" && value) {
      voteCount = std::max(kTopics, std::atoi(argv[++i]));
    } else if (arg == "--trace") {
      trace = true;
    } else if (arg == "--dir" && value) {
      base = argv[++i];
    } else {
      program = arg;
    }
  }
  std::string dir = base + "/kivor-bench-load-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  dir += "/";
  bench::WriteDoorDirectory(dir, kTopics, kChoices, voteCount, "Load caller 0");
  std::printf("load benchmark in %s: %d nodes, %d s, %d topics, %d votes at the start, %s\n",
              dir.c_str(), nodes, seconds, kTopics, voteCount, program.c_str());

  const auto doors = bench::StartDoorsAtMenu(program, dir, nodes, "Load caller", "node");
  if (doors.empty()) return 1;

  pid_t tracer = -1;
  const std::string tracePath = dir + "trace.txt";
  if (trace) {
    tracer = fork();
    if (tracer == 0) {
      const std::string pid = std::to_string(doors[0]->Pid());
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execlp("strace", "strace", "-f", "-tt", "-T", "-e", "trace=fcntl,fdatasync,fsync,pwrite64",
             "-o", tracePath.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // attached by then
  }

  std::atomic<bool> stop{false};
  std::vector<NodeResult> results(static_cast<std::size_t>(nodes));
  std::vector<std::thread> callers;
  const auto start = Clock::now();
  for (int n = 0; n < nodes; ++n)
    callers.emplace_back(RunCaller, std::ref(*doors[static_cast<std::size_t>(n)]), n,
                         std::cref(stop), std::ref(results[static_cast<std::size_t>(n)]));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& t : callers) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (tracer > 0) {
    kill(tracer, SIGINT);
    waitpid(tracer, nullptr, 0);
  }

  int failed = 0;
  for (int n = 0; n < nodes; ++n) {
    DoorProcess& door = *doors[static_cast<std::size_t>(n)];
    const NodeResult& r = results[static_cast<std::size_t>(n)];
    if (!r.failure.empty()) {
      ++failed;
      const std::string& tail = door.Unread();
      std::fprintf(stderr, "node %d: %s; last output: %s\n", n, r.failure.c_str(),
                   tail.substr(tail.size() > 300 ? tail.size() - 300 : 0).c_str());
      kill(door.Pid(), SIGTERM);
    }
    if (door.Finish() != 0 && r.failure.empty()) ++failed;
  }

  NodeResult sum;
  int slowest = -1, fastest = 0;
  for (const NodeResult& r : results) {
    sum.votes += r.votes;
    sum.changes += r.changes;
    sum.own += r.own;
    sum.refusals += r.refusals;
    const int done = r.votes + r.changes;
    fastest = std::max(fastest, done);
    slowest = slowest < 0 ? done : std::min(slowest, done);
  }
  const int operations = sum.votes + sum.changes;
  std::vector<double> storeMs;
  for (const NodeResult& r : results)
    storeMs.insert(storeMs.end(), r.storeMs.begin(), r.storeMs.end());
  std::size_t voteRecords = 0;
  const std::string broken = Broken(dir, &voteRecords);
  std::printf(
      "  operations: %d in %.1f s = %.0f a second (%.1f a second per node, slowest node %d, "
      "fastest %d)\n",
      operations, elapsed, operations / elapsed, operations / elapsed / nodes, slowest, fastest);
  std::printf("  new votes %d (%.0f a second), changed votes %d, own choices %d, refused %d\n",
              sum.votes, sum.votes / elapsed, sum.changes, sum.own, sum.refusals);
  std::printf("  store (Enter to menu): median %.2f ms, p99 %.2f ms (%zu stores)\n",
              Percentile(storeMs, 0.5), Percentile(storeMs, 0.99), storeMs.size());
  if (trace) {
    const Trace t = ReadTrace(tracePath);
    const int stores = results[0].votes + results[0].changes;
    std::printf("  node 1 under strace: %d stores, %d syncs = %.2f syncs a store\n", stores,
                t.syncs, stores > 0 ? static_cast<double>(t.syncs) / stores : 0.0);
    std::printf("  update lock held per change: median %.3f ms, p99 %.3f ms (%zu holds)\n",
                Percentile(t.holdMs, 0.5), Percentile(t.holdMs, 0.99), t.holdMs.size());
  }
  std::printf("  vote records: %d at the start, %zu at the end (%+lld)\n", voteCount, voteRecords,
              static_cast<long long>(voteRecords) - voteCount);
  std::printf("  files: %s\n", broken.empty() ? "every count equals its votes, one vote per "
                                                "caller and topic"
                                              : "BROKEN");
  if (!broken.empty()) std::printf("%s", broken.substr(0, 2000).c_str());
  const bool newVotesAllThere =
      static_cast<long long>(voteRecords) - voteCount == static_cast<long long>(sum.votes);
  if (!newVotesAllThere) std::printf("  MISMATCH: new votes told to callers %d\n", sum.votes);
  if (failed > 0) std::printf("  %d nodes failed\n", failed);
  std::filesystem::remove_all(dir);
  return broken.empty() && newVotesAllThere && failed == 0 ? 0 : 1;
}
