// A node's socket bound while someone who can write nodes/ swaps a symbolic
// link in under its name: whatever the link points to keeps its mode. The
// socket gets its mode 0600 from the umask at bind, never by a later change
// through the name.
#include "sysop/node_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(NodeListener, ALinkSwappedInAtBindNeverHasItsTargetsModeChanged) {
  TempDir door, outside;
  outside.Write("target", "not the door's");
  const std::string target = outside.File("target");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  std::string why;
  platform::FileHandle nodes =
      sysop::OpenNodesDirectory(door.Path() + "/", sysop::NodesUse::kDoor, why);
  ASSERT_TRUE(nodes.IsOpen()) << why;
  const std::string sock = door.File("nodes/" + sysop::NodeSocketName(1));
  const std::string spare = door.File("nodes/planted");

  // The link goes in by rename, over whatever holds the name at that moment.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      if (symlink(target.c_str(), spare.c_str()) == 0) std::rename(spare.c_str(), sock.c_str());
      unlink(spare.c_str());
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int bound = 0;
  while (std::chrono::steady_clock::now() < deadline && ModeOf(target) == 0644) {
    auto listener = sysop::NodeListener::Open(nodes.Fd(), 1, why);
    if (listener) ++bound;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ModeOf(target), 0644u) << "after " << bound << " binds";
  EXPECT_GT(bound, 0);
}

TEST(NodeListener, TheSocketIsBoundWithMode0600) {
  TempDir door;
  std::string why;
  platform::FileHandle nodes =
      sysop::OpenNodesDirectory(door.Path() + "/", sysop::NodesUse::kDoor, why);
  ASSERT_TRUE(nodes.IsOpen()) << why;
  const mode_t before = umask(0);
  auto listener = sysop::NodeListener::Open(nodes.Fd(), 2, why);
  umask(before);
  ASSERT_TRUE(listener) << why;
  EXPECT_EQ(ModeOf(door.File("nodes/" + sysop::NodeSocketName(2))), 0600u);
}

}  // namespace
