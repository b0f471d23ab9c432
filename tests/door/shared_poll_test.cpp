// A shared poll on three boards of a network on this machine: each board a
// door directory with its own crashmail and binkd on a loopback port, A the
// hub that B and C poll. The boards' events run kivored /NETSCAN, crashmail,
// binkd and kivored /NETTOSS; callers on B and C vote in door sessions; all
// three show the same counts in the door's results screen, /HTML and the
// export. Once with *.MSG areas, once with JAM bases. Skipped when binkd or
// crashmail is not installed (tools/deps.sh installs both).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/door/door_files.h"
#include "tests/interbbs/loopback_hosts.h"
#include "tests/support/process.h"

namespace {

using doortest::DoorFiles;
using doortest::RemoteCaller;
using nettest::Host;
using testsupport::Millis;

// Every row of the caller's screen.
std::string ScreenText(const testsupport::Terminal& t) {
  std::string out;
  for (int row = 1; row <= 24; ++row) out += t.screen().RowText(row) + "\n";
  return out;
}

struct NetBoard {
  DoorFiles dir;
  Host host;
};

class SharedPoll : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    binkd_ = nettest::Find("binkd");
    crashmail_ = nettest::Find("crashmail");
    if (binkd_.empty() || crashmail_.empty())
      GTEST_SKIP() << "binkd and crashmail are not installed (Debian packages binkd, crashmail; "
                      "tools/deps.sh installs them)";
    const bool jam = GetParam();
    for (int i = 0; i < 3; ++i) boards_.push_back(std::make_unique<NetBoard>());
    const interbbs::Address a{2, 250, 1, 0}, b{2, 250, 2, 0}, c{2, 250, 3, 0};
    Board(0).host = {"A", Board(0).dir.File("fido"), a, nettest::FreePort(), {b, c}};
    Board(1).host = {"B", Board(1).dir.File("fido"), b, nettest::FreePort(), {a}};
    Board(2).host = {"C", Board(2).dir.File("fido"), c, nettest::FreePort(), {a}};
    ASSERT_GT(Board(0).host.port, 0);
    nettest::Configure(Board(0).host, nullptr, jam);
    nettest::Configure(Board(1).host, &Board(0).host, jam);
    nettest::Configure(Board(2).host, &Board(0).host, jam);
    const char* callers[] = {"Ann Caller", "Bob Caller", "Cy Caller"};
    for (int i = 0; i < 3; ++i) {
      Board(i).dir.SetUpRemote(callers[i]);
      WriteIni(i, jam, {});
      const testsupport::ExitStatus key = Run(i, kivored_, {"/NETKEY"});
      ASSERT_TRUE(key.exited && key.code == 0);
      memberLines_.push_back(lastOut_.substr(0, lastOut_.find('\n')));
    }
    for (int i = 0; i < 3; ++i) WriteIni(i, jam, memberLines_);

    testsupport::ProcessOptions server;
    server.program = binkd_;
    server.args = {"-s", Board(0).host.Sub("binkd.cfg")};
    server.dir = Board(0).host.dir;
    server.caller = testsupport::CallerKind::kNone;
    ASSERT_TRUE(hub_.Start(server)) << hub_.Error();
  }

  NetBoard& Board(int i) { return *boards_[static_cast<std::size_t>(i)]; }

  void WriteIni(int i, bool jam, const std::vector<std::string>& members) {
    const Host& h = Board(i).host;
    std::vector<std::string> ini = {"[net]",
                                    "address = " + nettest::NodeText(h.address),
                                    "area = KIVOR_DATA",
                                    std::string("area_type = ") + (jam ? "jam" : "msg"),
                                    "area_path = " + h.Sub(jam ? "area/KIVOR" : "area"),
                                    "outbound_packets = " + h.Sub("kout"),
                                    "board_name = Board " + h.name,
                                    "[net.members]"};
    ini.insert(ini.end(), members.begin(), members.end());
    Board(i).dir.WriteLines("KIVOR.INI", ini);
  }

  // A program run in board i's directory to its end, bounded in time.
  testsupport::ExitStatus Run(int i, const std::string& program, std::vector<std::string> args) {
    testsupport::ProcessOptions o;
    o.program = program;
    o.args = std::move(args);
    o.dir = Board(i).dir.Path();
    o.caller = testsupport::CallerKind::kNone;
    testsupport::Process p;
    EXPECT_TRUE(p.Start(o)) << p.Error();
    const testsupport::ExitStatus s = p.WaitForExit(Millis{20000});
    lastOut_ = p.Stdout();
    EXPECT_TRUE(s.exited && s.code == 0)
        << program << " on " << Board(i).host.name << ": " << s.Describe() << "\n"
        << p.Stdout() << p.Stderr();
    return s;
  }
  void Crashmail(int i, std::vector<std::string> args) {
    args.insert(args.begin(), {"SETTINGS", Board(i).host.Sub("crashmail.prefs")});
    Run(i, crashmail_, std::move(args));
  }
  bool Empty(int i, const char* sub) { return std::filesystem::is_empty(Board(i).host.Sub(sub)); }
  void Poll(int i) {
    Run(i, binkd_,
        {"-p", "-P", nettest::NodeText(Board(0).host.address), Board(i).host.Sub("binkd.cfg")});
  }
  // Polls the hub from B and C until what waited for the links has gone.
  void PollUntilSent(int from) {
    for (int tries = 0; tries < 50 && !Empty(from, "pkt"); ++tries) {
      Poll(1);
      Poll(2);
      if (!Empty(from, "pkt")) usleep(100000);
    }
    ASSERT_TRUE(Empty(from, "pkt")) << Board(from).host.name << "'s mail never left";
  }

  // Every board's event: its changes out, the mail moved through the hub,
  // the news in.
  void Event() {
    for (int i = 0; i < 3; ++i) {
      Run(i, kivored_, {"/NETSCAN"});
      Crashmail(i, {"TOSSDIR", Board(i).host.Sub("kout"), "NOSECURITY"});
    }
    PollUntilSent(1);
    PollUntilSent(2);
    Crashmail(0, {"TOSS"});  // into A's area, and forwarded to the other spoke
    PollUntilSent(0);
    for (int i = 1; i < 3; ++i) Crashmail(i, {"TOSS"});
    for (int i = 0; i < 3; ++i) Run(i, kivored_, {"/NETTOSS"});
  }

  // A caller's vote in a door session: topic `topic`, choice `choice`; with
  // `change`, the caller has voted on it before.
  void VoteInDoor(int board, int topic, int choice, bool change) {
    RemoteCaller c(Board(board).dir);
    ASSERT_TRUE(c.Start());
    c.Choose(4);
    ASSERT_TRUE(c.Next("Vote on which topic?"));
    c.t.Type(std::to_string(topic) + "\r");
    if (change) {
      ASSERT_TRUE(c.Next("Change vote?"));
      c.t.Type("y\r");
    }
    ASSERT_TRUE(c.Next("Select which choice?"));
    c.t.Type(std::to_string(choice) + "\r");
    ASSERT_TRUE(c.MenuBack());
    ASSERT_TRUE(c.Quit());
  }

  std::string kivored_ = KIVORED_BINARY;
  std::string binkd_, crashmail_, lastOut_;
  std::vector<std::unique_ptr<NetBoard>> boards_;
  std::vector<std::string> memberLines_;
  testsupport::Process hub_;  // A's binkd, stopped when it goes
};

