// The wait for input: it returns on input from either side, flushes the
// caller's output first, and otherwise sleeps up to its timeout.
#include "platform/wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "tests/platform/child.h"

namespace {

using platformtest::NowMs;

class Wait : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock_), 0);
    ASSERT_EQ(pipe(keys_), 0);
    channel_ = platform::MakeFdChannel(sock_[0], sock_[0]);
    keyboard_ = std::make_unique<platform::TerminalKeyboard>(keys_[0]);
  }
  void TearDown() override {
    channel_.reset();
    for (int fd : {sock_[0], sock_[1], keys_[0], keys_[1]}) close(fd);
  }
  // Writes `bytes` to `fd` a little later, from another thread.
  std::thread Later(int fd, std::string bytes) {
    return std::thread([fd, bytes] {
      usleep(100000);
      ssize_t n = write(fd, bytes.data(), bytes.size());
      (void)n;
    });
  }
  int sock_[2] = {-1, -1};
  int keys_[2] = {-1, -1};
  std::unique_ptr<platform::Channel> channel_;
  std::unique_ptr<platform::TerminalKeyboard> keyboard_;
};

TEST_F(Wait, WakesOnTheCallersInput) {
  std::thread t = Later(sock_[1], "c");
  long long start = NowMs();
  platform::WaitForInput(nullptr, channel_.get(), keyboard_.get(), 20000);
  long long took = NowMs() - start;
  t.join();
  EXPECT_LT(took, 15000);
  EXPECT_TRUE(channel_->DataReady());
  EXPECT_EQ(channel_->TakeByte(), 'c');
}

TEST_F(Wait, WakesOnTheLocalKeyboard) {
  std::thread t = Later(keys_[1], "k");
  long long start = NowMs();
  platform::WaitForInput(nullptr, channel_.get(), keyboard_.get(), 20000);
  long long took = NowMs() - start;
  t.join();
  EXPECT_LT(took, 15000);
  EXPECT_TRUE(keyboard_->KeyPressed());
  EXPECT_EQ(keyboard_->ReadKey(), 'k');
}

TEST_F(Wait, ReturnsAtOnceWhenInputIsWaiting) {
  ASSERT_EQ(write(sock_[1], "ab", 2), 2);
  EXPECT_EQ(channel_->TakeByte(), 'a');  // "b" now sits in the channel's buffer
  long long start = NowMs();
  platform::WaitForInput(nullptr, channel_.get(), nullptr, 20000);
  EXPECT_LT(NowMs() - start, 15000);
  ASSERT_EQ(write(keys_[1], "x", 1), 1);
  start = NowMs();
  platform::WaitForInput(nullptr, nullptr, keyboard_.get(), 20000);
  EXPECT_LT(NowMs() - start, 15000);
}

TEST_F(Wait, FlushesTheCallersOutputBeforeWaiting) {
  channel_->WriteBlock("prompt: ");
  platform::WaitForInput(nullptr, channel_.get(), keyboard_.get(), 10);
  char buf[16];
  struct pollfd p {
    sock_[1], POLLIN, 0
  };
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(read(sock_[1], buf, sizeof buf), 8);
}

TEST_F(Wait, SleepsUpToTheTimeout) {
  long long start = NowMs();
  platform::WaitForInput(nullptr, channel_.get(), keyboard_.get(), 80);
  EXPECT_GE(NowMs() - start, 70);
  start = NowMs();
  platform::WaitForInput(nullptr, nullptr, nullptr, 80);  // nothing to wait on: a plain sleep
  EXPECT_GE(NowMs() - start, 70);
}

