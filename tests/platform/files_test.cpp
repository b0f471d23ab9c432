// File name lookup, positioned block access, record locks and text files.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/wake_timer.h"
#include "tests/platform/child.h"
#include "tests/support/crash_files.h"
#include "tests/support/program_end.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FileHandle;
using platform::LockKind;
using platform::LockRange;
using platform::ResolveFileName;

TEST(ResolveFileName, SpelledFirstThenAnyCase) {
  testsupport::TempDir dir;
  std::string d = dir.Path() + "/";
  dir.Write("kivor1.dat", "");
  dir.Write("Strings.Txt", "");
  dir.Write("strings.txt", "");
  EXPECT_EQ(ResolveFileName(d, "KIVOR1.DAT"), d + "kivor1.dat");
  EXPECT_EQ(ResolveFileName(d, "strings.txt"), d + "strings.txt");  // as spelled wins
  EXPECT_EQ(ResolveFileName(d, "STRINGS.TXT").size(), d.size() + 11);
  EXPECT_EQ(ResolveFileName(d, "KIVOR2.DAT"), d + "KIVOR2.DAT");  // new files as spelled
  EXPECT_EQ(ResolveFileName(d + "missing/", "KIVOR1.DAT"), d + "missing/KIVOR1.DAT");
}

TEST(ResolveFileName, EmptyDirectoryIsTheCurrentOne) {
  testsupport::TempDir dir;
  dir.Write("door.sys", "");
  std::string path = dir.Path();
  platformtest::ChildEnd end = platformtest::RunInChild([path] {
    if (chdir(path.c_str()) != 0) _exit(50);
    _exit(ResolveFileName("", "DOOR.SYS") == "door.sys" ? 0 : 51);
  });
  EXPECT_EQ(end.code, 0);
}

TEST(FileHandle, PositionedBlocks) {
  testsupport::TempDir dir;
  FileHandle f;
  ASSERT_TRUE(f.Open(dir.File("rec.dat"), O_RDWR | O_CREAT));
  EXPECT_TRUE(f.IsOpen());
  ASSERT_TRUE(f.WriteAt("0123456789", 10, 0));
  ASSERT_TRUE(f.WriteAt("AB", 2, 4));
  ASSERT_TRUE(f.WriteAt("end", 3, 20));  // past the end: the gap reads as zeros
  EXPECT_EQ(f.Size(), 23);
  char buf[10];
  ASSERT_TRUE(f.ReadAt(buf, 10, 0));
  EXPECT_EQ(std::string(buf, 10), "0123AB6789");
  errno = 5;
  EXPECT_FALSE(f.ReadAt(buf, 10, 18));  // a short read
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(f.ReadSome(buf, 10, 18), 5);
  EXPECT_TRUE(f.Truncate(10));
  EXPECT_EQ(f.Size(), 10);
  FileHandle g = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(g.IsOpen());
  FileHandle h;
  EXPECT_FALSE(h.Open(dir.File("none/x"), O_RDONLY));
  EXPECT_EQ(errno, ENOENT);
}

TEST(RecordLocks, SharedAndExclusiveBetweenTwoOpens) {
  testsupport::TempDir dir;
  dir.Write("KIVOR1.DAT", "data");
  FileHandle a, b;
  ASSERT_TRUE(a.Open(dir.File("KIVOR1.DAT"), O_RDWR));
  ASSERT_TRUE(b.Open(dir.File("KIVOR1.DAT"), O_RDWR));
  // Two shared holders.
  EXPECT_TRUE(LockRange(a.Fd(), 0, 1, LockKind::kShared, false));
  EXPECT_TRUE(LockRange(b.Fd(), 0, 1, LockKind::kShared, false));
  // No exclusive lock beside a shared one, without waiting.
  errno = 0;
  EXPECT_FALSE(LockRange(a.Fd(), 0, 1, LockKind::kExclusive, false));
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES);
  EXPECT_TRUE(platform::UnlockRange(b.Fd(), 0, 1));
  // Alone, a shared lock converts to exclusive; then no shared one beside it.
  EXPECT_TRUE(LockRange(a.Fd(), 0, 1, LockKind::kExclusive, false));
  EXPECT_FALSE(LockRange(b.Fd(), 0, 1, LockKind::kShared, false));
  // Other ranges are free.
  EXPECT_TRUE(LockRange(b.Fd(), 1, 1, LockKind::kExclusive, false));
  // Closing a handle drops its locks.
  a.Close();
  EXPECT_TRUE(LockRange(b.Fd(), 0, 1, LockKind::kShared, false));
}

