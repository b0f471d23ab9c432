// The caller's channel on a socket, a pty and pipes: bytes unchanged both
// ways, raw mode set and restored, whole blocks to a slow reader, the ways the
// caller can go away, and hanging up.
#include "platform/channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/program.h"
#include "platform/sockets.h"
#include "tests/platform/child.h"
#include "tests/support/program_end.h"

namespace {

using platform::Channel;
using platform::ChannelKind;
using platform::MakeFdChannel;

// Reads what is there on `fd` within `ms`, until `want` bytes came or it stays quiet.
std::string ReadAvailable(int fd, std::size_t want = 1, int ms = 5000) {
  std::string got;
  long long until = platformtest::NowMs() + ms;
  while (got.size() < want && platformtest::NowMs() < until) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// Takes what the channel has within a few seconds, up to `want` bytes.
std::string TakeAll(Channel& c, std::size_t want) {
  std::string got;
  long long until = platformtest::NowMs() + 5000;
  while (got.size() < want && platformtest::NowMs() < until) {
    if (!c.DataReady()) {
      struct pollfd p {
        c.WaitFd(), POLLIN, 0
      };
      poll(&p, 1, 50);
      continue;
    }
    got.push_back(static_cast<char>(c.TakeByte()));
  }
  return got;
}

class SocketChannel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    channel_ = MakeFdChannel(fds_[0], fds_[0]);
  }
  void TearDown() override {
    channel_.reset();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  void ClosePeer() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // A fresh run: no signal noted.
  platform::Program program_{nullptr};
  int fds_[2] = {-1, -1};
  std::unique_ptr<Channel> channel_;
};

TEST_F(SocketChannel, BytesPassUnchangedBothWays) {
  Channel& c = *channel_;
  EXPECT_TRUE(c.Usable());
  EXPECT_EQ(c.Kind(), ChannelKind::kSocket);
  EXPECT_TRUE(c.Carrier());
  EXPECT_FALSE(c.DataReady());
  EXPECT_EQ(c.TakeByte(), -1);
  EXPECT_FALSE(c.SetLineSpeed(19200));

  std::string all = AllBytes();
  ASSERT_EQ(write(fds_[1], all.data(), all.size()), 256);
  EXPECT_EQ(TakeAll(c, 256), all);
  EXPECT_FALSE(c.DataReady());

  c.WriteBlock(all);
  c.Flush();
  EXPECT_EQ(ReadAvailable(fds_[1], 256), all);
}

TEST_F(SocketChannel, OutputWaitsForFlushOrAFullBuffer) {
  Channel& c = *channel_;
  c.WriteBlock("hello");
  EXPECT_EQ(ReadAvailable(fds_[1], 1, 100), "");
  c.Flush();
  EXPECT_EQ(ReadAvailable(fds_[1], 5), "hello");
  std::string big(10000, 'x');
  c.WriteBlock(big);  // past the buffer: on its way without a Flush
  EXPECT_EQ(ReadAvailable(fds_[1], big.size()), big);
}

TEST_F(SocketChannel, AWholeBlockReachesASlowReader) {
  // The BBS may have left the descriptor non-blocking; the block is completed.
  fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
  std::string block;
  for (int i = 0; i < 1 << 20; ++i) block.push_back(static_cast<char>((i * 7) ^ (i >> 9)));
  std::string got;
  std::thread reader([&] {
    while (got.size() < block.size()) {
      std::string part = ReadAvailable(fds_[1], 1, 10000);
      if (part.empty()) break;
      got += part;
      usleep(200);
    }
  });
  channel_->WriteBlock(block);
  channel_->Flush();
  reader.join();
  EXPECT_TRUE(channel_->Carrier());
  EXPECT_EQ(got.size(), block.size());
  EXPECT_TRUE(got == block);
  EXPECT_NE(fcntl(fds_[0], F_GETFL) & O_NONBLOCK, 0);  // left as it was
}

TEST_F(SocketChannel, PeerCloseIsALostCarrierAfterTheLastBytes) {
  ASSERT_EQ(write(fds_[1], "bye", 3), 3);
  ClosePeer();
  EXPECT_EQ(TakeAll(*channel_, 3), "bye");
  EXPECT_FALSE(channel_->Carrier());
  EXPECT_FALSE(channel_->DataReady());
  EXPECT_EQ(channel_->WaitFd(), -1);  // nothing left to wait for
  channel_->WriteBlock("nobody hears this");
  channel_->Flush();
  channel_->Drain();
  EXPECT_FALSE(channel_->Carrier());
}

TEST_F(SocketChannel, WritingToAGoneCallerLosesTheCarrier) {
  shutdown(fds_[1], SHUT_RD);
  ClosePeer();
  std::string big(100000, 'y');
  channel_->WriteBlock(big);
  channel_->Flush();
  EXPECT_FALSE(channel_->Carrier());
}

TEST_F(SocketChannel, HangUpIsSeenByThePeerAsEndOfFile) {
  channel_->WriteBlock("goodbye");
  channel_->HangUp();
  EXPECT_FALSE(channel_->Carrier());
  std::string got;
  char buf[64];
  for (;;) {
    ssize_t n = read(fds_[1], buf, sizeof buf);
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "goodbye");
}

TEST_F(SocketChannel, SighupIsALostCarrier) {
  EXPECT_TRUE(channel_->Carrier());
  platform::OnSignal(SIGHUP);
  EXPECT_FALSE(channel_->Carrier());
  testsupport::Renew(program_, nullptr);  // the tests after this one start without it
}

TEST_F(SocketChannel, DrainWaitsUntilThePeerHasTheBytes) {
  std::string block(50000, 'd');
  std::string got;
  std::thread reader([&] {
    usleep(100000);
    got = ReadAvailable(fds_[1], block.size(), 10000);
  });
  channel_->WriteBlock(block);
  channel_->Drain();
  reader.join();
  EXPECT_EQ(got.size(), block.size());
  // With a peer that never reads, Drain gives up after a short while.
  channel_->WriteBlock(block);
  channel_->Drain();
  EXPECT_TRUE(channel_->Carrier());
}

TEST(PipeChannel, EndOfFileIsALostCarrier) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto c = MakeFdChannel(in[0], out[1]);
  EXPECT_EQ(c->Kind(), ChannelKind::kOther);
  EXPECT_TRUE(c->Carrier());
  c->WriteBlock("to caller");
  c->Flush();
  EXPECT_EQ(ReadAvailable(out[0], 9), "to caller");
  close(in[1]);
  EXPECT_FALSE(c->Carrier());
  c.reset();
  close(in[0]);
  close(out[0]);
  close(out[1]);
}