// A carrier lost at any point of a wait ends the wait at once, on every kind
// of caller line: found by the flush before it (output to a gone caller),
// by the look for input (the end of the stream read), or while it blocks
// (the end arriving then, keys before it included). The waiter then sees the
// lost carrier. Each wait here would otherwise last 20 s.
TEST(WaitEnds, AtEveryPointWhereTheCallersLineEnds) {
  // As the programs do: a write to a gone reader is an error, not a signal.
  signal(SIGPIPE, SIG_IGN);
  enum class Line { kSocket, kSocketShutDown, kPipes, kPty };
  enum class When { kBeforeTheFlush, kBeforeTheLook, kWhileItBlocks, kAfterKeys };
  for (Line line : {Line::kSocket, Line::kSocketShutDown, Line::kPipes, Line::kPty}) {
    for (When when :
         {When::kBeforeTheFlush, When::kBeforeTheLook, When::kWhileItBlocks, When::kAfterKeys}) {
      SCOPED_TRACE(testing::Message()
                   << "line " << static_cast<int>(line) << ", point " << static_cast<int>(when));
      // The door's descriptors (in, out) and the caller's ends (writes to
      // the door, reads from it); the caller hangs up by closing its ends
      // (or, for kSocketShutDown, by shutting down its sending side only).
      int doorIn = -1, doorOut = -1;
      std::vector<int> callerEnds;
      int callerWrites = -1;
      if (line == Line::kSocket || line == Line::kSocketShutDown) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        doorIn = doorOut = sv[0];
        callerEnds = {sv[1]};
        callerWrites = sv[1];
      } else if (line == Line::kPipes) {
        int toDoor[2], fromDoor[2];
        ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
        doorIn = toDoor[0];
        doorOut = fromDoor[1];
        callerEnds = {toDoor[1], fromDoor[0]};
        callerWrites = toDoor[1];
      } else {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        doorIn = doorOut = slave;
        callerEnds = {master};
        callerWrites = master;
      }
      auto hangUp = [&] {
        if (line == Line::kSocketShutDown) {
          shutdown(callerEnds[0], SHUT_WR);
          return;
        }
        for (int& fd : callerEnds) {
          close(fd);
          fd = -1;
        }
      };
      {
        auto channel = platform::MakeFdChannel(doorIn, doorOut);
        std::thread later;
        if (when == When::kBeforeTheFlush) {
          hangUp();
          // Output waits in the buffer; the flush meets the gone caller.
          if (line != Line::kSocketShutDown) channel->WriteBlock("to a gone caller");
        } else if (when == When::kBeforeTheLook) {
          hangUp();
        } else {
          later = std::thread([&] {
            usleep(100000);
            if (when == When::kAfterKeys) {
              ASSERT_EQ(write(callerWrites, "ab", 2), 2);
            }
            hangUp();
          });
        }
        const long long start = NowMs();
        platform::WaitForInput(nullptr, channel.get(), nullptr, 20000);
        // Keys that came first are taken; the wait after them ends at once.
        while (channel->DataReady()) channel->TakeByte();
        platform::WaitForInput(nullptr, channel.get(), nullptr, 20000);
        const long long took = NowMs() - start;
        if (later.joinable()) later.join();
        EXPECT_LT(took, 2000);
        EXPECT_FALSE(channel->Carrier());
      }
      for (int fd : callerEnds)
        if (fd >= 0) close(fd);
      close(doorIn);
      if (doorOut != doorIn) close(doorOut);
    }
  }
}

// A signal that arrives after the wait last looked at the flags and before
// it blocks (here: before it is called at all, as SIGHUP is not acted on by
// the wait itself) still ends the wait at once, through the self-pipe. In a
// child, as the handlers are installed there.
TEST(WaitOnSignals, ASignalJustBeforeTheWaitIsNotMissed) {
  platformtest::ChildEnd end = platformtest::RunInChild([] {
    platform::InstallSignalHandlers();
    int keys[2];
    if (pipe(keys) != 0) _exit(50);
    platform::TerminalKeyboard keyboard(keys[0]);
    raise(SIGHUP);
    const long long start = NowMs();
    platform::WaitForInput(nullptr, nullptr, &keyboard, 20000);
    _exit(NowMs() - start < 15000 ? 0 : 51);
  });
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0);
}

// A sleep ends when a signal to end the program arrives, so the program acts
// on it at once; other signals (SIGWINCH) leave it sleeping.
TEST(WaitOnSignals, ASleepEndsOnASignalToEnd) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    platformtest::ChildEnd end = platformtest::RunInChild([sig] {
      platform::InstallSignalHandlers();
      std::thread later([sig] {
        usleep(100000);
        kill(getpid(), SIGWINCH);
        usleep(100000);
        kill(getpid(), sig);
      });
      platform::SystemClock clock;
      const long long start = NowMs();
      clock.Delay(20000);
      const long long took = NowMs() - start;
      later.join();
      _exit(took >= 150 && took < 15000 ? 0 : 51);
    });
    EXPECT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.code, 0) << "after signal " << sig;
  }
}

}  // namespace
