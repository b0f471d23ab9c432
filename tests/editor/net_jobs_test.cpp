// kivored's network jobs on member boards in temporary directories, run as
// the board's event runs them; the tosser's part (filing each board's
// packets into every board's data area, as *.MSG files or a JAM base) is
// played by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interbbs/packet.h"
#include "platform/files.h"
#include "tests/editor/editor_fixture.h"
#include "tests/interbbs/net_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/data_files.h"
#include "votedata/net_map.h"
#include "votedata/topic_change.h"
#include "votedata/topic_rules.h"

namespace {

using edtest::RunKivored;
using edtest::Topic;
using edtest::Vote;
using testsupport::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Member {
  std::string address;
  TempDir dir;
  std::uint32_t nextNumber = 1;
  nettest::JamWriter jam;
  std::string line;  // its [net.members] line
};

class Network {
 public:
  Network(int boards, bool jamAreas) : jam_(jamAreas) {
    for (int i = 0; i < boards; ++i) {
      auto m = std::make_unique<Member>();
      m->address = "2:250/" + std::to_string(i + 1);
      std::filesystem::create_directories(m->dir.File("out"));
      std::filesystem::create_directories(m->dir.File("area"));
      members_.push_back(std::move(m));
    }
    for (auto& m : members_) {
      WriteIni(*m, {});
      const edtest::CommandResult key = RunKivored(m->dir, {"/NETKEY"});
      EXPECT_EQ(key.code, 0) << key.err;
      m->line = key.out.substr(0, key.out.find('\n'));
    }
    std::vector<std::string> lines;
    for (auto& m : members_) lines.push_back(m->line);
    for (auto& m : members_) WriteIni(*m, lines);
  }

  Member& operator[](int i) { return *members_[static_cast<std::size_t>(i)]; }

  void WriteIni(Member& m, const std::vector<std::string>& memberLines) {
    std::vector<std::string> ini = {"[net]",
                                    "address = " + m.address,
                                    "area = KIVOR_DATA",
                                    "area_type = " + std::string(jam_ ? "jam" : "msg"),
                                    "area_path = " + AreaPath(m),
                                    "outbound_packets = " + m.dir.File("out"),
                                    "[net.members]"};
    for (const std::string& l : memberLines) ini.push_back(l);
    m.dir.WriteLines("KIVOR.INI", ini);
  }

  std::string AreaPath(const Member& m) const {
    return jam_ ? m.dir.File("area/kivor") : m.dir.File("area");
  }

  edtest::CommandResult Job(int board, std::vector<std::string> args) {
    return RunKivored((*this)[board].dir, std::move(args));
  }

  // Every board's new packets, filed into every board's area (its own too,
  // as its tosser files them back).
  void Carry() {
    std::vector<interbbs::PacketMessage> messages;
    for (auto& m : members_) {
      for (const auto& e : std::filesystem::directory_iterator(m->dir.File("out"))) {
        const interbbs::PacketRead read = interbbs::ReadPacket(ReadAll(e.path().string()));
        EXPECT_EQ(read.error, "");
        for (const auto& pm : read.packet.messages) messages.push_back(pm);
        std::filesystem::remove(e.path());
      }
    }
    for (auto& m : members_) {
      for (const auto& pm : messages) {
        const std::uint32_t n = m->nextNumber++;
        const interbbs::AreaMessage filed = nettest::Filed(pm, n);
        if (jam_)
          m->jam.Add(filed);
        else
          nettest::WriteBytes(m->dir.File("area/" + std::to_string(n) + ".msg"),
                              nettest::StoredMessage(filed));
      }
      if (jam_) m->jam.Save(AreaPath(*m));
    }
  }