// Counts the looks of a lock wait; ends the program (as a caller's SIGTERM
// would) at the look numbered `endAt`, or gives the wait up at the look
// numbered `giveUpAt`. Each look runs a short timed wait of its own (as a
// write to a tty does), which must not stop the lock wait's ticks.
class CountingWatch final : public platform::LockWatch {
 public:
  explicit CountingWatch(int endAt, int giveUpAt = 0) : endAt_(endAt), giveUpAt_(giveUpAt) {}
  bool KeepWaiting(std::int64_t waitedMs) override {
    waited.push_back(waitedMs);
    { platform::WakeTimer nested(200); }
    if (++looks == endAt_) platform::NoteTerminateRequest();
    platform::CheckBreak();
    return looks != giveUpAt_;
  }
  int looks = 0;
  std::vector<std::int64_t> waited;

 private:
  int endAt_, giveUpAt_;
};

TEST(RecordLocks, AWaitingLockGetsItWhenReleased) {
  testsupport::TempDir dir;
  dir.Write("f", "x");
  FileHandle a, b;
  ASSERT_TRUE(a.Open(dir.File("f"), O_RDWR));
  ASSERT_TRUE(b.Open(dir.File("f"), O_RDWR));
  ASSERT_TRUE(LockRange(a.Fd(), 0, 1, LockKind::kExclusive, false));
  std::thread holder([&] {
    usleep(100000);
    platform::UnlockRange(a.Fd(), 0, 1);
  });
  CountingWatch watch(0);
  std::int64_t waited = -1;
  EXPECT_EQ(platform::WaitForLock(b.Fd(), 0, 1, LockKind::kExclusive, watch, &waited),
            platform::LockWait::kTaken);
  holder.join();
  EXPECT_GE(watch.looks, 1);
  EXPECT_EQ(watch.waited.front(), 0);
  EXPECT_GE(waited, 90);
  EXPECT_FALSE(LockRange(a.Fd(), 0, 1, LockKind::kShared, false));
  // A free lock is taken without a look.
  CountingWatch idle(0);
  EXPECT_EQ(platform::WaitForLock(a.Fd(), 1, 1, LockKind::kExclusive, idle, &waited),
            platform::LockWait::kTaken);
  EXPECT_EQ(idle.looks, 0);
  EXPECT_EQ(waited, 0);
}

// A holder that never lets go (a node stopped while it held the lock) does not
// keep the waiting program from looking up, again and again, and ending when
// its watch says so; a noted SIGTERM ends it at the next look. (The holder lets
// go after a while, so a wait that does not look up ends the test too.)
TEST(RecordLocks, AWaitForAStuckHolderKeepsWatching) {
  testsupport::TempDir dir;
  dir.Write("f", "x");
  FileHandle a, b;
  ASSERT_TRUE(a.Open(dir.File("f"), O_RDWR));
  ASSERT_TRUE(b.Open(dir.File("f"), O_RDWR));
  ASSERT_TRUE(LockRange(a.Fd(), 0, 1, LockKind::kExclusive, false));
  std::thread holder([&] {
    usleep(3000000);
    platform::UnlockRange(a.Fd(), 0, 1);
  });
  testsupport::ObserveProgramEnd observe;
  CountingWatch watch(4);
  EXPECT_PROGRAM_END(platform::WaitForLock(b.Fd(), 0, 1, LockKind::kExclusive, watch), 255);
  EXPECT_EQ(watch.looks, 4);
  // The looks come every tick, though each look ran a timer of its own.
  EXPECT_LT(watch.waited.back(), 3 * platform::kLockWatchIntervalMs + 500);
  // The lock is still the holder's: the wait took nothing.
  EXPECT_FALSE(LockRange(b.Fd(), 0, 1, LockKind::kShared, false));
  // A watch that gives up ends the wait without the lock.
  CountingWatch givingUp(0, 3);
  EXPECT_EQ(platform::WaitForLock(b.Fd(), 0, 1, LockKind::kExclusive, givingUp),
            platform::LockWait::kGivenUp);
  EXPECT_EQ(givingUp.looks, 3);
  EXPECT_FALSE(LockRange(b.Fd(), 0, 1, LockKind::kShared, false));
  holder.join();
}

