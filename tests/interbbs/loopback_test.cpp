// Three boards on this machine, each with its own crashmail and binkd on
// loopback ports; board A is the hub that B and C poll. A packet our writer
// makes on B is tossed by B's crashmail into B's area and out to A, carried
// by binkd to A, forwarded by A's crashmail to C, and read back on C (and on
// A) by our area readers, once with *.MSG areas and once with JAM bases.
// Skipped when binkd or crashmail is not installed (tools/deps.sh installs
// both).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "interbbs/toss.h"
#include "tests/interbbs/loopback_hosts.h"
#include "tests/interbbs/net_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace nettest;
using testsupport::Millis;

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = Find("binkd");
    crashmail_ = Find("crashmail");
    if (binkd_.empty() || crashmail_.empty())
      GTEST_SKIP() << "binkd and crashmail are not installed (Debian packages binkd, crashmail; "
                      "tools/deps.sh installs them)";
  }

  // Runs a program to its end, bounded in time; its output for the failure message.
  void Run(const std::string& program, std::vector<std::string> args, const Host& h) {
    testsupport::ProcessOptions o;
    o.program = program;
    o.args = std::move(args);
    o.dir = h.dir;
    o.caller = testsupport::CallerKind::kNone;
    testsupport::Process p;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    testsupport::ExitStatus s = p.WaitForExit(Millis{20000});
    ASSERT_TRUE(s.exited && s.code == 0)
        << program << " on " << h.name << ": " << s.Describe() << "\n"
        << p.Stdout() << p.Stderr();
  }
  void Toss(const Host& h, const std::string& from = "") {
    if (from.empty()) {
      Run(crashmail_, {"SETTINGS", h.Sub("crashmail.prefs"), "TOSS"}, h);
    } else {
      // The board's own packets: tossed from their own directory, where no
      // link's packet comes, so the check of the sender can be left out there.
      Run(crashmail_, {"SETTINGS", h.Sub("crashmail.prefs"), "TOSSDIR", from, "NOSECURITY"}, h);
    }
  }
  void Poll(const Host& h, const Host& hub) {
    Run(binkd_, {"-p", "-P", AddressText(hub.address), h.Sub("binkd.cfg")}, h);
  }

  void Carry(bool jam) {
    testsupport::TempDir root;
    Host a{"A", root.File("A"), {2, 250, 1, 0}, FreePort(), {{2, 250, 2, 0}, {2, 250, 3, 0}}};
    Host b{"B", root.File("B"), {2, 250, 2, 0}, FreePort(), {a.address}};
    Host c{"C", root.File("C"), {2, 250, 3, 0}, FreePort(), {a.address}};
    ASSERT_GT(a.port, 0);
    Configure(a, nullptr, jam);
    Configure(b, &a, jam);
    Configure(c, &a, jam);

    // Board B shares a topic and a caller of B votes on it.
    std::vector<Board> boards = MakeBoards(3);
    Board& onB = boards[1];
    MessageId topic = onB.NextId();
    Body t = Topic({"yes", "no"}, onB.net.self, onB.serial);
    onB.serial += 2;
    Body ballot = Ballot(topic, "Bob Caller", onB.net.self, t.choices[1].id, 1800000100);
    std::vector<PacketMessage> out = {
        ComposeMessage(onB.net, *onB.key, topic, t, 1800000000),
        ComposeMessage(onB.net, *onB.key, onB.NextId(), ballot, 1800000100)};
    std::string why;
    ASSERT_TRUE(WritePacketFile(b.Sub("kout"), 0x1000, PacketFor(onB.net, out, 1800000100), why))
        << why;
    ASSERT_TRUE(std::filesystem::exists(b.Sub("kout/00001000.pkt")));

    testsupport::ProcessOptions server;
    server.program = binkd_;
    server.args = {"-s", a.Sub("binkd.cfg")};
    server.dir = a.dir;
    server.caller = testsupport::CallerKind::kNone;
    testsupport::Process hub;  // stopped (with its session children) when it goes
    ASSERT_TRUE(hub.Start(server)) << hub.Error();

    Toss(b, b.Sub("kout"));
    // binkd may take a moment to listen: B polls until its outbound is empty.
    for (int tries = 0; tries < 50 && !std::filesystem::is_empty(b.Sub("pkt")); ++tries) {
      Poll(b, a);
      if (std::filesystem::is_empty(b.Sub("pkt"))) break;
      usleep(100000);
    }
    ASSERT_TRUE(std::filesystem::is_empty(b.Sub("pkt"))) << "B's packet never left";
    Toss(a);
    for (int tries = 0; tries < 50 && !std::filesystem::is_empty(a.Sub("pkt")); ++tries) {
      Poll(c, a);
      if (std::filesystem::is_empty(a.Sub("pkt"))) break;
      usleep(100000);
    }
    Toss(c);

    const std::string area = jam ? "/area/KIVOR" : "/area";
    auto tossOn = [&](const Host& h, Board& board) {
      NetworkState state;
      std::vector<std::string> log;
      TossReport r = TossArea(state, board.net, jam ? AreaType::kJam : AreaType::kMsg, h.dir + area,
                              0, [&](const std::string& line) { log.push_back(line); });
      EXPECT_TRUE(r.ok) << h.name << ": " << r.why;
      EXPECT_TRUE(log.empty()) << h.name << ": " << (log.empty() ? "" : log[0]);
      return std::make_pair(std::move(state), r);
    };
    for (auto [host, board] : {std::pair{&c, &boards[2]}, std::pair{&a, &boards[0]}}) {
      auto [state, r] = tossOn(*host, *board);
      EXPECT_EQ(r.totals.applied, 2u) << host->name;
      std::optional<TopicView> v = state.View(topic);
      ASSERT_TRUE(v) << host->name;
      EXPECT_EQ(v->title, "Best editor");
      ASSERT_EQ(v->choices.size(), 2u);
      EXPECT_EQ(v->choices[1].votes, 1) << host->name;
      // A second toss after the mark finds nothing new.
      NetworkState again = state;
      TossReport second = TossArea(again, board->net, jam ? AreaType::kJam : AreaType::kMsg,
                                   host->dir + area, r.last, [](const std::string&) {});
      EXPECT_EQ(second.totals.applied + second.totals.duplicates, 0u) << host->name;
    }
    // On B its own messages, filed back by its tosser, are known and skipped.
    auto [own, r] = tossOn(b, onB);
    EXPECT_EQ(r.totals.own, 2u);
    EXPECT_EQ(r.totals.applied, 0u);
  }

  std::string binkd_, crashmail_;
};

TEST_F(Loopback, APacketFromBReachesCThroughTheHubInMsgAreas) {
  Carry(false);
}

TEST_F(Loopback, APacketFromBReachesCThroughTheHubInJamBases) {
  Carry(true);
}

}  // namespace
