// The real door on a disk that fills up or fails: a whole session (a new
// topic, a vote, an own choice) in which the n-th write, sync or rename of
// the data files fails, for every n the session reaches. Each run must end
// by itself, not by a signal, saying what failed and why (or with the
// run-time error report and its exit code); and the files the
// next door finds keep their rules. Two failures may pass unsaid, as long as
// nothing is lost by them (the run ends with the files of a run without a
// fault): the directory's sync after a file was created, and the clearing of
// the update journal after a change is durable (the next holder of the
// update lock finds the mark and writes once more what the files hold).
#include "tests/support/file_faults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/door/door_files.h"
#include "tests/door/file_rules.h"

namespace {

using doortest::DoorFiles;
using testsupport::FileFault;
using testsupport::Millis;

struct Session {
  testsupport::ExitStatus status;
  std::string said;   // standard error
  std::string shown;  // what the caller received
};

// A caller's session, typed ahead: a topic added, a vote on topic 1, an own
// choice on the new topic 2; then the door is left.
Session RunSession(const DoorFiles& dir, const testsupport::Environment& env) {
  testsupport::Process door;
  testsupport::ProcessOptions options = dir.Options();
  options.rows = 24;
  options.raw = true;
  options.env = env;
  Session s;
  if (!door.Start(options)) {
    s.said = door.Error();
    return s;
  }
  door.WaitForOutput("vote for everything");
  const char* strokes[] = {"\r",
                           "Fault topic\r",
                           "yes\r",
                           "no\r",
                           "\r",
                           " ",
                           "\x1b[B\x1b[B\x1b[B",
                           "\r",
                           "1\r",
                           "2\r",
                           " ",
                           "\r",
                           "2\r",
                           "3\r",
                           "mine\r",
                           " ",
                           "q"};
  for (const char* keys : strokes) {
    door.Send(keys, Millis{2000});
    door.Pump(Millis{30});
  }
  // A door that still waits (for a key after a message the typed-ahead
  // session did not expect) is hung up on, as a caller who leaves.
  s.status = door.WaitForExit(Millis{3000});
  if (s.status.running) {
    door.HangUp(true);
    s.status = door.WaitForExit(Millis{10000});
  }
  s.said = door.Stderr();
  s.shown = door.Output();
  return s;
}

void SetUpBoard(const DoorFiles& dir) {
  dir.SetUpRemote("Pat Caller");
  dir.AddTopic({"Best editor", "Ann", {"vi", "emacs"}, {1, 0}});
  dir.AddVote(0, 1, "Ann");
}

// The file the failing call was made on, from the preloaded library's trace.
std::string FailedOn(const std::string& said, const FileFault& fault, int n) {
  const std::string mark = "[fault " + std::to_string(n) + ": " + fault.call + " ";
  const std::size_t at = said.find(mark);
  if (at == std::string::npos) return "";
  const std::size_t from = at + mark.size();
  return said.substr(from, said.find(']', from) - from);
}

class DoorOnAFailingDisk : public ::testing::TestWithParam<FileFault> {};

TEST_P(DoorOnAFailingDisk, EndsSayingWhyAndLeavesTheFilesWhole) {
  const FileFault fault = GetParam();
  int calls;
  std::string cleanTopics, cleanVotes;
  {
    DoorFiles dir;
    SetUpBoard(dir);
    const std::string counts = dir.File("counts");
    Session clean = RunSession(dir, testsupport::FaultEnvironment(dir.Path(), fault, 0, counts));
    ASSERT_TRUE(clean.status.exited && clean.status.code == 0) << clean.status.Describe();
    ASSERT_EQ(doortest::CheckInvariants(dir), "");
    ASSERT_EQ(dir.Topics().size(), 2u) << "the session did not add its topic";
    calls = testsupport::FaultCalls(counts);
    cleanTopics = dir.Read("KIVOR1.DAT");
    cleanVotes = dir.Read("KIVOR2.DAT");
  }
  if (std::string(fault.call) != "rename") {
    ASSERT_GT(calls, 0);
  }

  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE(std::string(fault.call) + " " + std::to_string(n) + " of " +
                 std::to_string(calls) + " fails: " + std::strerror(fault.err));
    DoorFiles dir;
    SetUpBoard(dir);
    Session s =
        RunSession(dir, testsupport::FaultEnvironment(dir.Path(), fault, n, dir.File("counts")));
    ASSERT_FALSE(s.status.running) << "still running after the hang-up";
    EXPECT_TRUE(s.status.exited) << s.status.Describe() << "\n" << s.said;
    const std::string failedOn = FailedOn(s.said, fault, n);
    const bool lostNothing =
        dir.Read("KIVOR1.DAT") == cleanTopics && dir.Read("KIVOR2.DAT") == cleanVotes;
    // Said either in a line that names the file and the system's reason, or
    // in the run-time error report, which ends the door with its code.
    const bool reported =
        s.said.find("Runtime error ") != std::string::npos && s.status.exited && s.status.code != 0;
    const bool harmless = failedOn == dir.Path() || failedOn == dir.File("KIVOR.JNL");
    if (!(harmless && lostNothing) && !reported) {
      EXPECT_NE(s.said.find(std::strerror(fault.err)), std::string::npos)
          << "nothing says why (the call on " << failedOn << " failed):\n"
          << s.said << "\nthe caller saw:\n"
          << s.shown;
      EXPECT_NE(s.said.find("KIVOR"), std::string::npos) << "no file named:\n" << s.said;
    }

    // The next door finds the files whole (finishing what the journal holds).
    Session next = RunSession(dir, {});
    EXPECT_TRUE(next.status.exited) << next.status.Describe() << "\n" << next.said;
    EXPECT_EQ(doortest::CheckInvariants(dir), "");
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DoorOnAFailingDisk, ::testing::ValuesIn(testsupport::kFileFaults),
                         [](const ::testing::TestParamInfo<FileFault>& p) {
                           return std::string(p.param.call);
                         });

}  // namespace
