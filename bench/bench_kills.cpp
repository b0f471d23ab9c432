// The kill run: many door nodes on one door directory, driven the way callers
// drive them (each node on a pty of its own, keys typed, the screen read), with
// random SIGKILLs of busy nodes right after the Enter that stores a vote or a
// topic, and each killed node started again at once.
//
//   bench_kills --kivor build/kivor [--nodes 16] [--rounds 400] [--kill 0.25]
//              [--kill-any | --kill-others [--victims 1]] [--own 0.33] [--key-at-a-time]
//              [--no-ctty] [--stall-ms 5000]
//              [--seed 1] [--keep DIR] [--dir BASE]
//   bench_kills --smoke   (3 nodes, 12 rounds, kills of any node, half the votes
//                          own choices typed a key at a time; the kivor beside bench/)
//
// A round is one operation of one node: a vote (on a listed choice, or an own
// choice) or a new topic. With --kill P, a round is followed by a kill of its
// node (with --kill-any: of any node, whatever it is doing; with --kill-others:
// of --victims other nodes at once) with probability P, 0 to 3 ms after its
// storing Enter.
// --own is the share of votes that are own choices where the topic offers one
// (a third by default): with --own 1 --kill-others the survivors type their own
// choices while the nodes around them are killed in the middle of their stores;
// --key-at-a-time types each own choice as a caller does, a key after the
// last one's echo (otherwise it is typed in one go); --no-ctty gives each node
// its pty without making it the node's controlling terminal.
//
// It reports the rounds done, the kills, the stores' latency (from the storing
// Enter to the menu drawn again) as percentiles, the longest time the run was
// away from the nodes' output (a node whose output is not read waits for room
// in its pty, reading what is typed meanwhile: from outside, a stall) and the
// longest wait for a killed node to go, and every stall: a node that wrote
// nothing for --stall-ms after a key was typed to it, with the step it was in,
// whether it had read the typed keys from its terminal, where it sleeps (the
// kernel's wait channel) and the last text on its line; a stalled node is left
// as it is, for a debugger, until it answers or the run ends. At the end it
// checks the data files: every count matches the vote records, no caller holds
// two votes on a topic, no record is torn. Exit code 0 when there was no stall
// and the files are sound, 1 otherwise, 2 for a bad command line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

#include "bench/door_run.h"
#include "votedata/records.h"

namespace {

std::int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Options {
  std::string kivor;
  int nodes = 16;
  int rounds = 400;
  double kill = 0.25;
  int stallMs = 5000;
  unsigned seed = 1;
  std::string keep;
  std::string base = "/tmp";  // where the directory is made (/dev/shm: tmpfs)
  int topics = 6;
  bool killAny = false;
  bool killOthers = false;
  int victims = 1;  // killed at once with --kill-others
  bool keyAtATime = false;
  bool noControllingTerminal = false;
  double own = 1.0 / 3.0;
};

// What the node is waiting for, as the next key to type depends on it.
enum class Step {
  kStarting,     // started: the menu comes
  kMenu,         // the menu is drawn: an operation is chosen
  kTopicNumber,  // "Vote on which topic?"
  kChoice,       // "Select which choice?" (after "Change vote?" when asked)
  kOwnChoice,    // "Enter your choice;"
  kOwnTyping,    // the own choice typed a key at a time, each after the last one's echo
  kTitle,        // "Enter topic to vote on;"
  kChoices,      // "Enter choices": two are typed, then an empty line
  kStored,       // the storing Enter went: the menu (or a refusal) comes
  kRefused,      // "press any key" after a refusal
};

const char* StepName(Step s) {
  switch (s) {
    case Step::kStarting:
      return "starting";
    case Step::kMenu:
      return "menu";
    case Step::kTopicNumber:
      return "topic number";
    case Step::kChoice:
      return "choice";
    case Step::kOwnChoice:
      return "own choice";
    case Step::kOwnTyping:
      return "own choice typing";
    case Step::kTitle:
      return "title";
    case Step::kChoices:
      return "choices";
    case Step::kStored:
      return "stored";
    case Step::kRefused:
      return "refused";
  }
  return "?";
}

struct Node {
  int number = 0;
  pid_t pid = -1;
  int master = -1;
  Step step = Step::kStarting;
  std::string seen;  // text since the last key, escape sequences taken out
  bool inEscape = false;
  int bar = 1;           // the menu item the bar stands on
  int choicesTyped = 0;  // of a new topic
  bool killAfterStore = false;
  std::string toType;  // the rest of an own choice typed a key at a time
  std::int64_t lastKeyMs = 0;
  std::int64_t lastOutputMs = 0;
  std::int64_t storedAtMs = 0;
  bool stallReported = false;
};

struct Stall {
  int node;
  std::string step;
  std::int64_t quietMs;
  bool keysRead;
  std::string wchan;
  std::string tail;
};

// The bytes typed to the node that it has not read yet, looked at on the
// terminal's own side (-1 when that cannot be seen).
int UnreadInput(int master) {
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return -1;
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return -1;
  int unread = -1;
  if (ioctl(slave, FIONREAD, &unread) != 0) unread = -1;
  close(slave);
  return unread;
}

// What the kernel says the process sleeps in.
std::string WaitChannel(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string w;
  std::getline(in, w);
  return w.empty() ? "?" : w;
}

class LoadRun {
 public:
  explicit LoadRun(const Options& o) : o_(o), random_(o.seed) {}

