// The network layer of shared topics:
//  - the simulated network of 100 boards (a hub per 10), 1,000 callers on
//    each, 20 shared topics, 1 % loss, 2 % duplicates, random delivery order:
//    messages written and carried per vote, rounds until every board shows
//    the counts of the latest ballots, and the time it took;
//  - one board's toss of 100,000 signed ballots from a *.MSG area and from a
//    JAM base (goal: under 2 s and 64 MiB), the state file read and written;
//  - one board's scan of 10,000 local changes: signed, in a packet, written;
//  - the same two through kivored's jobs on a board's directory (/NETTOSS of
//    100,000 ballots from a JAM base, its 20 topics appended to the data
//    files; /NETSCAN of 10,000 callers' votes on a topic just shared).
// The simulation runs topic by topic (the topics do not meet in the state),
// so that 100 boards' states fit in memory.
//
//   bench_net [--smoke] [scan] [toss] [jobs] [simulation]   (all when none is named)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/net_simulation.h"
#include "bench/timing.h"
#include "editor/net_jobs.h"
#include "interbbs/exchange.h"
#include "interbbs/jam_area.h"
#include "interbbs/msg_area.h"
#include "interbbs/packet.h"
#include "interbbs/serial_counter.h"
#include "interbbs/state_file.h"
#include "interbbs/toss.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "tests/interbbs/net_fixture.h"
#include "votedata/net_map.h"