TEST_P(SharedPoll, ThreeBoardsShowTheSameCounts) {
  Board(0).dir.AddTopic({"Best editor", "Sysop A", {"vi", "emacs", "nano"}, {1}});
  Board(0).dir.AddVote(0, 1, "Ann Caller");
  Board(1).dir.AddTopic({"Local poll", "Sysop B", {"yes", "no"}, {}});
  Run(0, kivored_, {"/NETSHARE=1"});
  Event();
  ASSERT_EQ(Board(1).dir.Topics().size(), 2u);
  ASSERT_EQ(Board(2).dir.Topics().size(), 1u);
  EXPECT_EQ(Board(1).dir.Topics()[1].title.Str(), "Best editor");

  VoteInDoor(1, 2, 2, false);  // Bob on B: emacs
  VoteInDoor(2, 1, 2, false);  // Cy on C: emacs
  Event();
  VoteInDoor(2, 1, 3, true);  // Cy changes to nano
  Event();

  const int record[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(Board(i).host.name);
    const votedata::TopicRecord t = Board(i).dir.Topics()[static_cast<std::size_t>(record[i])];
    EXPECT_EQ(t.votes[0], 1);
    EXPECT_EQ(t.votes[1], 1);
    EXPECT_EQ(t.votes[2], 1);
    EXPECT_EQ(t.totalVotes, 3);
    // The door's results screen.
    RemoteCaller c(Board(i).dir);
    ASSERT_TRUE(c.Start());
    c.Choose(3);
    ASSERT_TRUE(c.Next("See results on which topic?"));
    c.t.Type(std::to_string(record[i] + 1) + "\r");
    ASSERT_TRUE(c.t.WaitForText("press any key"));
    EXPECT_EQ(doortest::Occurrences(ScreenText(c.t), "votes(1/33%)"), 3) << c.t.Dump();
    c.t.Type(" ");
    ASSERT_TRUE(c.MenuBack());
    ASSERT_TRUE(c.Quit());
    // /HTML and the export.
    Run(i, kivored_, {"/HTML=results.html"});
    EXPECT_NE(Board(i).dir.Read("results.html").find("Best editor"), std::string::npos);
    // Each choice's share shows twice there: its bar's width and its text.
    EXPECT_EQ(doortest::Occurrences(Board(i).dir.Read("results.html"), "33%"), 6);
    Run(i, kivored_, {"/EXPORT=stats.txt"});
    EXPECT_EQ(doortest::Occurrences(Board(i).dir.Read("stats.txt"), "votes(1/33%)"), 3);
  }

  // A closes it; after the next toss a caller on B is refused.
  usleep(1100000);  // the ballots above were written a second earlier
  Run(0, kivored_, {"/CLOSE=1"});
  Event();
  EXPECT_EQ(Board(1).dir.Topics()[1].totalVotes, 3);
  Board(1).dir.WriteDoorSys("Dee Caller");
  RemoteCaller c(Board(1).dir);
  ASSERT_TRUE(c.Start());
  c.Choose(4);
  ASSERT_TRUE(c.Next("Vote on which topic?"));
  c.t.Type("2\r");
  ASSERT_TRUE(c.t.WaitForText("That topic is closed")) << c.t.Dump();
  ASSERT_TRUE(c.t.WaitForText("press any key"));
  c.t.Type(" ");
  ASSERT_TRUE(c.MenuBack());
  ASSERT_TRUE(c.Quit());
  EXPECT_EQ(Board(1).dir.Votes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Areas, SharedPoll, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Jam" : "Msg"; });

}  // namespace