  int Run() {
    if (!MakeDirectory()) return 1;
    nodes_.resize(static_cast<std::size_t>(o_.nodes));
    for (int i = 0; i < o_.nodes; ++i) {
      nodes_[static_cast<std::size_t>(i)].number = i + 1;
      Start(nodes_[static_cast<std::size_t>(i)]);
    }
    const std::int64_t began = NowMs();
    while (rounds_ < o_.rounds) {
      PollOnce();
      WatchStalls();
    }
    const std::int64_t took = NowMs() - began;
    for (Node& n : nodes_) Stop(n);
    return Report(took);
  }

 private:
  bool MakeDirectory() {
    std::string tmpl = o_.base + "/kivor-load-XXXXXX";
    if (!o_.keep.empty()) {
      dir_ = o_.keep;
      mkdir(dir_.c_str(), 0755);
    } else if (mkdtemp(tmpl.data()) != nullptr) {
      dir_ = tmpl;
    } else {
      std::perror("mkdtemp");
      return false;
    }
    WriteFile("KIVOR.CFG", "load board\r\nSysop Person\r\nDOOR.SYS\r\n38400\r\n");
    for (int i = 1; i <= o_.nodes; ++i) {
      const std::string nodeDir = dir_ + "/node" + std::to_string(i);
      mkdir(nodeDir.c_str(), 0755);
      std::vector<std::string> lines(20);
      lines[0] = "COM1:";
      lines[1] = lines[4] = "38400";
      lines[3] = std::to_string(i);
      // Two callers share a name, so votes of one caller come from two nodes.
      lines[9] = "Caller " + std::to_string((i + 1) / 2);
      lines[10] = "Loadville";
      lines[14] = "100";
      lines[17] = "36000";
      lines[18] = "600";
      lines[19] = "GR";
      std::string text;
      for (const std::string& l : lines) text += l + "\r\n";
      WriteFile("node" + std::to_string(i) + "/DOOR.SYS", text);
    }
    // The door writes its default strings.txt, then compiles it.
    RunQuietly({});
    RunQuietly({"/STRING"});
    std::string topics;
    for (int t = 0; t < o_.topics; ++t) {
      votedata::TopicRecord r{};
      r.title.Assign("Load topic " + std::to_string(t + 1));
      r.author.Assign("Sysop Person");
      r.choices[0].Assign("yes");
      r.choices[1].Assign("no");
      r.choiceCount = 2;
      topics.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    WriteFile("KIVOR1.DAT", topics);
    WriteFile("KIVOR2.DAT", "");
    return true;
  }

  void WriteFile(const std::string& name, const std::string& data) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
  }

  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void RunQuietly(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(o_.kivor.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(o_.kivor.c_str(), argv.data());
      _exit(121);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }

  void Start(Node& n) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = -1;
    if (o_.noControllingTerminal) {
      // The pty as a caller's line that is not the door's controlling
      // terminal (a host that hands the door a pty of its own making): a
      // session of its own, with no terminal that could send it SIGHUP.
      int slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        std::perror("openpty");
        std::exit(1);
      }
      pid = fork();
      if (pid == 0) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        close(slave);
        close(master);
      } else {
        close(slave);
      }
    } else {
      pid = forkpty(&master, nullptr, nullptr, &ws);
    }
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      setenv("TERM", "xterm", 1);
      const std::string drop = "/D" + dir_ + "/node" + std::to_string(n.number) + "/";
      execl(o_.kivor.c_str(), o_.kivor.c_str(), drop.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    n.pid = pid;
    n.master = master;
    n.step = Step::kStarting;
    n.seen.clear();
    n.inEscape = false;
    n.bar = 1;
    n.lastKeyMs = n.lastOutputMs = NowMs();
    n.stallReported = false;
    ++starts_;
  }