  // /NETSCAN on every board, the tosser, /NETTOSS on every board.
  void Round() {
    for (int i = 0; i < static_cast<int>(members_.size()); ++i) {
      const auto r = Job(i, {"/NETSCAN"});
      EXPECT_EQ(r.code, 0) << r.err;
    }
    Carry();
    for (int i = 0; i < static_cast<int>(members_.size()); ++i) {
      const auto r = Job(i, {"/NETTOSS"});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
  }

 private:
  bool jam_;
  std::vector<std::unique_ptr<Member>> members_;
};

std::vector<votedata::TopicRecord> Topics(const TempDir& dir) {
  votedata::DataFiles files;
  votedata::JobOpenFailure failure;
  EXPECT_EQ(votedata::OpenForChange(files, dir.Path() + "/", &failure), votedata::JobOpen::kOpened);
  std::vector<votedata::TopicRecord> topics(static_cast<std::size_t>(files.topics.Count()));
  for (std::size_t i = 0; i < topics.size(); ++i)
    files.topics.Read(static_cast<std::int32_t>(i), &topics[i]);
  return topics;
}

votedata::TopicRules Rules(const TempDir& dir, std::int32_t topic) {
  votedata::DataFiles files;
  votedata::JobOpenFailure failure;
  EXPECT_EQ(votedata::OpenForChange(files, dir.Path() + "/", &failure), votedata::JobOpen::kOpened);
  return votedata::ReadTopicRules(files, topic);
}

// A caller's vote stored as the door stores it.
votedata::StoreResult CallerVote(const TempDir& dir, std::int32_t topic, int choice,
                                 const std::string& name, const std::string& own = "") {
  votedata::DataFiles files;
  votedata::JobOpenFailure failure;
  EXPECT_EQ(votedata::OpenForChange(files, dir.Path() + "/", &failure), votedata::JobOpen::kOpened);
  return votedata::StoreVote(files, topic, choice, own, name);
}

std::vector<int> Counts(const votedata::TopicRecord& t) {
  std::vector<int> c;
  for (int i = 0; i < t.choiceCount; ++i) c.push_back(t.votes[static_cast<std::size_t>(i)]);
  c.push_back(t.totalVotes);
  return c;
}

class SharedTopicTest : public ::testing::TestWithParam<bool> {};

TEST_P(SharedTopicTest, ReachesEveryBoardAndCountsEveryBoardsVotes) {
  Network net(3, GetParam());
  edtest::WriteDataFiles(net[0].dir,
                         {Topic("Best editor", "Sysop A", {"vi", "emacs", "nano"}, {1, 0, 1})},
                         {Vote(0, 1, "Ann"), Vote(0, 3, "Bob")});
  edtest::WriteDataFiles(net[1].dir, {Topic("Local only", "Sysop B", {"yes", "no"})}, {});
  edtest::WriteDataFiles(net[2].dir, {}, {});

  const auto share = net.Job(0, {"/NETSHARE=1"});
  ASSERT_EQ(share.code, 0) << share.err;
  net.Round();
  // B appends it after its own topic, C as its first; both with A's votes.
  auto b = Topics(net[1].dir);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].title.Str(), "Best editor");
  EXPECT_EQ(b[1].author.Str(), "Sysop A");
  EXPECT_EQ(Counts(b[1]), (std::vector<int>{1, 0, 1, 2}));
  auto c = Topics(net[2].dir);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(Counts(c[0]), (std::vector<int>{1, 0, 1, 2}));
  // A copy takes no own choices: only the origin places choices.
  EXPECT_FALSE(Rules(net[1].dir, 1).ownChoices);
  EXPECT_EQ(CallerVote(net[1].dir, 1, 0, "Dan", "ed"), votedata::StoreResult::kNoOwnChoices);

  // Callers on B and C vote; C's caller later changes the vote; a caller on
  // A adds a choice of their own.
  EXPECT_EQ(CallerVote(net[1].dir, 1, 2, "Cid"), votedata::StoreResult::kStored);
  EXPECT_EQ(CallerVote(net[2].dir, 0, 2, "Eve"), votedata::StoreResult::kStored);
  net.Round();
  EXPECT_EQ(CallerVote(net[2].dir, 0, 1, "Eve"), votedata::StoreResult::kStored);
  EXPECT_EQ(CallerVote(net[0].dir, 0, 0, "Fay", "ed"), votedata::StoreResult::kStored);
  net.Round();
  const std::vector<int> expected = {2, 1, 1, 1, 5};  // vi, emacs, nano, ed; total
  for (int board = 0; board < 3; ++board) {
    const auto topics = Topics(net[board].dir);
    const auto& t = topics[board == 1 ? 1 : 0];
    EXPECT_EQ(Counts(t), expected) << "board " << board;
    EXPECT_EQ(t.choices[3].Str(), "ed") << "board " << board;
  }
  // Each board's KIVOR2.DAT holds only its own callers' votes.
  EXPECT_EQ(net[1].dir.Read("KIVOR2.DAT").size(), votedata::kVoteRecordSize);