TEST(PipeChannel, AClosedReaderNeitherKillsNorHangs) {
  platformtest::ChildEnd end = platformtest::RunInChild([] {
    platform::InstallSignalHandlers();
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) _exit(50);
    auto c = MakeFdChannel(in[0], out[1]);
    close(out[0]);
    c->WriteBlock(std::string(10000, 'z'));
    c->Flush();
    _exit(c->Carrier() ? 51 : 0);
  });
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0);
}

TEST(FdChannel, ClosedDescriptorsAreNotUsable) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  close(p[1]);
  EXPECT_FALSE(MakeFdChannel(p[0], p[1])->Usable());
  EXPECT_FALSE(MakeFdChannel(-1, 1)->Usable());
  EXPECT_FALSE(MakeFdChannel(-1, 1)->Carrier());
}

class PtyChannel : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    // A BBS host often leaves the pty cooked: echo, line editing, signals, CR/NL mapping.
    ASSERT_TRUE(before_.c_lflag & ECHO);
    ASSERT_TRUE(before_.c_lflag & ICANON);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void ExpectModesRestored() {
    struct termios now;
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
    EXPECT_EQ(now.c_oflag, before_.c_oflag);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_cflag, before_.c_cflag);
    EXPECT_EQ(now.c_cc[VMIN], before_.c_cc[VMIN]);
  }
  int master_ = -1, slave_ = -1;
  struct termios before_ {};
};

