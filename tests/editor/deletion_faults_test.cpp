// kivored deleting a topic on a disk that fills up or fails: the n-th write,
// sync or rename of the data files and the deletion journal fails, for every
// n the deletion reaches. The editor must end by itself, not by a signal,
// with its run-time error report (or a line naming the file and the
// system's reason); the next start must find the files as before the
// deletion or as after it, and no journal left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/editor/editor_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using testsupport::FileFault;
using testsupport::Millis;
using testsupport::TempDir;
using testsupport::Terminal;

struct EditorRun {
  testsupport::ExitStatus status;
  std::string said;   // standard error
  std::string shown;  // the sysop's screen at the end
};

// Deletes the first topic and leaves the editor.
EditorRun DeleteFirstTopic(const TempDir& dir, const testsupport::Environment& env, int count) {
  Terminal t;
  testsupport::ProcessOptions options = edtest::EditorIn(dir);
  options.env.insert(options.env.end(), env.begin(), env.end());
  EditorRun r;
  if (!t.Start(options) || !edtest::WaitForRecordScreen(t, 1, count)) {
    r.status = t.WaitForExit(Millis{5000});
    r.said = t.process().Stderr();
    r.shown = t.Dump();
    return r;
  }
  t.Type("D");
  // Either the next record screen, or the editor's end.
  t.WaitUntil(
      [&](const testsupport::VtermScreen&) {
        return !t.process().Running() || t.screen().Contains(edtest::TopicCounter(1, count - 1));
      },
      "the deletion's end");
  if (t.process().Running()) t.Type("Q");
  r.status = t.WaitForExit(Millis{10000});
  r.said = t.process().Stderr();
  r.shown = t.Dump();
  return r;
}

class DeletionOnAFailingDisk : public ::testing::TestWithParam<FileFault> {};

TEST_P(DeletionOnAFailingDisk, EndsWithItsReportAndTheNextStartFindsBeforeOrAfter) {
  const FileFault fault = GetParam();
  const edtest::Fixture before = edtest::MixedFixture(4, 30);
  const edtest::Fixture after = edtest::AfterDeletion(before, 0);
  const int count = static_cast<int>(before.topics.size());
  int calls;
  {
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    const std::string counts = dir.File("counts");
    EditorRun clean =
        DeleteFirstTopic(dir, testsupport::FaultEnvironment(dir.Path(), fault, 0, counts), count);
    ASSERT_TRUE(clean.status.exited && clean.status.code == 0) << clean.status.Describe();
    ASSERT_EQ(dir.Read("KIVOR1.DAT"), edtest::Bytes(after.topics));
    calls = testsupport::FaultCalls(counts);
  }

  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE(std::string(fault.call) + " " + std::to_string(n) + " of " +
                 std::to_string(calls) + " fails: " + std::strerror(fault.err));
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    EditorRun r = DeleteFirstTopic(
        dir, testsupport::FaultEnvironment(dir.Path(), fault, n, dir.File("counts")), count);
    ASSERT_FALSE(r.status.running) << "kivored still running";
    EXPECT_TRUE(r.status.exited) << r.status.Describe() << "\n" << r.said;
    const bool reported = (r.said.find("Runtime error ") != std::string::npos ||
                           r.shown.find("Runtime error ") != std::string::npos) &&
                          r.status.exited && r.status.code != 0;
    // A line naming the file and the reason: on standard error (the log) or,
    // for a message of the editor's own, on its screen.
    const auto names = [&](const std::string& text) {
      return text.find(std::strerror(fault.err)) != std::string::npos &&
             text.find("KIVOR") != std::string::npos;
    };
    const bool told = names(r.said) || names(r.shown);
    const bool deleted = dir.Read("KIVOR1.DAT") == edtest::Bytes(after.topics) &&
                         dir.Read("KIVOR2.DAT") == edtest::Bytes(after.votes);
    // A failed sync of the directory after the journal was created loses
    // nothing when the deletion went through.
    const bool harmless = deleted && r.status.code == 0;
    EXPECT_TRUE(reported || told || harmless)
        << "nothing says why (" << r.status.Describe() << "):\n"
        << r.said << "\n"
        << r.shown;

    // The next start finishes or drops what the journal holds: the files as
    // before the deletion or as after it.
    {
      Terminal t;
      ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
      t.Type("Q");
      EXPECT_EQ(t.WaitForExit().code, 0);
    }
    const std::string topics = dir.Read("KIVOR1.DAT"), votes = dir.Read("KIVOR2.DAT");
    EXPECT_TRUE((topics == edtest::Bytes(before.topics) && votes == edtest::Bytes(before.votes)) ||
                (topics == edtest::Bytes(after.topics) && votes == edtest::Bytes(after.votes)))
        << "the files are neither as before the deletion nor as after it";
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(DeletionOnAFullDisk, SaysWhichFileAndWhyAndThatNothingWasDeleted) {
  // The disk fills while the journal is written (the first write that is the
  // journal's): the editor ends with a line that names the file and the
  // reason, not a run-time error, and the files are as they were.
  const edtest::Fixture before = edtest::MixedFixture(4, 30);
  const FileFault full{"write", ENOSPC};
  for (int n = 1; n <= 10; ++n) {
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    EditorRun r = DeleteFirstTopic(
        dir, testsupport::FaultEnvironment(dir.Path(), full, n, dir.File("counts")),
        static_cast<int>(before.topics.size()));
    if (r.said.find("write " + dir.File("KIVOR.TMP") + "]") == std::string::npos) continue;
    EXPECT_TRUE(r.status.exited && r.status.code != 0) << r.status.Describe();
    // On the sysop's screen, where the editor's messages go (the line wraps).
    EXPECT_NE(r.shown.find("KIVOR.TMP write: No space left on device; the topic was"),
              std::string::npos)
        << r.shown;
    EXPECT_NE(r.shown.find("not deleted, the data files are as they were."), std::string::npos);
    EXPECT_EQ(r.shown.find("Runtime error"), std::string::npos) << r.shown;
    EXPECT_EQ(r.said.find("Runtime error"), std::string::npos) << r.said;
    EXPECT_EQ(dir.Read("KIVOR1.DAT"), edtest::Bytes(before.topics));
    EXPECT_EQ(dir.Read("KIVOR2.DAT"), edtest::Bytes(before.votes));
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    return;
  }
  FAIL() << "no run failed at the journal's first write";
}

INSTANTIATE_TEST_SUITE_P(Faults, DeletionOnAFailingDisk,
                         ::testing::ValuesIn(testsupport::kFileFaults));

}  // namespace