  // /CHECK counts a shared topic's votes from both sources, and /REPAIR
  // mends its counts to them.
  for (int board = 0; board < 3; ++board) {
    const auto check = net.Job(board, {"/CHECK"});
    EXPECT_EQ(check.code, 0) << "board " << board << ": " << check.out;
  }
  auto onB = Topics(net[1].dir);
  onB[1].votes[0] = 7;
  edtest::WriteDataFiles(net[1].dir, onB, {Vote(1, 2, "Cid")});
  EXPECT_EQ(net.Job(1, {"/CHECK"}).code, 65);
  ASSERT_EQ(net.Job(1, {"/REPAIR"}).code, 0);
  EXPECT_EQ(Counts(Topics(net[1].dir)[1]), expected);
  EXPECT_EQ(net.Job(1, {"/CHECK"}).code, 0);

  // A nothing-new round sends nothing and changes nothing.
  const auto quiet = net.Job(1, {"/NETSCAN"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_NE(quiet.out.find("Nothing new"), std::string::npos) << quiet.out;

  // Only the origin changes the rules, and no board the texts.
  const auto closeOnB = net.Job(1, {"/CLOSE=2"});
  EXPECT_EQ(closeOnB.code, 64);
  EXPECT_NE(closeOnB.err.find("only that board"), std::string::npos) << closeOnB.err;
  EXPECT_EQ(net.Job(0, {"/TITLE=1,Worst editor"}).code, 64);
  EXPECT_EQ(net.Job(1, {"/TITLE=1,Still local"}).code, 0);  // B's own topic

  // A closes it; after the next toss B takes no more votes. (The ballots
  // above count as written while it was open: a second earlier.)
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(net.Job(0, {"/CLOSE=1"}).code, 0);
  // A caller on B votes before B has heard of the close; A's scan comes
  // first, so the ballot is written after the close and counts nowhere, B
  // included, once B has tossed the close.
  EXPECT_EQ(CallerVote(net[1].dir, 1, 3, "Ivy"), votedata::StoreResult::kStored);
  EXPECT_EQ(Topics(net[1].dir)[1].totalVotes, 6);
  net.Round();
  for (int board = 0; board < 3; ++board)
    EXPECT_EQ(Counts(Topics(net[board].dir)[board == 1 ? 1 : 0]), expected) << "board " << board;
  EXPECT_EQ(net.Job(1, {"/CHECK"}).code, 0);
  EXPECT_TRUE(Rules(net[1].dir, 1).closed);
  EXPECT_TRUE(Rules(net[2].dir, 0).closed);
  EXPECT_EQ(CallerVote(net[1].dir, 1, 1, "Gus"), votedata::StoreResult::kTopicClosed);

  // The export shows the network's counts on every board.
  for (int board = 0; board < 3; ++board) {
    ASSERT_EQ(net.Job(board, {"/EXPORT=stats.txt"}).code, 0);
    const std::string stats = net[board].dir.Read("stats.txt");
    EXPECT_NE(stats.find("Best editor"), std::string::npos);
    // The network's counts; the voters named are the board's own.
    for (const char* line : {"1. vi\r\nvotes(2/40%)", "2. emacs\r\nvotes(1/20%)",
                             "3. nano\r\nvotes(1/20%)", "4. ed\r\nvotes(1/20%)"})
      EXPECT_NE(stats.find(line), std::string::npos) << "board " << board << ": " << line;
  }
}

// The interactive editor keeps a copy's texts and rules as the origin sent
// them, as the jobs do, and says why; the board's own topic it changes.
TEST_P(SharedTopicTest, TheEditorLeavesACopyAsTheOriginSentIt) {
  Network net(2, GetParam());
  edtest::WriteDataFiles(net[0].dir, {Topic("Best editor", "Sysop A", {"vi", "emacs"})}, {});
  edtest::WriteDataFiles(net[1].dir, {Topic("Local only", "Sysop B", {"yes", "no"})}, {});
  ASSERT_EQ(net.Job(0, {"/NETSHARE=1"}).code, 0);
  net.Round();
  ASSERT_EQ(Topics(net[1].dir).size(), 2u);

  testsupport::Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, net[1].dir));
  t.Type("]1");
  EXPECT_TRUE(t.WaitForText("is shared with other boards")) << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("Option <"));
  t.Settle();
  t.Type("4");
  EXPECT_TRUE(t.WaitForText("only that board changes")) << t.Dump();
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("Option <"));
  t.Settle();
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
  EXPECT_EQ(Topics(net[1].dir)[1].title.Str(), "Best editor");
  EXPECT_FALSE(Rules(net[1].dir, 1).closed);
}