namespace {

using namespace interbbs;

std::string TempDir() {
  std::string pattern = "/tmp/kivor-bench-net-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

void Simulate(const bench::Options& o) {
  const int topics = o.Pick(20, 2);
  netsim::Config c;
  c.boards = o.Pick(100, 20);
  c.callersPerBoard = o.Pick(1000, 20);
  c.topics = 1;
  c.voteChance = 0.1;  // each caller votes on 2 of the 20 topics, on average
  c.changeChance = 0.2;
  c.proposeChance = 0.005;
  c.maxRounds = 400;
  std::uint64_t votes = 0, written = 0, transfers = 0;
  int rounds = 0, resends = 0, converged = 0;
  double peak = 0;
  double seconds = bench::Seconds([&] {
    for (int t = 0; t < topics; ++t) {
      c.seed = static_cast<std::uint32_t>(t + 1);
      c.firstOrigin = t * 5;
      netsim::Result r = netsim::Simulation(c).Run();
      votes += r.votes;
      written += r.written;
      transfers += r.transfers;
      rounds = std::max(rounds, r.rounds);
      resends = std::max(resends, r.resendRounds);
      converged += r.converged ? 1 : 0;
      peak = std::max(peak, bench::PeakMiB());
      std::printf("  topic %d: %s after %d rounds, %d resend rounds, %llu votes\n", t + 1,
                  r.converged ? "converged" : "NOT converged", r.rounds, r.resendRounds,
                  static_cast<unsigned long long>(r.votes));
    }
  });
  std::printf("simulation: %d boards x %d callers, %d topics: %d of %d converged\n", c.boards,
              c.callersPerBoard, topics, converged, topics);
  std::printf("  votes %llu, messages written per vote %.3f, link transfers per vote %.1f\n",
              static_cast<unsigned long long>(votes),
              static_cast<double>(written) / static_cast<double>(votes),
              static_cast<double>(transfers) / static_cast<double>(votes));
  std::printf("  rounds to converge (worst topic) %d, resend rounds (worst) %d\n", rounds, resends);
  std::printf("  %.1f s for the whole run, peak %.0f MiB\n", seconds, peak);
}

// `count` signed ballots from 99 member boards on 20 topics of board 1, as
// the tosser files them; written to a *.MSG directory or a JAM base.
struct Area {
  NetIdentity self;
  std::vector<AreaMessage> messages;
};

Area MakeArea(int count) {
  Area a;
  std::vector<NetIdentity> boards(100);
  std::vector<SecretKey> keys(100);
  Members members;
  for (int i = 0; i < 100; ++i) {
    boards[static_cast<std::size_t>(i)].self = {2, 250, static_cast<std::uint16_t>(i + 1), 0};
    boards[static_cast<std::size_t>(i)].area = "KIVOR_DATA";
    boards[static_cast<std::size_t>(i)].boardName = "Board";
    GenerateKey(keys[static_cast<std::size_t>(i)]);
    members[boards[static_cast<std::size_t>(i)].self] = keys[static_cast<std::size_t>(i)].Public();
  }
  for (NetIdentity& b : boards) b.members = members;
  a.self = boards[0];
  auto filed = [&](const PacketMessage& pm) {
    AreaMessage m;
    m.to = pm.toName;
    m.from = pm.fromName;
    m.subject = pm.subject;
    m.text = pm.text.substr(pm.text.find('\r') + 1) + "SEEN-BY: 250/1 2\r\x01PATH: 250/2\r";
    m.msgid = ParseMessageText(m.text).msgid;
    a.messages.push_back(std::move(m));
  };
  std::vector<MessageId> topicIds;
  for (std::uint32_t t = 0; t < 20; ++t) {
    Body topic;
    topic.kind = Kind::kTopic;
    topic.time = 1800000000;
    topic.title = "Topic " + std::to_string(t);
    topic.author = "Sysop";
    for (std::uint32_t ch = 0; ch < 5; ++ch)
      topic.choices.push_back(
          {{boards[0].self, 1000 + t * 10 + ch + 1}, "Choice " + std::to_string(ch)});
    MessageId id{boards[1].self, 1000 + t * 10};  // shared by board 2, tossed on board 1
    for (ChoiceText& ch : topic.choices) ch.id.board = boards[1].self;
    filed(ComposeMessage(boards[1], keys[1], id, topic, 1800000000));
    topicIds.push_back(id);
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t b = 1 + static_cast<std::size_t>(i) % 99;
    const MessageId& topic = topicIds[static_cast<std::size_t>(i / 99) % 20];
    Body ballot;
    ballot.kind = Kind::kBallot;
    ballot.topic = topic;
    ballot.voter = "Caller " + std::to_string(i / 99 / 20);
    ballot.voterBoard = boards[b].self;
    ballot.choiceId = {topic.board, topic.serial + 1 + static_cast<std::uint32_t>(i % 5)};
    ballot.time = 1800000100 + i;
    filed(ComposeMessage(boards[b], keys[b],
                         {boards[b].self, 100000 + static_cast<std::uint32_t>(i)}, ballot,
                         ballot.time));
  }
  return a;
}

// Starts this program again to toss, and reads its "seconds peak-KiB" line.
bool RunTossChild(std::vector<std::string> args, double& seconds, double& peakMiB, double& tossing,
                  double& saving) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[128] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long kib = 0;
  if (n <= 0 || std::sscanf(buf, "%lf %ld %lf %lf", &seconds, &kib, &tossing, &saving) != 4)
    return false;
  peakMiB = static_cast<double>(kib) / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory of this program since its start (VmHWM), in KiB:
// after an exec it is the new program's own.
long PeakKiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  if (f) std::fclose(f);
  return kib;
}

// The toss itself, as /NETTOSS does it: the state read, the area tossed, the
// state written.
int TossChild(const std::vector<std::string>& args) {
  if (args.size() != 7) return 64;
  NetIdentity net;
  net.self = *ParseAddress(args[5]);
  net.area = "KIVOR_DATA";
  std::FILE* f = std::fopen(args[4].c_str(), "r");
  char line[256];
  while (f && std::fgets(line, sizeof line, f)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (auto m = ParseMemberLine(l)) net.members[m->board] = m->key;
  }
  if (f) std::fclose(f);
  const AreaType type = args[1] == "msg" ? AreaType::kMsg : AreaType::kJam;
  std::uint64_t applied = 0;
  double tossing = 0, saving = 0;
  const double seconds = bench::Seconds([&] {
    NetworkState state;
    std::string why;
    LoadState(args[3], state, why);
    tossing = bench::Seconds([&] {
      TossReport r = TossArea(state, net, type, args[2], 0, [](const std::string&) {});
      applied = r.totals.applied;
    });
    saving = bench::Seconds([&] { SaveState(args[3], state, why); });
  });
  std::printf("%.4f %ld %.4f %.4f\n", seconds, PeakKiB(), tossing, saving);
  return applied == std::stoull(args[6]) ? 0 : 1;
}

void Toss(const bench::Options& o, const std::string& self) {
  const int count = o.Pick(100000, 1000);
  Area a = MakeArea(count);
  for (AreaType type : {AreaType::kMsg, AreaType::kJam}) {
    std::string dir = TempDir();
    std::string path = dir;
    // Written as the tests write areas, the way tossers do.
    if (type == AreaType::kMsg) {
      for (std::size_t i = 0; i < a.messages.size(); ++i)
        nettest::WriteBytes(dir + "/" + std::to_string(i + 1) + ".msg",
                            nettest::StoredMessage(a.messages[i]));
    } else {
      path = dir + "/KIVORDAT";
      nettest::JamWriter jam;
      for (const AreaMessage& m : a.messages) jam.Add(m);
      jam.Save(path);
    }
    const std::string state = dir + "/" + kStateFileName;
    // The toss runs in a program of its own (this one, started again), so
    // that its time and memory are the toss's alone: the members for it.
    std::string members;
    for (const auto& [board, key] : a.self.members) members += MemberLine(board, key) + "\n";
    std::FILE* f = std::fopen((dir + "/members").c_str(), "w");
    std::fputs(members.c_str(), f);
    std::fclose(f);
    const std::string kind = type == AreaType::kMsg ? "msg" : "jam";
    std::vector<std::string> args = {self,
                                     "toss-child",
                                     kind,
                                     path,
                                     state,
                                     dir + "/members",
                                     AddressText(a.self.self),
                                     std::to_string(count + 20)};
    double seconds = 0, peak = 0, tossing = 0, saving = 0;
    const bool ok = RunTossChild(args, seconds, peak, tossing, saving);
    std::printf(
        "toss of %d ballots from a %s area: %.2f s (area %.2f s, state written %.2f s), peak %.1f "
        "MiB%s (state file %.1f MiB)\n",
        count, type == AreaType::kMsg ? "*.MSG" : "JAM", seconds, tossing, saving, peak,
        ok ? "" : " FAILED",
        ok ? static_cast<double>(std::filesystem::file_size(state)) / 1048576.0 : 0.0);
    std::filesystem::remove_all(dir);
  }
}

void Scan(const bench::Options& o) {
  const int count = o.Pick(10000, 200);
  std::string dir = TempDir();
  NetIdentity net;
  net.self = {2, 250, 1, 0};
  net.area = "KIVOR_DATA";
  net.boardName = "Bench board";
  SecretKey key;
  GenerateKey(key);
  double seconds = bench::Seconds([&] {
    std::string why;
    std::optional<std::uint32_t> first = ReserveSerials(
        dir + "/" + kSerialFileName, static_cast<std::uint32_t>(count) + 1, 1800000000, why);
    std::vector<PacketMessage> messages;
    for (int i = 0; i < count; ++i) {
      Body b;
      b.kind = Kind::kBallot;
      b.topic = {net.self, 5};
      b.voter = "Caller " + std::to_string(i);
      b.voterBoard = net.self;
      b.choiceId = {net.self, 6};
      b.time = 1800000000 + i;
      messages.push_back(ComposeMessage(
          net, key, {net.self, *first + 1 + static_cast<std::uint32_t>(i)}, b, 1800000000));
    }
    WritePacketFile(dir, *first, PacketFor(net, std::move(messages), 1800000000), why);
  });
  std::printf("scan of %d local changes (signed, one packet written): %.3f s\n", count, seconds);
  std::filesystem::remove_all(dir);
}

// One of kivored's network jobs on the board in `dir`, in a child process
// of its own (its report lines thrown away): its time and peak memory.
bool RunJob(const std::string& dir, editor::Job job, double& seconds, double& peakMiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(1);
    platform::SystemClock clock;
    platform::SystemCalendar calendar;
    editor::JobRequest request;
    request.job = job;
    int code = 0;
    const double s = bench::Seconds([&] {
      code = editor::RunNetJob(request, dir + "/", clock, clock.MonotonicMs(), calendar);
    });
    const std::string line = std::to_string(s) + " " + std::to_string(PeakKiB()) + "\n";
    if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
    _exit(code);
  }
  close(fds[1]);
  char buf[128] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long kib = 0;
  if (n <= 0 || std::sscanf(buf, "%lf %ld", &seconds, &kib) != 2) return false;
  peakMiB = static_cast<double>(kib) / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

void Jobs(const bench::Options& o) {
  {
    const int count = o.Pick(100000, 1000);
    const std::string dir = TempDir();
    {
      // Gone before the job's process is forked, so that its peak is its own.
      Area a = MakeArea(count);
      nettest::JamWriter jam;
      for (const AreaMessage& m : a.messages) jam.Add(m);
      jam.Save(dir + "/KIVORDAT");
      std::string ini = "[net]\naddress = " + AddressText(a.self.self) +
                        "\narea = KIVOR_DATA\narea_type = jam\narea_path = " + dir +
                        "/KIVORDAT\n[net.members]\n";
      for (const auto& [board, key] : a.self.members) ini += MemberLine(board, key) + "\n";
      WriteText(dir + "/KIVOR.INI", ini);
    }
    malloc_trim(0);
    double seconds = 0, peak = 0;
    const bool ok = RunJob(dir, editor::Job::kNetToss, seconds, peak);
    std::printf(
        "kivored /NETTOSS of %d ballots (JAM, 20 topics appended): %.2f s, peak %.1f MiB%s\n",
        count, seconds, peak, ok ? "" : " FAILED");
    std::filesystem::remove_all(dir);
  }
  {
    const int count = o.Pick(10000, 200);
    const std::string dir = TempDir();
    std::filesystem::create_directories(dir + "/out");
    votedata::TopicRecord t{};
    t.title = "Best editor";
    t.author = "Sysop";
    for (std::size_t i = 0; i < 3; ++i) t.choices[i] = "Choice " + std::to_string(i);
    t.choiceCount = 3;
    std::string votes;
    for (int i = 0; i < count; ++i) {
      votedata::VoteRecord v{};
      v.choiceNumber = static_cast<std::uint8_t>(1 + i % 3);
      v.voterName = "Caller " + std::to_string(i);
      ++t.votes[static_cast<std::size_t>(i % 3)];
      votes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    t.totalVotes = static_cast<std::int16_t>(count);
    nettest::WriteBytes(dir + "/KIVOR1.DAT",
                        std::string(reinterpret_cast<const char*>(&t), sizeof t));
    nettest::WriteBytes(dir + "/KIVOR2.DAT", votes);
    SecretKey key;
    GenerateKey(key);
    WriteSecretKey(dir + "/KIVORNET.KEY", key);
    const Address self{2, 250, 1, 0};
    WriteText(dir + "/KIVOR.INI",
              "[net]\naddress = 2:250/1\narea = KIVOR_DATA\noutbound_packets = " + dir +
                  "/out\n[net.members]\n" + MemberLine(self, key.Public()) + "\n");
    // The topic shared first, as /NETSHARE=1 leaves the map.
    votedata::NetMap map;
    votedata::NetTopicMap m{};
    m.state = votedata::NetTopicState::kSharePending;
    m.origin = 1;
    m.title = t.title;
    m.author = t.author;
    map.topics.push_back(m);
    std::string why;
    votedata::SaveNetMap(dir + "/", map, why);
    double seconds = 0, peak = 0;
    const bool ok = RunJob(dir, editor::Job::kNetScan, seconds, peak);
    std::printf(
        "kivored /NETSCAN of %d local votes on a topic just shared: %.2f s, peak %.1f MiB%s\n",
        count, seconds, peak, ok ? "" : " FAILED");
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options o = bench::ParseOptions(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto wanted = [&](const char* part) {
    return o.args.empty() || std::find(o.args.begin(), o.args.end(), part) != o.args.end();
  };
  if (wanted("scan")) Scan(o);
  if (!o.args.empty() && o.args[0] == "toss-child") return TossChild(o.args);
  if (wanted("toss")) Toss(o, "/proc/self/exe");
  if (wanted("jobs")) Jobs(o);
  if (wanted("simulation")) Simulate(o);
  return 0;
}