  void Stop(Node& n) {
    if (n.pid > 0) {
      // A process killed inside a system call that does not end on a signal
      // (a sync on a busy disk) goes only when the call returns: the run
      // waits for it meanwhile, and says how long that took at the most.
      const std::int64_t killedAt = NowMs();
      kill(n.pid, SIGKILL);
      int status = 0;
      waitpid(n.pid, &status, 0);
      longestReapMs_ = std::max(longestReapMs_, NowMs() - killedAt);
    }
    if (n.master >= 0) close(n.master);
    n.pid = -1;
    n.master = -1;
  }

  void Type(Node& n, const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
      ssize_t w = write(n.master, keys.data() + done, keys.size() - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EAGAIN) {
        Drain(n);
      } else {
        break;
      }
    }
    n.seen.clear();
    n.lastKeyMs = NowMs();
    n.stallReported = false;
  }

  // Reads what the node wrote; the text goes to `seen` without its escape sequences.
  bool Drain(Node& n) {
    bool any = false;
    char buf[8192];
    for (;;) {
      ssize_t r = read(n.master, buf, sizeof buf);
      if (r <= 0) break;
      any = true;
      for (ssize_t i = 0; i < r; ++i) {
        const char c = buf[i];
        if (n.inEscape) {
          if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) n.inEscape = false;
          continue;
        }
        if (c == '\x1b') {
          n.inEscape = true;
          continue;
        }
        n.seen.push_back(c);
      }
    }
    if (any) n.lastOutputMs = NowMs();
    if (n.seen.size() > 65536) n.seen.erase(0, n.seen.size() - 32768);
    return any;
  }

  bool Seen(const Node& n, const char* text) const {
    return n.seen.find(text) != std::string::npos;
  }

  // The N of the last "(1-N): " on the screen, or 0.
  int Offered(const Node& n) const {
    std::size_t at = n.seen.rfind("Select which choice? (1-");
    if (at == std::string::npos) return 0;
    const std::size_t end = n.seen.find("): ", at);
    if (end == std::string::npos) return 0;
    return std::atoi(n.seen.c_str() + at + 24);
  }

  void Choose(Node& n, int item) {
    std::string keys;
    for (int i = n.bar; i != item; i = i % 5 + 1) keys += "\x1b[B";
    n.bar = item;
    Type(n, keys + "\r");
  }

  // New topics keep own choices on offer (each takes 18 before it is full),
  // all within the 256 topics that take votes.
  int MaxTopicsAdded() const {
    if (o_.own <= 1.0 / 3.0) return 60;
    return std::min(256 - o_.topics, std::max(60, o_.rounds / 12));
  }

  void AfterStoringEnter(Node& n) {
    n.storedAtMs = NowMs();
    n.step = Step::kStored;
    if (std::uniform_real_distribution<double>(0, 1)(random_) < o_.kill) {
      // 0 to 3 ms after the Enter: this node, or with --kill-any any node.
      usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 3000)(random_)));
      std::vector<Node*> victims;
      if (o_.killAny) {
        victims.push_back(
            &nodes_[std::uniform_int_distribution<std::size_t>(0, nodes_.size() - 1)(random_)]);
      } else if (o_.killOthers) {
        // Nodes but this one, all at once: the one that stored goes on, with
        // its menu to come.
        for (Node& other : nodes_)
          if (&other != &n) victims.push_back(&other);
        std::shuffle(victims.begin(), victims.end(), random_);
        victims.resize(std::min(victims.size(), static_cast<std::size_t>(o_.victims)));
      } else {
        victims.push_back(&n);
      }
      for (Node* victim : victims)
        if (victim->pid > 0) kill(victim->pid, SIGKILL);
      for (Node* victim : victims) {
        if (victim == &n) ++rounds_;
        Stop(*victim);
        ++kills_;
        Start(*victim);
      }
    }
  }

  void Advance(Node& n) {
    switch (n.step) {
      case Step::kStarting:
      case Step::kStored:
        if (Seen(n, "vote for everything")) {
          if (n.step == Step::kStored) {
            latencies_.push_back(NowMs() - n.storedAtMs);
            ++rounds_;
          }
          n.step = Step::kMenu;
          Advance(n);
        } else if (Seen(n, "press any key")) {
          ++refusals_;
          ++rounds_;
          n.step = Step::kRefused;
          Type(n, " ");
        }
        return;
      case Step::kRefused:
        if (Seen(n, "vote for everything")) {
          n.step = Step::kMenu;
          Advance(n);
        }
        return;
      case Step::kMenu:
        if (std::uniform_int_distribution<int>(0, 9)(random_) == 0 &&
            topicsAdded_ < MaxTopicsAdded()) {
          ++topicsAdded_;
          n.step = Step::kTitle;
          Choose(n, 1);
        } else {
          n.step = Step::kTopicNumber;
          Choose(n, 4);
        }
        return;
      case Step::kTopicNumber:
        if (Seen(n, "Vote on which topic?")) {
          std::error_code ec;
          const auto bytes = std::filesystem::file_size(dir_ + "/KIVOR1.DAT", ec);
          const int topics = ec ? 0 : static_cast<int>(bytes / sizeof(votedata::TopicRecord));
          const int t = std::uniform_int_distribution<int>(1, std::max(1, topics))(random_);
          n.step = Step::kChoice;
          Type(n, std::to_string(t) + "\r");
        }
        return;
      case Step::kChoice:
        if (Seen(n, "Change vote?")) {
          Type(n, "\r");  // yes
          return;
        }
        if (const int offered = Offered(n); offered > 0) {
          const bool ownLine = Seen(n, "Add your own choice");
          const bool own =
              ownLine && std::uniform_real_distribution<double>(0, 1)(random_) < o_.own;
          if (own) {
            n.step = Step::kOwnChoice;
            Type(n, std::to_string(offered) + "\r");
            return;
          }
          const int listed = ownLine ? offered - 1 : offered;
          const int c = std::uniform_int_distribution<int>(1, std::max(1, listed))(random_);
          Type(n, std::to_string(c) + "\r");
          AfterStoringEnter(n);
        }
        return;
      case Step::kOwnChoice:
        if (Seen(n, "Enter your choice;")) {
          ++ownTyped_;
          const std::string own = "own " + std::to_string(n.number) + "." + std::to_string(rounds_);
          if (!o_.keyAtATime) {
            Type(n, own + "\r");
            AfterStoringEnter(n);
            return;
          }
          // As a caller types: a key, its echo, the next key.
          n.step = Step::kOwnTyping;
          n.toType = own.substr(1);
          Type(n, own.substr(0, 1));
        }
        return;
      case Step::kOwnTyping:
        if (n.seen.empty()) return;  // its echo has not come yet
        if (!n.toType.empty()) {
          const std::string key = n.toType.substr(0, 1);
          n.toType.erase(0, 1);
          Type(n, key);
        } else {
          Type(n, "\r");
          AfterStoringEnter(n);
        }
        return;
      case Step::kTitle:
        if (Seen(n, "Enter topic to vote on;")) {
          n.step = Step::kChoices;
          n.choicesTyped = 0;
          Type(n, "Topic of node " + std::to_string(n.number) + " round " +
                      std::to_string(rounds_) + "\r");
        }
        return;
      case Step::kChoices:
        if (Seen(n, std::to_string(n.choicesTyped + 1).append(": ").c_str())) {
          if (n.choicesTyped < 2) {
            ++n.choicesTyped;
            Type(n, n.choicesTyped == 1 ? "yes\r" : "no\r");
          } else {
            Type(n, "\r");
            AfterStoringEnter(n);
          }
        }
        return;
    }
  }

  void PollOnce() {
    // How long the run itself was away from the nodes' output since its last
    // look (typing, kills and starts): a node whose output is not read
    // waits for room, whatever it does.
    const std::int64_t now = NowMs();
    if (lastLookMs_ > 0) longestAwayMs_ = std::max(longestAwayMs_, now - lastLookMs_);
    std::vector<struct pollfd> fds;
    for (const Node& n : nodes_) fds.push_back({n.master, POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
    lastLookMs_ = NowMs();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& n = nodes_[i];
      if (fds[i].revents == 0) continue;
      Drain(n);
      if (fds[i].revents & (POLLHUP | POLLERR)) {
        // A node that ended by itself (it should not): started again.
        ++unexpectedEnds_;
        Stop(n);
        Start(n);
        continue;
      }
      Advance(n);
    }
  }

  void WatchStalls() {
    const std::int64_t now = NowMs();
    for (Node& n : nodes_) {
      const std::int64_t quiet = now - std::max(n.lastKeyMs, n.lastOutputMs);
      if (n.lastOutputMs >= n.lastKeyMs) continue;  // it answered the last key
      if (quiet < o_.stallMs || n.stallReported) continue;
      n.stallReported = true;
      const bool keysRead = UnreadInput(n.master) == 0;
      const std::string wchan = WaitChannel(n.pid);
      std::string tail = n.seen.substr(n.seen.size() > 160 ? n.seen.size() - 160 : 0);
      for (char& c : tail)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
      stalls_.push_back({n.number, StepName(n.step), quiet, keysRead, wchan, tail});
      std::fprintf(stderr, "stall: node %d (pid %d) in %s, quiet %lld ms, keys %s, in %s: ...%s\n",
                   n.number, static_cast<int>(n.pid), StepName(n.step),
                   static_cast<long long>(quiet), keysRead ? "read" : "unread", wchan.c_str(),
                   tail.c_str());
    }
  }

  std::string CheckFiles() {
    const std::string topicBytes = ReadFile("KIVOR1.DAT");
    const std::string voteBytes = ReadFile("KIVOR2.DAT");
    std::string broken;
    if (topicBytes.size() % sizeof(votedata::TopicRecord) != 0) broken += "a torn topic record\n";
    if (voteBytes.size() % sizeof(votedata::VoteRecord) != 0) broken += "a torn vote record\n";
    std::vector<votedata::TopicRecord> topics(topicBytes.size() / sizeof(votedata::TopicRecord));
    std::memcpy(topics.data(), topicBytes.data(), topics.size() * sizeof(votedata::TopicRecord));
    std::vector<votedata::VoteRecord> votes(voteBytes.size() / sizeof(votedata::VoteRecord));
    std::memcpy(votes.data(), voteBytes.data(), votes.size() * sizeof(votedata::VoteRecord));
    std::map<std::pair<int, int>, int> perChoice;
    std::map<int, int> perTopic;
    std::set<std::pair<int, std::string>> voters;
    for (const votedata::VoteRecord& v : votes) {
      ++perChoice[{v.topicIndex, v.choiceNumber}];
      ++perTopic[v.topicIndex];
      if (!voters.insert({v.topicIndex, v.voterName.Str()}).second)
        broken += v.voterName.Str() + " holds two votes on topic " +
                  std::to_string(v.topicIndex + 1) + "\n";
    }
    for (std::size_t t = 0; t < topics.size(); ++t) {
      const votedata::TopicRecord& r = topics[t];
      for (int i = 1; i <= 20; ++i) {
        const int counted = i <= r.choiceCount ? r.votes[static_cast<std::size_t>(i - 1)] : 0;
        if (counted != perChoice[{static_cast<int>(t), i}])
          broken += "topic " + std::to_string(t + 1) + " choice " + std::to_string(i) + " counts " +
                    std::to_string(counted) + " but has " +
                    std::to_string(perChoice[{static_cast<int>(t), i}]) + " vote records\n";
      }
      if (r.totalVotes != perTopic[static_cast<int>(t)])
        broken += "topic " + std::to_string(t + 1) + " total " + std::to_string(r.totalVotes) +
                  " but " + std::to_string(perTopic[static_cast<int>(t)]) + " vote records\n";
    }
    return broken;
  }

  int Report(std::int64_t tookMs) {
    std::sort(latencies_.begin(), latencies_.end());
    auto pct = [&](double p) -> long long {
      if (latencies_.empty()) return 0;
      return static_cast<long long>(latencies_[std::min(
          latencies_.size() - 1,
          static_cast<std::size_t>(p * static_cast<double>(latencies_.size())))]);
    };
    std::printf(
        "nodes %d, rounds %d in %.1f s, kills %d, starts %d, refusals %d, "
        "unexpected ends %d, topics added %d, own choices typed %d\n",
        o_.nodes, rounds_, static_cast<double>(tookMs) / 1000.0, kills_, starts_, refusals_,
        unexpectedEnds_, topicsAdded_, ownTyped_);
    std::printf("store to menu (ms): p50 %lld, p90 %lld, p99 %lld, max %lld (%zu stores seen)\n",
                pct(0.5), pct(0.9), pct(0.99), latencies_.empty() ? 0LL : pct(1.0),
                latencies_.size());
    std::printf(
        "the run away from the output: at most %lld ms; a kill's reaping: at most %lld ms\n",
        static_cast<long long>(longestAwayMs_), static_cast<long long>(longestReapMs_));
    std::printf("stalls over %d ms: %zu\n", o_.stallMs, stalls_.size());
    const std::string broken = CheckFiles();
    std::printf("data files: %s\n", broken.empty() ? "sound" : "BROKEN");
    if (!broken.empty()) std::printf("%s", broken.c_str());
    std::printf("directory: %s\n", dir_.c_str());
    return stalls_.empty() && broken.empty() ? 0 : 1;
  }

  Options o_;
  std::mt19937 random_;
  std::string dir_;
  std::vector<Node> nodes_;
  std::vector<std::int64_t> latencies_;
  std::vector<Stall> stalls_;
  int rounds_ = 0, kills_ = 0, starts_ = 0, refusals_ = 0, unexpectedEnds_ = 0;
  int topicsAdded_ = 0;
  int ownTyped_ = 0;
  std::int64_t lastLookMs_ = 0, longestAwayMs_ = 0, longestReapMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kill-any") {
      o.killAny = true;
      continue;
    }
    if (a == "--kill-others") {
      o.killOthers = true;
      continue;
    }
    if (a == "--no-ctty") {
      o.noControllingTerminal = true;
      continue;
    }
    if (a == "--key-at-a-time") {
      o.keyAtATime = true;
      continue;
    }
    if (a == "--smoke") {
      o.nodes = 3;
      o.rounds = 12;
      o.killAny = true;
      o.own = 0.5;
      o.keyAtATime = true;
      if (o.kivor.empty()) o.kivor = bench::DefaultProgram();
      continue;
    }
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (v == nullptr) {
      std::fprintf(stderr, "bench_kills: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--kivor") {
      o.kivor = v;
    } else if (a == "--nodes") {
      o.nodes = std::atoi(v);
    } else if (a == "--rounds") {
      o.rounds = std::atoi(v);
    } else if (a == "--kill") {
      o.kill = std::atof(v);
    } else if (a == "--victims") {
      o.victims = std::atoi(v);
    } else if (a == "--own") {
      o.own = std::atof(v);
    } else if (a == "--stall-ms") {
      o.stallMs = std::atoi(v);
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(std::atoi(v));
    } else if (a == "--keep") {
      o.keep = v;
    } else if (a == "--dir") {
      o.base = v;
    } else {
      std::fprintf(stderr, "bench_kills: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (o.kivor.empty() || o.nodes < 1 || o.rounds < 1 || (o.killAny && o.killOthers)) {
    std::fprintf(stderr,
                 "usage: bench_kills --kivor PATH [--nodes N] [--rounds N] [--kill P]\n"
                 "       [--kill-any | --kill-others [--victims N]] [--own P] [--key-at-a-time]\n"
                 "       [--no-ctty] [--stall-ms MS] [--seed N]\n"
                 "       [--keep DIR] [--dir BASE]\n");
    return 2;
  }
  // Each node runs in the door directory: the program's path must not depend
  // on where the run was started.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::absolute(o.kivor, ec);
  if (!ec) o.kivor = program.string();
  signal(SIGPIPE, SIG_IGN);
  return LoadRun(o).Run();
}
