// Deleting topics with kivored: the files afterwards, the topic shown next,
// and an editor killed in the middle of a deletion.
#include "votedata/deletion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "editor/editing.h"
#include "editor/editor_state.h"
#include "editor/record_screen.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/stop_at_call.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"

namespace {

using edtest::Fixture;
using testsupport::TempDir;
using testsupport::Terminal;

using edtest::Row;

// Starts kivored and pages to topic record `k`.
::testing::AssertionResult OpenAtTopic(Terminal& t, const TempDir& dir, int k, int count) {
  // Each "]" is typed after the previous screen has been seen, so a failure names the step where
  // paging stuck. With k = 2 and 5 topics it waits for "2 of 5", then "3 of 5"; k = 0 types
  // nothing.
  auto started = edtest::StartAtRecordScreen(t, dir);
  if (!started) return started;
  for (int i = 1; i <= k; ++i) {
    t.Type("]");
    auto shown = edtest::WaitForRecordScreen(t, i + 1, count);
    if (!shown) return shown;
  }
  return ::testing::AssertionSuccess();
}

// Holds both files to the fixture byte for byte and wants the journal gone. Sizes are checked
// apart from contents because they come from the record size constants, while Bytes goes by sizeof
// of the structs.
void ExpectFiles(const TempDir& dir, const Fixture& f) {
  EXPECT_EQ(dir.Size("KIVOR1.DAT"),
            static_cast<long>(f.topics.size() * votedata::kTopicRecordSize));
  EXPECT_EQ(dir.Size("KIVOR2.DAT"), static_cast<long>(f.votes.size() * votedata::kVoteRecordSize));
  // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary files.
  EXPECT_TRUE(dir.Read("KIVOR1.DAT") == edtest::Bytes(f.topics)) << "the topic file differs";
  EXPECT_TRUE(dir.Read("KIVOR2.DAT") == edtest::Bytes(f.votes)) << "the vote file differs";
  EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
}

// The mixed fixture with a topic nobody voted on put in at record `at`.
Fixture WithUnvotedTopic(Fixture f, int at) {
  f.topics.insert(f.topics.begin() + at, edtest::Topic("Nobody cares", "Nemo", {"Either", "Or"}));
  // Votes from `at` upwards follow their topics one place on, which leaves no vote on the new
  // record. With `at` = 2 a vote on 2 becomes 3 and a vote on 1 stays.
  for (auto& v : f.votes)
    if (v.topicIndex >= at) ++v.topicIndex;
  return f;
}

// Topics are counted from 0 in `k` but from 1 in `shownAfter`. Deleting record 2 of 5 shows topic
// 3, the one that moved into the gap; deleting the last, record 4, has no successor and shows
// topic 4 of 4.
TEST(EditorDeletion, RemovesTheTopicAndItsVotesAndRenumbersTheLaterOnes) {
  struct Case {
    const char* what;
    Fixture before;
    int k;
    int shownAfter;  // the topic number shown after the deletion
    bool voted;      // whether the topic has votes to remove
  };
  const Fixture mixed = edtest::MixedFixture(5, 40);
  const Case cases[] = {
      {"the first topic", mixed, 0, 1, true},
      {"a middle topic", mixed, 2, 3, true},
      {"the last topic", mixed, 4, 4, true},
      {"a topic nobody voted on", WithUnvotedTopic(mixed, 2), 2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    edtest::WriteDataFiles(dir, c.before.topics, c.before.votes);
    const int count = static_cast<int>(c.before.topics.size());
    const Fixture after = edtest::AfterDeletion(c.before, c.k);
    // Tests the fixture, not the editor: a case marked as voted must really lose votes, or it
    // would not exercise their removal.
    ASSERT_EQ(after.votes.size() < c.before.votes.size(), c.voted);

    Terminal t;
    ASSERT_TRUE(OpenAtTopic(t, dir, c.k, count));
    t.Type("D");
    // The lowered total in the counter tells the new screen from the one before the key, so row 6
    // is not read too early.
    ASSERT_TRUE(edtest::WaitForRecordScreen(t, c.shownAfter, count - 1));
    EXPECT_EQ(Row(t, 6),
              "<1> Topic: " + after.topics[static_cast<std::size_t>(c.shownAfter - 1)].title.Str());
    t.Type("Q");
    EXPECT_EQ(t.WaitForExit().code, 0);
    ExpectFiles(dir, after);
  }
  // Putting the unvoted topic in and deleting it again gives the fixture back.
  EXPECT_TRUE(edtest::Bytes(edtest::AfterDeletion(WithUnvotedTopic(mixed, 2), 2).votes) ==
              edtest::Bytes(mixed.votes));
}

// With no topic left there is no record screen to return to, so the test waits for the process to
// end instead of typing a quit key.
TEST(EditorDeletion, DeletingTheOnlyTopicEndsTheEditorWithExitCode1) {
  TempDir dir;
  Fixture before;
  before.topics = {edtest::Topic("Alone", "Solo", {"a", "b"}, {2, 1})};
  // The vote on index 3 belongs to no topic here. It must survive the deletion and still be
  // renumbered, from 3 to 2, while the three votes on index 0 go.
  before.votes = {edtest::Vote(0, 1, "One"), edtest::Vote(3, 1, "Stray"), edtest::Vote(0, 2, "Two"),
                  edtest::Vote(0, 1, "Three")};
  edtest::WriteDataFiles(dir, before.topics, before.votes);
  Terminal t;
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
  t.Type("d");
  auto status = t.WaitForExit();
  EXPECT_TRUE(status.exited && status.code == 1) << status.Describe() << t.Dump();
  EXPECT_TRUE(t.screen().Contains("There are no topics to edit!")) << t.Dump();
  // No topics are added, so ExpectFiles wants a topic file of zero bytes.
  Fixture after;
  after.votes = {edtest::Vote(2, 1, "Stray")};
  ExpectFiles(dir, after);
}

enum class Outcome { kBefore, kAfter, kNeither };

// Both files must match the same state. A topic file already shortened beside a vote file not yet
// renumbered is kNeither, the mixture these tests exist to catch.
Outcome Compare(const TempDir& dir, const Fixture& before, const Fixture& after) {
  std::string topics = dir.Read("KIVOR1.DAT");
  std::string votes = dir.Read("KIVOR2.DAT");
  if (topics == edtest::Bytes(before.topics) && votes == edtest::Bytes(before.votes))
    return Outcome::kBefore;
  if (topics == edtest::Bytes(after.topics) && votes == edtest::Bytes(after.votes))
    return Outcome::kAfter;
  return Outcome::kNeither;
}

// Starts kivored on the files left behind and quits it at once.
void StartAndQuit(const TempDir& dir) {
  Terminal t;
  // A failed ASSERT leaves just this helper; the calling test goes on to compare the files.
  ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit().code, 0);
}

// The editor's own option D on topic `k` of `dir`, its files through `fs`.
void DeleteWithOptionD(const TempDir& dir, int k, platform::FileSystem& fs) {
  platform::SystemClock clock;
  platform::Console console(clock);
  platform::SystemCalendar calendar;
  editor::Editor editor{console, calendar, {}};
  // File system and directory are set before StartEditor, so the start already works on `dir`
  // through `fs`. Running in the calling process, not in a separate kivored, is what lets the test
  // pass its own `fs`.
  editor.state.files.fileSystem = &fs;
  editor.state.dir = dir.Path() + "/";
  editor::StartEditor(editor);
  editor.state.currentIndex = k;
  editor::DeleteOption(editor);
}

// A first run to the end counts the calls and finds the journal's milestones; then each call
// number gets a fresh directory and a child process killed right after that call.
TEST(EditorDeletionKilled, AtEachCallTheNextStartFindsTheFilesBeforeOrAfter) {
  const Fixture before = edtest::MixedFixture(6, 300);
  const int k = 1;
  const Fixture after = edtest::AfterDeletion(before, k);
  // The deletion's changing calls, counted on a copy.
  testsupport::StopAtCall counting;
  {
    TempDir twin;
    edtest::WriteDataFiles(twin, before.topics, before.votes);
    DeleteWithOptionD(twin, k, counting);
  }
  const auto calls = static_cast<int>(counting.Calls().size());
  const testsupport::RewriteMoments moments = testsupport::MomentsOf(counting.Calls());
  // A zero here would make the `call >= moments.journalComplete` branch below true for every call,
  // and the expectations would mean nothing.
  ASSERT_GT(moments.journalComplete, 0);
  for (int call = 1; call <= calls; ++call) {
    SCOPED_TRACE("killed after call " + std::to_string(call));
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    // The SIGKILL has to hit a process of its own, since the parent must live on to restart the
    // editor and judge the files.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The editor's own option D, stopped by SIGKILL after the call.
      testsupport::StopAtCall fs(call, /*bySignal=*/true);
      DeleteWithOptionD(dir, k, fs);
      // Reached when the deletion made fewer than `call` calls; the parent then fails on the
      // missing signal. _exit keeps the child from running on as a second copy of the test or
      // running the parent's exit handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call not reached";

    StartAndQuit(dir);
    Outcome outcome = Compare(dir, before, after);
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    // Before the trailer is written the deletion must be dropped, and once the journal is complete
    // it must be carried through. If those were calls 5 and 7, calls 1 to 4 must give the old
    // files, 7 onwards the new ones, and 5 and 6 either, but never a mixture.
    if (call < moments.trailerWritten)
      EXPECT_EQ(outcome, Outcome::kBefore);
    else if (call >= moments.journalComplete)
      EXPECT_EQ(outcome, Outcome::kAfter);
    else
      EXPECT_NE(outcome, Outcome::kNeither);
  }
}

// Waits (spinning) until `path` exists or `exists` is false and it is gone.
bool WaitForFile(const std::string& path, bool exists, std::chrono::seconds limit) {
  // Polls without sleeping, because a pause could miss a short-lived file and would blur the
  // measured duration. A stat that fails for whatever reason counts as the file being gone.
  auto end = std::chrono::steady_clock::now() + limit;
  struct stat st;
  while (std::chrono::steady_clock::now() < end) {
    if ((stat(path.c_str(), &st) == 0) == exists) return true;
  }
  return false;
}

TEST(EditorDeletionKilled, KivoredKilledDuringADeletionLeavesTheFilesBeforeOrAfter) {
  // Enough votes that the deletion takes a while; the kills fall at moments
  // spread over it, from the journal's first appearance on.
  const Fixture before = edtest::MixedFixture(200, 250000);
  const int count = static_cast<int>(before.topics.size());
  // Deleting record 0 makes the most work: every vote that stays has to be renumbered.
  const Fixture after = edtest::AfterDeletion(before, 0);

  // One deletion to its end, to learn how long the journal lives.
  std::chrono::nanoseconds duration{};
  {
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    Terminal t;
    ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
    t.Type("D");
    ASSERT_TRUE(WaitForFile(dir.File("KIVOR.TMP"), true, std::chrono::seconds(30)));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForFile(dir.File("KIVOR.TMP"), false, std::chrono::seconds(60)));
    duration = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(edtest::WaitForRecordScreen(t, 1, count - 1));
    t.Type("q");
    EXPECT_EQ(t.WaitForExit().code, 0);
    ExpectFiles(dir, after);
  }