TEST_P(SharedTopicTest, TopicsMovedByADeletionAreFollowed) {
  Network net(2, GetParam());
  edtest::WriteDataFiles(net[0].dir, {Topic("Shared", "A", {"x", "y"})}, {});
  edtest::WriteDataFiles(net[1].dir, {Topic("First", "B", {"p", "q"})}, {});
  ASSERT_EQ(net.Job(0, {"/NETSHARE=1"}).code, 0);
  net.Round();
  // B deletes its first topic (as the editor leaves the files): the shared
  // copy moves to record 0 and still counts.
  auto topics = Topics(net[1].dir);
  ASSERT_EQ(topics.size(), 2u);
  edtest::WriteDataFiles(net[1].dir, {topics[1]}, {});
  std::string rules = net[1].dir.Read("KIVOR3.DAT");
  net[1].dir.Write("KIVOR3.DAT", rules.substr(votedata::kRulesRecordSize));
  EXPECT_EQ(CallerVote(net[1].dir, 0, 2, "Hal"), votedata::StoreResult::kStored);
  net.Round();
  EXPECT_EQ(Counts(Topics(net[0].dir)[0]), (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(Topics(net[1].dir).size(), 1u);  // not appended a second time
}

TEST_P(SharedTopicTest, TheOriginsDeletionWithdrawsItAndAFullListWaits) {
  Network net(3, GetParam());
  edtest::WriteDataFiles(net[0].dir, {Topic("Going", "A", {"x", "y"})}, {});
  // C's list is full: the topic waits there until there is room.
  std::vector<votedata::TopicRecord> full(256, Topic("Local", "C", {"p"}));
  edtest::WriteDataFiles(net[2].dir, full, {});
  ASSERT_EQ(net.Job(0, {"/NETSHARE=1"}).code, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(net.Job(i, {"/NETSCAN"}).code, 0);
  net.Carry();
  ASSERT_EQ(net.Job(1, {"/NETTOSS"}).code, 0);
  const auto waits = net.Job(2, {"/NETTOSS"});
  EXPECT_EQ(waits.code, 0);
  EXPECT_NE(waits.err.find("waits for room"), std::string::npos) << waits.err;
  EXPECT_EQ(Topics(net[2].dir).size(), 256u);
  full.pop_back();
  edtest::WriteDataFiles(net[2].dir, full, {});
  net[2].dir.Write("KIVOR3.DAT", "");
  ASSERT_EQ(net.Job(2, {"/NETTOSS"}).code, 0);
  ASSERT_EQ(Topics(net[2].dir).size(), 256u);
  EXPECT_EQ(Topics(net[2].dir)[255].title.Str(), "Going");

  // A deletes it: the copies are closed, and kept for their sysops.
  edtest::WriteDataFiles(net[0].dir, {}, {});
  net[0].dir.Write("KIVOR3.DAT", "");
  net.Round();
  ASSERT_EQ(Topics(net[1].dir).size(), 1u);
  EXPECT_TRUE(Rules(net[1].dir, 0).closed);
  EXPECT_TRUE(Rules(net[2].dir, 255).closed);
  EXPECT_EQ(CallerVote(net[1].dir, 0, 1, "Jo"), votedata::StoreResult::kTopicClosed);
}

INSTANTIATE_TEST_SUITE_P(Areas, SharedTopicTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Jam" : "Msg"; });

TEST(NetJobs, KeyIsMadeOnceAndKeptPrivate) {
  TempDir dir;
  dir.WriteLines("KIVOR.INI", {"[net]", "address = 2:250/7"});
  const auto first = RunKivored(dir, {"/NETKEY"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("2:250/7 = ")) << first.out;
  EXPECT_EQ(first.out.size(), std::string("2:250/7 = ").size() + 44 + 1);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("KIVORNET.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string key = dir.Read("KIVORNET.KEY");
  // Asked again: the same line, the key untouched.
  const auto again = RunKivored(dir, {"/NETKEY"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(dir.Read("KIVORNET.KEY"), key);
  // A key others may read is refused.
  ASSERT_EQ(::chmod(dir.File("KIVORNET.KEY").c_str(), 0644), 0);
  EXPECT_EQ(RunKivored(dir, {"/NETKEY"}).code, 66);
}

TEST(NetJobs, ExitCodesOfSettingsAndFiles) {
  TempDir dir;
  edtest::WriteDataFiles(dir, {Topic("T", "A", {"a", "b"})}, {});
  struct Case {
    std::vector<std::string> ini;
    std::vector<std::string> args;
    int code;
  };
  const std::string area = "area_path = " + dir.File("no-area");
  const std::vector<Case> cases = {
      {{}, {"/NETKEY"}, 64},                            // no [net] address
      {{"[net]", "address = 2:250"}, {"/NETKEY"}, 64},  // a bad address
      {{"[net]", "address = 2:250/1", "area_type = squish"}, {"/NETTOSS"}, 64},
      {{"[net]", "address = 2:250/1", "[net.members]", "2:250/1 = short"}, {"/NETSCAN"}, 64},
      {{"[net]", "address = 2:250/1"}, {"/NETSHARE=x"}, 64},
      {{"[net]", "address = 2:250/1"}, {"/NETSHARE=2"}, 64},  // no topic 2
      {{"[net]", "address = 2:250/1"}, {"/NETSCAN=1"}, 64},
      {{"[net]", "address = 2:250/1", "area = D"}, {"/NETSCAN"}, 64},  // own line missing
  };
  for (const Case& c : cases) {
    dir.WriteLines("KIVOR.INI", c.ini);
    const auto r = RunKivored(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " with " << ::testing::PrintToString(c.ini) << "\n"
                              << r.err;
  }
  // With its own line: a key, a directory or an area that is not there.
  dir.WriteLines("KIVOR.INI", {"[net]", "address = 2:250/1"});
  const auto key = RunKivored(dir, {"/NETKEY"});
  ASSERT_EQ(key.code, 0);
  const std::string own = key.out.substr(0, key.out.find('\n'));
  dir.WriteLines("KIVOR.INI", {"[net]", "address = 2:250/1", "area = D", area,
                               "outbound_packets = " + dir.File("no-out"), "[net.members]", own});
  EXPECT_EQ(RunKivored(dir, {"/NETSCAN"}).code, 66);
  EXPECT_EQ(RunKivored(dir, {"/NETTOSS"}).code, 66);
  dir.WriteLines("KIVOR.INI", {"[net]", "address = 2:250/1", "area = D", area,
                               "outbound_packets = " + dir.Path(), "key_file = OTHER.KEY",
                               "[net.members]", own});
  EXPECT_EQ(RunKivored(dir, {"/NETSCAN"}).code, 66);
  // Another network job running: busy.
  dir.WriteLines("KIVOR.INI", {"[net]", "address = 2:250/1"});
  platform::FileHandle lock;
  ASSERT_TRUE(lock.Open(dir.File("KIVORNET.LCK"), O_RDWR | O_CREAT));
  ASSERT_TRUE(platform::LockRange(lock.Fd(), 0, 1, platform::LockKind::kExclusive, false));
  EXPECT_EQ(RunKivored(dir, {"/NETSHARE=1"}).code, 75);
}

TEST(NetMap, EncodesAndRefusesDamage) {
  votedata::NetMap map;
  votedata::NetTopicMap t{};
  t.topic = {2, 250, 1, 0, 0x42};
  t.record = 3;
  t.origin = 1;
  t.title = "Best editor";
  t.choices[0] = {2, 250, 1, 0, 0x43};
  map.topics.push_back(t);
  votedata::NetSentBallot b{};
  b.topic = t.topic;
  b.choice = t.choices[0];
  b.voter = "Ann";
  map.ballots.push_back(b);
  const std::string bytes = votedata::EncodeNetMap(map);
  ASSERT_EQ(bytes.size(), 24u + 376u + 64u);
  const auto back = votedata::DecodeNetMap(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(votedata::EncodeNetMap(*back), bytes);
  EXPECT_EQ(back->topics[0].record, 3);
  EXPECT_EQ(back->ballots[0].voter.Str(), "Ann");

  auto damaged = [&](std::size_t at, char value) {
    std::string d = bytes;
    d[at] = value;
    return d;
  };
  EXPECT_FALSE(votedata::DecodeNetMap(bytes.substr(0, bytes.size() - 1)));  // cut short
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(0, 'X')));                    // magic
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(8, 2)));                      // topic count
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(24 + 17, 7)));                // state
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(24 + 15, '\x7f')));           // record
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(24 + 28, 71)));               // title length
  EXPECT_FALSE(votedata::DecodeNetMap(damaged(24 + 376 + 24, 37)));         // voter length
  EXPECT_TRUE(votedata::DecodeNetMap(std::string_view(bytes).substr(0, 24)) == std::nullopt);
}

}  // namespace