// A file put in place is there whole or not at all, whatever moment a crash
// of the machine comes (every state the seam can rebuild), and a full disk
// leaves the old file (or none) and no temporary file behind. Without
// `replace` a file that is there stays as it is.
TEST(PutFileInPlace, WholeOrNotAtAll) {
  using testsupport::RecordingFileSystem;
  const std::string oldText(3000, 'o'), newText(3000, 'n');
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "new file");
    testsupport::TempDir dir;
    if (replace) dir.Write("t.dat", oldText);
    RecordingFileSystem fs(dir.Path());
    ASSERT_TRUE(platform::PutFileInPlace(dir.File("t.dat"), newText, replace, fs));
    EXPECT_EQ(dir.Read("t.dat"), newText);
    EXPECT_EQ(testsupport::ReadDirState(dir.Path()).size(), 1u);  // no temporary file
    for (std::size_t k = 0; k <= fs.EventCount(); ++k) {
      for (const testsupport::DirState& state : fs.CrashStates(k)) {
        auto it = state.find("t.dat");
        const std::string there = it == state.end() ? "(none)" : it->second;
        EXPECT_TRUE(there == newText || there == (replace ? oldText : "(none)"))
            << "after " << k << " events: " << there.size() << " bytes";
      }
      // Once it returned, only the new file is left.
      if (k == fs.EventCount()) {
        for (const testsupport::DirState& state : fs.CrashStates(k, 1)) {
          EXPECT_EQ(state.at("t.dat"), newText);
        }
      }
    }
  }
  for (RecordingFileSystem::Call call :
       {RecordingFileSystem::Call::kWrite, RecordingFileSystem::Call::kSync}) {
    testsupport::TempDir dir;
    dir.Write("t.dat", oldText);
    RecordingFileSystem fs(dir.Path());
    fs.FailAt(call, 1, ENOSPC, 100);
    errno = 0;
    EXPECT_FALSE(platform::PutFileInPlace(dir.File("t.dat"), newText, true, fs));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(dir.Read("t.dat"), oldText);
    EXPECT_EQ(testsupport::ReadDirState(dir.Path()).size(), 1u);
  }
  testsupport::TempDir dir;
  dir.Write("t.dat", oldText);
  errno = 0;
  EXPECT_FALSE(platform::PutFileInPlace(dir.File("t.dat"), newText, false));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.Read("t.dat"), oldText);
  EXPECT_EQ(testsupport::ReadDirState(dir.Path()).size(), 1u);
}

TEST(TextFiles, LinesWithEitherEnd) {
  testsupport::TempDir dir;
  dir.Write("t.txt", "one\r\ntwo\n\r\nlast");
  auto lines = platform::ReadTextFile(dir.File("t.txt"), "test");
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<std::string>{"one", "two", "", "last"}));
  EXPECT_EQ(platform::LineOf(*lines, 2), "two");
  EXPECT_EQ(platform::LineOf(*lines, 5), "");
  EXPECT_EQ(platform::LineOf(*lines, 0), "");
  EXPECT_EQ(platform::LineOf(*lines, 1, 2), "on");

  dir.Write("e.txt", "");
  EXPECT_TRUE(platform::ReadTextFile(dir.File("e.txt"), "test")->empty());
  dir.Write("n.txt", "a\r\n");
  EXPECT_EQ(*platform::ReadTextFile(dir.File("n.txt"), "test"), std::vector<std::string>{"a"});

  errno = 0;
  EXPECT_FALSE(platform::ReadTextFile(dir.File("missing.txt"), "test").has_value());
  EXPECT_EQ(errno, ENOENT);
}

TEST(TextFiles, AReadErrorIsARunTimeErrorThatNamesTheFileAndTheReason) {
  // Reading the process's own memory file at offset 0 fails with EIO.
  platform::ManualClock clock;
  platform::Console console(clock);
  testsupport::ObserveProgramEnd observe(&console);
  EXPECT_PROGRAM_END(platform::ReadTextFile("/proc/self/mem", "ReadConfig"), 100);
  EXPECT_EQ(console.grid.RowText(1).substr(0, 34), "/proc/self/mem: Input/output error");
  EXPECT_EQ(console.grid.RowText(2).substr(0, 32), "Runtime error 100 at ReadConfig.");
}

// Whatever is in a file's place that is not a regular file exists and cannot be
// opened: it is never taken for a missing file, and the open never waits.
TEST(FileHandle, OnlyARegularFileOpens) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("dir").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.File("zero").c_str()), 0);
  struct Case {
    std::string name;
    int flags;
    int err;
  };
  const Case cases[] = {
      {"fifo", O_RDONLY, platform::kErrNotRegularFile},
      {"fifo", O_RDWR, platform::kErrNotRegularFile},
      {"fifo", O_WRONLY | O_CREAT | O_TRUNC, ENXIO},  // nobody reads it
      {"zero", O_RDONLY, platform::kErrNotRegularFile},
      {"zero", O_RDWR | O_CREAT, platform::kErrNotRegularFile},
      {"dir", O_RDONLY, EISDIR},
      {"dir", O_RDWR, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.flags));
    FileHandle f;
    errno = 0;
    EXPECT_FALSE(f.Open(dir.File(c.name), c.flags));
    EXPECT_EQ(errno, c.err);
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(platform::FileErrorText(platform::kErrNotRegularFile), "not a regular file");
  FileHandle d;
  EXPECT_TRUE(d.Open(dir.File("dir"), O_RDONLY | O_DIRECTORY));
  // A regular file is opened for the usual waiting reads and writes.
  FileHandle r;
  ASSERT_TRUE(r.Open(dir.File("file"), O_RDWR | O_CREAT));
  EXPECT_EQ(fcntl(r.Fd(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