  // The kills are spaced by eighths of the measured duration: if it was 80 ms, they come 0, 10, 20
  // and so on up to 70 ms after the journal is seen.
  constexpr int kRuns = 8;
  int interrupted = 0, leftBefore = 0, leftAfter = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    edtest::WriteDataFiles(dir, before.topics, before.votes);
    {
      Terminal t;
      ASSERT_TRUE(edtest::StartAtRecordScreen(t, dir));
      t.Type("D");
      ASSERT_TRUE(WaitForFile(dir.File("KIVOR.TMP"), true, std::chrono::seconds(30)));
      std::this_thread::sleep_for(duration * run / kRuns);
      t.process().Kill();
      auto status = t.process().WaitForExit();
      ASSERT_EQ(status.signal, SIGKILL) << status.Describe();
      // Looked at before the restart, which is expected to remove the journal. A journal still
      // present means the kill came before the deletion had finished.
      if (dir.Exists("KIVOR.TMP")) ++interrupted;
    }
    StartAndQuit(dir);
    Outcome outcome = Compare(dir, before, after);
    // Either state will do, since a kill timed by the clock cannot be tied to a particular file
    // call.
    EXPECT_NE(outcome, Outcome::kNeither);
    EXPECT_FALSE(dir.Exists("KIVOR.TMP"));
    (outcome == Outcome::kBefore ? leftBefore : leftAfter)++;
  }
  std::cout << "deletions killed: " << kRuns << ", in the middle: " << interrupted
            << ", found as before: " << leftBefore << ", as after: " << leftAfter
            << " (a deletion took " << std::chrono::duration<double, std::milli>(duration).count()
            << " ms)\n";
  // If each kill came after the journal had gone, the runs would say nothing about interrupted
  // deletions.
  EXPECT_GE(interrupted, 1) << "no kill fell inside a deletion";
}

}  // namespace