TEST_F(PtyChannel, RawWhileInUseAndRestoredOnRelease) {
  auto c = MakeFdChannel(slave_, slave_);
  EXPECT_EQ(c->Kind(), ChannelKind::kTerminal);
  EXPECT_FALSE(c->SetLineSpeed(2400));  // a pty has no line speed
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  // Every byte value arrives as sent: no echo, no CR/NL mapping, no signals.
  std::string all = AllBytes();
  ASSERT_EQ(write(master_, all.data(), all.size()), 256);
  EXPECT_EQ(TakeAll(*c, 256), all);
  EXPECT_EQ(ReadAvailable(master_, 1, 100), "");  // nothing echoed
  c->WriteBlock(all);
  c->Flush();
  EXPECT_EQ(ReadAvailable(master_, 256), all);  // "\n" not made "\r\n"

  c->Release();
  ExpectModesRestored();
  c->Release();  // twice is harmless
  c.reset();
  ExpectModesRestored();
}

TEST_F(PtyChannel, RestoredWhenTheChannelGoes) {
  {
    auto c = MakeFdChannel(slave_, slave_);
    struct termios raw;
    tcgetattr(slave_, &raw);
    EXPECT_EQ(raw.c_lflag & ECHO, 0u);
  }
  ExpectModesRestored();
}

TEST_F(PtyChannel, ClosedMasterIsALostCarrier) {
  auto c = MakeFdChannel(slave_, slave_);
  EXPECT_TRUE(c->Carrier());
  c->HangUp();  // nothing to drop on a pty, but the caller counts as gone
  EXPECT_FALSE(c->Carrier());

  auto d = MakeFdChannel(slave_, slave_);
  EXPECT_TRUE(d->Carrier());
  close(master_);
  master_ = -1;
  EXPECT_FALSE(d->Carrier());
  d->WriteBlock("x");
  d->Drain();  // returns at once for a gone caller
}

}  // namespace

TEST(StalledCaller, SigtermEndsAProgramWhoseCallerStoppedReading) {
  // The caller's side of the socket is never read and its buffers are full:
  // the program's next flush blocks, and SIGTERM must still end the program.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  platformtest::ChildEnd end = platformtest::RunInChild(
      [&] {
        close(sv[1]);
        platform::InstallSignalHandlers();
        std::string block(64 * 1024, 'x');
        while (send(sv[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
        }
        auto channel = platform::MakeFdChannel(sv[0], sv[0]);
        ssize_t ignored = write(1, "ready", 5);
        (void)ignored;
        channel->WriteBlock(block);  // blocks until the signal
        platform::CheckBreak();
        _exit(7);
      },
      SIGTERM);
  close(sv[0]);
  close(sv[1]);
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 255);
}

