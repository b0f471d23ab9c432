// The local console on its grid: finished lines of command-line output copied
// to standard output.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

TEST(ConsoleGrid, LineEchoCopiesFinishedLines) {
  std::fflush(stdout);
  int saved = dup(1);
  char path[] = "/tmp/kivor-echo-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  dup2(fd, 1);
  {
    platform::SystemClock clock;
    platform::Console console(clock);
    grid::ConsoleGrid& g = console.grid;
    g.SetLineEcho(grid::LineEcho::kStdout);
    g.Write("10% working\r");
    g.Write("100% done  ");
    g.WriteLine();
    g.WriteLine();
    g.Write("unfinished");
    g.FlushEchoLine();
    g.FlushEchoLine();  // nothing new: not copied again
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  char buf[256];
  ssize_t n = pread(fd, buf, sizeof buf, 0);
  close(fd);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "100% done\n\nunfinished\n");
}

}  // namespace
