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
// Usage: bench_door [--votes N] [--dir BASE] [path to kivor]
// (default: 1,000,000 votes, a directory in /tmp, the kivor beside bench/).
// A BASE on a tmpfs (/dev/shm) makes every sync free: the difference to a run
// on a disk is the share of the syncs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/string_table.h"
#include "votedata/data_files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTopics = 256;
constexpr int kChoices = 4;
constexpr int kRuns = 9;
constexpr const char* kCaller = "Bench Caller";

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// `voteCount` votes, nearly all of other callers spread over every topic; the
// bench caller has voted on every second topic, with those votes at the very
// end of the file, so every scan for the caller reads the whole file.
void WriteDoorDirectory(const std::string& dir, int voteCount) {
  std::vector<votedata::TopicRecord> topics(kTopics);
  for (int k = 0; k < kTopics; ++k) {
    votedata::TopicRecord& t = topics[static_cast<std::size_t>(k)];
    t = {};
    t.title.Assign("Benchmark topic number " + std::to_string(k + 1));
    t.author.Assign("Sysop");
    for (int c = 0; c < kChoices; ++c)
      t.choices[static_cast<std::size_t>(c)].Assign("Choice " + std::to_string(c + 1));
    t.choiceCount = kChoices;
  }
  std::string votes;
  votes.reserve(static_cast<std::size_t>(voteCount) * votedata::kVoteRecordSize);
  auto add = [&](int topic, int choice, const std::string& name) {
    votedata::VoteRecord v{};
    v.topicIndex = static_cast<std::uint8_t>(topic);
    v.choiceNumber = static_cast<std::uint8_t>(choice);
    v.voterName.Assign(name);
    votes.append(reinterpret_cast<const char*>(&v), sizeof v);
    votedata::TopicRecord& t = topics[static_cast<std::size_t>(topic)];
    ++t.votes[static_cast<std::size_t>(choice - 1)];
    ++t.totalVotes;
  };
  const int others = voteCount - kTopics / 2;
  for (int i = 0; i < others; ++i)
    add(i % kTopics, (i / kTopics) % kChoices + 1, "Voter " + std::to_string(i / kTopics));
  for (int k = 0; k < kTopics; k += 2) add(k, 1, kCaller);
  std::string topicData(reinterpret_cast<const char*>(topics.data()),
                        topics.size() * sizeof topics[0]);
  WriteFile(dir + "KIVOR1.DAT", topicData);
  WriteFile(dir + "KIVOR2.DAT", votes);

  std::string strings;
  for (int n = 1; n <= door::kStringEntries; ++n) {
    door::StringRecord r{};
    r.Assign(n == 17 ? std::string_view() : door::kDefaultStrings[static_cast<std::size_t>(n - 1)]);
    strings.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  WriteFile(dir + "strings.dat", strings);
  WriteFile(dir + "KIVOR.CFG", CrLf({"bench board", "Sysop Person", "DOOR.SYS", "38400"}));
  std::vector<std::string> doorSys(20);
  doorSys[0] = "COM1:";
  doorSys[4] = "38400";
  doorSys[9] = kCaller;
  doorSys[18] = "60";
  doorSys[19] = "GR";
  WriteFile(dir + "DOOR.SYS", CrLf(doorSys));
}

// The door on a pty, with the caller's side of it.
struct Door {
  pid_t pid = -1;
  int master = -1;
  std::string output;

  bool Start(const std::string& program, const std::string& dir) {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads until `text` has been written `count` times in all, or 30 s passed.
  bool WaitFor(const std::string& text, int count) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      int seen = 0;
      for (std::size_t at = output.find(text); at != std::string::npos;
           at = output.find(text, at + 1))
        ++seen;
      if (seen >= count) return true;
      if (Clock::now() > deadline) return false;
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      output.append(buf, static_cast<std::size_t>(n));
    }
  }
  int Count(const std::string& text) const {
    int seen = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + 1))
      ++seen;
    return seen;
  }
  // A line of /proc/<pid>/status, in KiB.
  long StatusKiB(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
  }
  int Finish() {
    Send("q");
    char buf[4096];
    while (read(master, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string DefaultProgram() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "kivor").string();
}

}  // namespace

int main(int argc, char** argv) {
  int voteCount = 1'000'000;
  std::string base = "/tmp";
  std::string program = DefaultProgram();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--votes" && i + 1 < argc) {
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
  WriteDoorDirectory(dir, voteCount);
  std::printf("door benchmark in %s: %d topics, %d vote records (%.1f MiB vote file), %s\n",
              dir.c_str(), kTopics, voteCount, voteCount * 39.0 / (1024 * 1024), program.c_str());

  Door door;
  if (!door.Start(program, dir) || !door.WaitFor("vote for everything", 1)) {
    std::fprintf(stderr, "the door did not reach its menu\n");
    return 1;
  }
  std::vector<double> listTimes, storeTimes;
  int bar = 1;
  for (int run = 0; run < kRuns; ++run) {
    // "vote on one topic": the bar to item 4, Enter; the list and its question.
    std::string keys;
    for (; bar != 4; bar = bar % 5 + 1) keys += "\x1b[B";
    int asked = door.Count("Vote on which topic?");
    auto start = Clock::now();
    door.Send(keys + "\r");
    if (!door.WaitFor("Vote on which topic?", asked + 1)) return 1;
    listTimes.push_back(Since(start));
    // A topic the caller has not voted on (odd record numbers), a listed choice.
    door.Send(std::to_string(2 * run + 2) + "\r");
    int choices = door.Count("Select which choice?");
    if (!door.WaitFor("Select which choice?", choices + 1)) return 1;
    int menus = door.Count("vote for everything");
    start = Clock::now();
    door.Send("2\r");
    if (!door.WaitFor("vote for everything", menus + 1)) return 1;
    storeTimes.push_back(Since(start));
  }
  long hwm = door.StatusKiB("VmHWM:");
  long rss = door.StatusKiB("VmRSS:");
  int code = door.Finish();

  // The same work in-process: the one pass for the marks, and one stored vote.
  votedata::DataFiles files;
  votedata::OpenDataFiles(files, dir, false);
  std::vector<double> scan, store;
  for (int run = 0; run < kRuns; ++run) {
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
  std::printf("    the later lists of the session:                  median %.4f s, max %.4f s\n",
              Median(listTimes), *std::max_element(listTimes.begin(), listTimes.end()));
  std::printf(
      "  vote stored and menu drawn again:                   median %.4f s, max %.4f s (goal < 0.1 "
      "s)\n",
      Median(storeTimes), *std::max_element(storeTimes.begin(), storeTimes.end()));
  std::printf(
      "  door peak resident memory (VmHWM):                  %.1f MiB (now %.1f MiB; goal < 16 "
      "MiB)\n",
      static_cast<double>(hwm) / 1024.0, static_cast<double>(rss) / 1024.0);
  std::printf("  in-process: one-pass scan of the caller's votes     median %.4f s\n",
              Median(scan));
  std::printf("  in-process: StoreVote (lock, tail, write, syncs) median %.4f s\n", Median(store));
  std::printf("  door exit code %d\n", code);
  return code == 0 ? 0 : 1;
}