namespace {

// Fills the pipe or tty behind `fd` so that the next write would block, and
// leaves the descriptor blocking again, as a host hands it over.
void FillUp(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  fcntl(fd, F_SETFL, flags);
}

enum class StallEnd { kInputClosed, kSighup, kSigterm, kStallLimit, kTimeUp };

// A caller who stops reading on stdio: the output descriptor is blocking and
// full. Whatever ends the wait (the host closing standard input, SIGHUP,
// SIGTERM, output stalled past the limit, the time up), the flush returns with
// the carrier lost and the reason told. Pipes for stdio and a pty whose
// master is not read.
struct StallCase {
  const char* name;
  bool pty;
  StallEnd end;
  platform::Channel::GaveUp gaveUp;
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockedOutput : public testing::TestWithParam<StallCase> {};

TEST_P(BlockedOutput, EndsTheWaitAndLosesTheCarrier) {
  const StallCase c = GetParam();
  platformtest::ChildEnd end = platformtest::RunInChild([c] {
    platform::InstallSignalHandlers();
    int in[2], out[2];
    if (c.pty) {
      if (openpty(&in[1], &in[0], nullptr, nullptr, nullptr) != 0) _exit(50);
      out[1] = in[0];
    } else if (pipe(in) != 0 || pipe(out) != 0) {
      _exit(50);
    }
    auto channel = MakeFdChannel(in[0], out[1]);
    FillUp(out[1]);
    if (c.end == StallEnd::kStallLimit) channel->SetOutputLimits(300, 0);
    if (c.end == StallEnd::kTimeUp) channel->SetOutputLimits(0, platformtest::NowMs() + 300);
    std::thread other([&] {
      usleep(200000);
      if (c.end == StallEnd::kInputClosed) close(in[1]);
      if (c.end == StallEnd::kSighup) kill(getpid(), SIGHUP);
      if (c.end == StallEnd::kSigterm) kill(getpid(), SIGTERM);
    });
    channel->WriteBlock(std::string(20000, 'x'));
    channel->Flush();
    other.join();
    if (channel->Carrier()) _exit(51);
    _exit(channel->OutputGaveUp() == c.gaveUp ? 0 : 52);
  });
  EXPECT_TRUE(end.exited) << "signal " << end.signal;
  EXPECT_EQ(end.code, 0);
}

using GaveUp = platform::Channel::GaveUp;
INSTANTIATE_TEST_SUITE_P(
    Stdio, BlockedOutput,
    testing::Values(StallCase{"PipesInputClosed", false, StallEnd::kInputClosed, GaveUp::kNo},
                    StallCase{"PipesSighup", false, StallEnd::kSighup, GaveUp::kNo},
                    StallCase{"PipesSigterm", false, StallEnd::kSigterm, GaveUp::kNo},
                    StallCase{"PipesStalled", false, StallEnd::kStallLimit, GaveUp::kStalled},
                    StallCase{"PipesTimeUp", false, StallEnd::kTimeUp, GaveUp::kTimeUp},
                    StallCase{"PtySighup", true, StallEnd::kSighup, GaveUp::kNo},
                    StallCase{"PtyStalled", true, StallEnd::kStallLimit, GaveUp::kStalled}),
    [](const testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

// A caller who reads slowly is no stall: the whole block arrives, through a
// blocking pipe, and the descriptor stays blocking.
TEST(BlockedOutput, ASlowReaderGetsEverything) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto channel = MakeFdChannel(in[0], out[1]);
  channel->SetOutputLimits(5000, 0);
  const std::string block(200000, 's');
  std::string got;
  std::thread reader([&] {
    while (got.size() < block.size()) {
      usleep(2000);
      std::string part = ReadAvailable(out[0], 1, 1000);
      if (part.empty()) break;
      got += part;
    }
  });
  channel->WriteBlock(block);
  channel->Flush();
  reader.join();
  EXPECT_EQ(got.size(), block.size());
  EXPECT_TRUE(channel->Carrier());
  EXPECT_EQ(fcntl(out[1], F_GETFL) & O_NONBLOCK, 0);
  channel.reset();
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// After SIGTERM or SIGHUP the way out is short: the drain of output the peer
// does not read, and the linger for the host, return at once instead of
// taking their limits.
TEST(WayOut, DrainAndLingerAreCutShortAfterAnEndSignal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    platformtest::ChildEnd end = platformtest::RunInChild([sig] {
      platform::InstallSignalHandlers();
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(50);
      auto channel = MakeFdChannel(sv[0], sv[0]);
      channel->WriteBlock(std::string(100000, 'q'));  // more than the socket holds
      raise(sig);
      long long start = platformtest::NowMs();
      channel->Drain();
      platform::LingerAfterLastWrite(sv[0], platform::Linger::kSendQueue, 20000);
      int pipeEnds[2];
      if (pipe(pipeEnds) != 0) _exit(51);
      platform::LingerAfterLastWrite(pipeEnds[1], platform::Linger::kPause, 20000);
      _exit(platformtest::NowMs() - start < platform::kDrainLimitMs ? 0 : 52);
    });
    EXPECT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.code, 0) << "after signal " << sig;
  }
}

}  // namespace
