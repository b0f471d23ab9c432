// No caller waits for another: a node stopped (SIGSTOP) in the middle of a
// store keeps the update lock, yet every other node starts, lists and reads
// without waiting; a node whose caller stores meanwhile waits, and that wait
// watches its caller as the key wait does: a hang-up on any kind of line ends
// it at once, the time running out ends it as a time-up, and after 10 s the
// caller is told the booth is busy and may give up. Nothing is stored for a
// session that ended or gave up while it waited.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/door/door_files.h"
#include "tests/door/file_rules.h"
#include "tests/support/file_faults.h"
#include "votedata/data_files.h"

namespace {

using doortest::CheckInvariants;
using doortest::DoorFiles;
using doortest::RemoteCaller;
using testsupport::CallerKind;
using testsupport::Millis;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The process state letter of /proc/<pid>/stat ('T' once stopped).
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

bool WaitUntilStopped(pid_t pid) {
  const auto start = Clock::now();
  while (MsSince(start) < 10000) {
    if (StateOf(pid) == 'T') return true;
    std::this_thread::sleep_for(Millis{5});
  }
  return false;
}

// The environment that stops the door (SIGSTOP, by its own hand) just before
// its `at`-th write or sync (`call`: "change") of the door directory's files;
// 0 only counts them into `counts`.
testsupport::Environment StopEnvironment(const DoorFiles& dir, int at, const std::string& counts) {
  testsupport::Environment env =
      testsupport::FaultEnvironment(dir.Path(), {"change", 0}, at, counts);
  env.emplace_back("KIVOR_FAULT_STOP", "1");
  return env;
}

// Ann's vote on topic 1, choice 1, from the menu; true once the door has
// the storing Enter.
::testing::AssertionResult StartVote(RemoteCaller& c) {
  c.Choose(4);
  if (auto r = c.Next("Vote on which topic?"); !r) return r;
  c.t.Type("1\r");
  if (auto r = c.Next("Select which choice?"); !r) return r;
  c.t.Type("1\r");
  return ::testing::AssertionSuccess();
}

void SetUpBoard(const DoorFiles& dir, std::string_view caller, std::string_view minutes = "60") {
  dir.SetUpRemote(caller);
  dir.WriteDoorSys(caller, "GR", "COM1:", minutes);
  dir.AddTopic({"Tea?", "Sysop", {"yes", "no"}, {}});
  dir.AddTopic({"Cake?", "Sysop", {"yes", "no"}, {}});
}

// The writes and syncs a session makes that starts, votes once and quits, and
// one that only starts and quits: the store's steps are those between.
struct Steps {
  int first = 0, last = 0;
};

Steps StoreSteps() {
  auto run = [](bool vote) {
    DoorFiles dir;
    SetUpBoard(dir, "Ann Caller");
    const std::string counts = dir.File("counts");
    RemoteCaller ann(dir);
    testsupport::ProcessOptions o = dir.Options();
    o.rows = 24;
    o.env = testsupport::FaultEnvironment(dir.Path(), {"change", 0}, 0, counts);
    EXPECT_TRUE(ann.t.Start(o)) << ann.t.Error();
    EXPECT_TRUE(doortest::WaitForMenu(ann.t));
    if (vote) {
      EXPECT_TRUE(StartVote(ann));
      EXPECT_TRUE(ann.MenuBack());
    }
    EXPECT_TRUE(ann.Quit());
    return testsupport::FaultCalls(counts);
  };
  const int startAndQuit = run(false);
  return {startAndQuit + 1, run(true) - 0};
}

// A holder stopped at each step of its store: a new node starts, shows its
// menu and lists the topics with the caller's marks, all without waiting;
// once the holder goes on, its vote is stored and the files keep their rules.
TEST(StoreWait, ANodeStoppedAtAnyStepOfAStoreHoldsNoOtherNodeBack) {
  const Steps steps = StoreSteps();
  ASSERT_GT(steps.last, steps.first);
  for (int at = steps.first; at <= steps.last; ++at) {
    SCOPED_TRACE(testing::Message() << "stopped before change call " << at);
    DoorFiles dir;
    SetUpBoard(dir, "Ann Caller");
    RemoteCaller ann(dir);
    testsupport::ProcessOptions o = dir.Options();
    o.rows = 24;
    o.env = StopEnvironment(dir, at, dir.File("counts"));
    ASSERT_TRUE(ann.t.Start(o)) << ann.t.Error();
    ASSERT_TRUE(doortest::WaitForMenu(ann.t));
    ASSERT_TRUE(StartVote(ann));
    const bool stopped = WaitUntilStopped(ann.t.process().Pid());
    if (stopped) {
      dir.WriteDoorSys("Bob Other");
      RemoteCaller bob(dir);
      const auto start = Clock::now();
      ASSERT_TRUE(bob.Start()) << bob.t.Dump();
      bob.Choose(4);
      EXPECT_TRUE(bob.Next("Vote on which topic?")) << bob.t.Dump();
      // A generous bound: the node waited for nobody.
      EXPECT_LT(MsSince(start), 5000);
      EXPECT_TRUE(bob.t.WaitForText("Cake?"));
      bob.t.Type("\r");
      EXPECT_TRUE(bob.MenuBack());
      EXPECT_TRUE(bob.Quit());
      ann.t.process().Signal(SIGCONT);
    }
    ASSERT_TRUE(ann.MenuBack()) << ann.t.Dump();
    ASSERT_TRUE(ann.Quit());
    ASSERT_EQ(dir.Votes().size(), 1u);
    EXPECT_EQ(dir.Topics()[0].votes[0], 1);
    CheckInvariants(dir);
  }
}

enum class Line { kPty, kStdioSocket, kStdioPipes, kSerialTty };

const char* NameOf(Line line) {
  switch (line) {
    case Line::kPty:
      return "pty";
    case Line::kStdioSocket:
      return "socket";
    case Line::kStdioPipes:
      return "pipes";
    case Line::kSerialTty:
      return "tty that is not the controlling terminal";
  }
  return "";
}

// Starts a node for `caller` on `line` in `dir` and brings it to the menu.
::testing::AssertionResult StartOn(RemoteCaller& c, const DoorFiles& dir, Line line,
                                   std::string_view caller) {
  testsupport::ProcessOptions o = dir.Options();
  o.rows = 24;
  if (line == Line::kSerialTty) {
    // DOOR32.SYS, comm type 1: the line is descriptor 5, as a host hands a
    // serial port over.
    dir.WriteConfig("DOOR32.SYS");
    dir.WriteLines("DOOR32.SYS", {"1", "5", "38400", "Host BBS", "17", std::string(caller),
                                  std::string(caller), "100", "60", "1", "1"});
    o.caller = CallerKind::kTty;
    o.caller_fd = 5;
  } else {
    dir.WriteConfig("DOOR.SYS");
    dir.WriteDoorSys(caller);
    if (line == Line::kStdioSocket) {
      o.caller = CallerKind::kSocket;
      o.caller_fd = 0;
    } else if (line == Line::kStdioPipes) {
      o.caller = CallerKind::kPipes;
    }
  }
  if (!c.t.Start(o)) return ::testing::AssertionFailure() << c.t.Error();
  return doortest::WaitForMenu(c.t);
}

// Ann, stopped just before the first sync of her store (its journal's):
// she holds the update lock.
struct StoppedHolder {
  explicit StoppedHolder(const DoorFiles& dir) : ann(dir) {
    const int syncsAtStart = [] {
      DoorFiles probe;
      SetUpBoard(probe, "Ann Caller");
      RemoteCaller c(probe);
      testsupport::ProcessOptions o = probe.Options();
      o.env = testsupport::FaultEnvironment(probe.Path(), {"sync", 0}, 0, probe.File("counts"));
      EXPECT_TRUE(c.t.Start(o));
      EXPECT_TRUE(doortest::WaitForMenu(c.t));
      EXPECT_TRUE(c.Quit());
      return testsupport::FaultCalls(probe.File("counts"));
    }();
    testsupport::ProcessOptions o = dir.Options();
    o.rows = 24;
    o.env = testsupport::FaultEnvironment(dir.Path(), {"sync", 0}, syncsAtStart + 1,
                                          dir.File("counts"));
    o.env.emplace_back("KIVOR_FAULT_STOP", "1");
    EXPECT_TRUE(ann.t.Start(o)) << ann.t.Error();
    EXPECT_TRUE(doortest::WaitForMenu(ann.t));
    EXPECT_TRUE(StartVote(ann));
    stopped = WaitUntilStopped(ann.t.process().Pid());
  }
  // Lets Ann go on; her vote is stored.
  void GoOn() {
    ann.t.process().Signal(SIGCONT);
    EXPECT_TRUE(ann.MenuBack()) << ann.t.Dump();
    EXPECT_TRUE(ann.Quit());
  }
  RemoteCaller ann;
  bool stopped = false;
};

// Whatever still waits in the journal is made durable and written, as the
// editor's start does it: a vote given up is not among it.
void CommitWhatWaits(const DoorFiles& dir) {
  votedata::DataFiles files;
  ASSERT_EQ(votedata::OpenDataFiles(files, dir.Path() + "/", true), votedata::SessionOpen::kOpened);
}

// A waiting node whose caller hangs up ends at once (the line's end seen on
// its descriptor; on the pipes and the tty no SIGHUP comes), and its vote is
// not stored when the holder goes on.
TEST(StoreWait, AWaiterWhoseCallerHangsUpEndsAtOnceAndStoresNothing) {
  for (Line line : {Line::kPty, Line::kStdioSocket, Line::kStdioPipes, Line::kSerialTty}) {
    SCOPED_TRACE(NameOf(line));
    DoorFiles dir;
    SetUpBoard(dir, "Ann Caller");
    StoppedHolder holder(dir);
    ASSERT_TRUE(holder.stopped);
    RemoteCaller bob(dir);
    ASSERT_TRUE(StartOn(bob, dir, line, "Bob Other"));
    ASSERT_TRUE(StartVote(bob));
    std::this_thread::sleep_for(Millis{500});  // waiting for the lock by now
    ASSERT_TRUE(bob.t.process().Running());
    const auto start = Clock::now();
    bob.t.HangUp();
    const testsupport::ExitStatus end = bob.t.WaitForExit(Millis{5000});
    const long long took = MsSince(start);
    EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
    // 250 ms is the goal; the bound leaves room for a loaded machine.
    EXPECT_LT(took, 1000) << "ended " << took << " ms after the hang-up";
    RecordProperty(std::string("hang-up to end (ms), ") + NameOf(line), static_cast<int>(took));
    holder.GoOn();
    CommitWhatWaits(dir);
    ASSERT_EQ(dir.Votes().size(), 1u);
    EXPECT_EQ(dir.Votes()[0].voterName.View(), "Ann Caller");
    CheckInvariants(dir);
  }
}

// After 10 s of waiting the caller is told that the booth is busy; a key
// then gives up (the vote is not stored, the caller is told so and is back
// at the menu, and the log says how long the node waited). A caller who
// does not give up and whose time runs out meanwhile ends as a time-up.
TEST(StoreWait, AfterTenSecondsTheBoothIsBusyAndTheCallerMayGiveUpOrRunOutOfTime) {
  DoorFiles dir;
  SetUpBoard(dir, "Ann Caller");
  StoppedHolder holder(dir);
  ASSERT_TRUE(holder.stopped);

  RemoteCaller bob(dir), cid(dir);
  ASSERT_TRUE(StartOn(bob, dir, Line::kPty, "Bob Other"));
  dir.WriteDoorSys("Cid Third", "GR", "COM1:", "1");
  {
    testsupport::ProcessOptions o = dir.Options();
    o.rows = 24;
    ASSERT_TRUE(cid.t.Start(o));
    ASSERT_TRUE(doortest::WaitForMenu(cid.t));
  }
  const auto start = Clock::now();
  ASSERT_TRUE(StartVote(bob));
  ASSERT_TRUE(StartVote(cid));
  EXPECT_TRUE(bob.t.WaitForText("The booth is busy", Millis{20000})) << bob.t.Dump();
  EXPECT_GE(MsSince(start), 9500);
  bob.t.Type(" ");
  EXPECT_TRUE(bob.t.WaitForText("Your vote could not be stored")) << bob.t.Dump();
  EXPECT_TRUE(bob.t.WaitForText("press any key"));
  bob.t.Type(" ");
  EXPECT_TRUE(bob.MenuBack());
  EXPECT_TRUE(bob.Quit());
  EXPECT_NE(bob.t.process().Stderr().find("s for another node's change of the data files; the "
                                          "caller gave up"),
            std::string::npos)
      << bob.t.process().Stderr();

  // Cid's minute runs out while he waits.
  EXPECT_TRUE(cid.t.WaitForText("The booth is busy"));
  const testsupport::ExitStatus end = cid.t.WaitForExit(Millis{90000});
  EXPECT_TRUE(end.exited && end.code == 0) << end.Describe();
  // The local console's message (the BBS's log).
  EXPECT_NE(cid.t.process().Stderr().find("You ran out of time!"), std::string::npos)
      << cid.t.Dump();

  holder.GoOn();
  CommitWhatWaits(dir);
  ASSERT_EQ(dir.Votes().size(), 1u);
  EXPECT_EQ(dir.Votes()[0].voterName.View(), "Ann Caller");
  CheckInvariants(dir);
}

}  // namespace
