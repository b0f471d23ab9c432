// The door as a BBS runs it, for the benchmarks: the files of a door
// directory (large data files among them), and build/kivor started as a
// remote session on a pty with a scripted caller on the other side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_data.h"
#include "door/string_table.h"
#include "votedata/records.h"

namespace bench {

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// DOOR.SYS for `caller` on COM1, 60 minutes left; a door reads it as it starts.
inline void WriteDoorSys(const std::string& dir, const std::string& caller) {
  std::vector<std::string> doorSys(20);
  doorSys[0] = "COM1:";
  doorSys[4] = "38400";
  doorSys[9] = caller;
  doorSys[18] = "60";
  doorSys[19] = "GR";
  WriteFile(dir + "DOOR.SYS", CrLf(doorSys));
}

// KIVOR.CFG and a DOOR.SYS of every field, for Jane Caller on node 1 with 60
// minutes left, in `dir` (ending in "/"): what the door kit's own benchmarks
// start a remote session from.
inline void WriteSessionFiles(const std::string& dir) {
  WriteFile(dir + "KIVOR.CFG", CrLf({"Kivor voting booth", "Joe Sysop", "DOOR.SYS", "38400"}));
  WriteFile(dir + "DOOR.SYS",
            CrLf({"COM1:", "38400", "8",           "1",    "38400",    "Y",        "Y",
                  "Y",     "Y",     "Jane Caller", "Here", "555-0100", "555-0101", "",
                  "100",   "5",     "01/01/99",    "3600", "60",       "GR"}));
}

// strings.dat in `dir` with the default texts and `titleScreen` as the title
// screen file (none: the built-in menu is drawn, without the menu file).
inline void WriteStrings(const std::string& dir, std::string_view titleScreen) {
  std::string strings;
  for (int n = 1; n <= door::kStringEntries; ++n) {
    door::StringRecord r{};
    r.Assign(n == door::EntryNumber(door::StringEntry::kTitleScreen)
                 ? titleScreen
                 : door::kDefaultStrings[static_cast<std::size_t>(n - 1)]);
    strings.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  WriteFile(dir + "strings.dat", strings);
}

// A door directory (`dir` ends in "/") with `topics` topics of `choices`
// choices and `voteCount` votes, nearly all of other callers spread over
// every topic; `caller` has voted on every second topic, with those votes at
// the very end of the file, so that a scan for the caller reads the whole
// file. strings.dat holds the default texts without the menu file, so the
// built-in menu is drawn.
inline void WriteDoorDirectory(const std::string& dir, int topicCount, int choices, int voteCount,
                               const std::string& caller) {
  std::vector<votedata::TopicRecord> topics =
      BenchmarkTopics(topicCount, choices, "Benchmark topic number");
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
  const int own = (topicCount + 1) / 2;
  for (int i = 0; i < voteCount - own; ++i)
    add(i % topicCount, (i / topicCount) % choices + 1, "Voter " + std::to_string(i / topicCount));
  for (int k = 0; k < topicCount; k += 2) add(k, 1, caller);
  WriteFile(dir + "KIVOR1.DAT", std::string(reinterpret_cast<const char*>(topics.data()),
                                            topics.size() * sizeof topics[0]));
  WriteFile(dir + "KIVOR2.DAT", votes);

  WriteStrings(dir, {});
  WriteFile(dir + "KIVOR.CFG", CrLf({"bench board", "Sysop Person", "DOOR.SYS", "38400"}));
  WriteDoorSys(dir, caller);
}

// The kivor beside the bench/ folder of the running benchmark.
inline std::string DefaultProgram() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "kivor").string();
}

// The processor time `pid` has used, in nanoseconds: from
// /proc/<pid>/schedstat, or else utime + stime of /proc/<pid>/stat (in clock
// ticks, far coarser); -1 when neither can be read.
inline long long CpuNs(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (sched >> ns) return ns;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  std::getline(in, all);
  const std::size_t close = all.rfind(')');  // the command may hold blanks
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  long long ticks = 0;
  // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n == 14 || n == 15) ticks += std::atoll(field.c_str());
  return ticks * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

// The door on a pty, and the caller's side of it. What the door writes is
// kept as text, without its escape sequences, from the last thing found on.
class DoorProcess {
 public:
  using Clock = std::chrono::steady_clock;

  DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;
  ~DoorProcess() {
    if (master_ >= 0) close(master_);
  }

  // Starts `program` in `dir` (an absolute path of the program).
  bool Start(const std::string& program, const std::string& dir) {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  pid_t Pid() const { return pid_; }

  void Send(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads until one of `texts` is in what the door wrote since the last
  // find; returns its index and forgets the text up to its end, or -1 after
  // `seconds` or when the door ended. `before`, when given, receives the
  // text in front of it.
  int Expect(std::initializer_list<std::string_view> texts, double seconds = 30,
             std::string* before = nullptr) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      std::size_t best = std::string::npos;
      int which = -1;
      int i = 0;
      for (std::string_view t : texts) {
        std::size_t at = text_.find(t);
        if (at < best) {
          best = at;
          which = i;
        }
        ++i;
      }
      if (which >= 0) {
        if (before != nullptr) *before = text_.substr(0, best);
        text_.erase(0, best + std::data(texts)[which].size());
        return which;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return -1;
      if (!ReadSome(static_cast<int>(
              std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1)))
        return -1;
    }
  }

  bool Expect(std::string_view text, double seconds = 30) { return Expect({text}, seconds) == 0; }

  // The text not yet found on (the last screenfuls), for a report.
  const std::string& Unread() const { return text_; }

  // A field of /proc/<pid>/status, in KiB; -1 when there is none.
  long StatusKiB(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
  }

  // Quits from the menu and waits for the door; its exit code, or -1.
  int Finish() {
    Send("q");
    char buf[4096];
    while (read(master_, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    close(master_);
    master_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Waits at most `ms` for output and keeps it as text.
  bool ReadSome(int ms) {
    struct pollfd p {
      master_, POLLIN, 0
    };
    int ready = poll(&p, 1, ms);
    if (ready < 0) return false;
    if (ready == 0) return true;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) Take(buf[i]);
    return true;
  }

  // Drops the escape sequences: ESC and a CSI's parameters up to its final byte.
  void Take(char c) {
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else {
          text_.push_back(c);
        }
        return;
      case State::kEscape:
        state_ = b == '[' ? State::kSequence : State::kText;
        return;
      case State::kSequence:
        if (b >= 0x40 && b <= 0x7E) state_ = State::kText;
        return;
    }
  }

  enum class State { kText, kEscape, kSequence };
  pid_t pid_ = -1;
  int master_ = -1;
  State state_ = State::kText;
  std::string text_;
};

// `count` doors on `dir`, each started with a caller of its own ("`caller`
// 0", "`caller` 1", ...: a door reads DOOR.SYS as it starts) and at its menu;
// none, with a word on stderr naming the `what` that did not get there.
inline std::vector<std::unique_ptr<DoorProcess>> StartDoorsAtMenu(const std::string& program,
                                                                  const std::string& dir, int count,
                                                                  const std::string& caller,
                                                                  const char* what) {
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int n = 0; n < count; ++n) {
    WriteDoorSys(dir, caller + " " + std::to_string(n));
    doors.push_back(std::make_unique<DoorProcess>());
    if (!doors.back()->Start(program, dir) || !doors.back()->Expect("vote for everything")) {
      std::fprintf(stderr, "%s %d did not reach its menu\n", what, n);
      return {};
    }
  }
  return doors;
}

}  // namespace bench
