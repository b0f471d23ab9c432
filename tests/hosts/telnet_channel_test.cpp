// The telnet layer on a socket the door owns: negotiation, command filtering,
// IAC doubling and line-end folding, seen from a scripted telnet peer.
#include "platform/telnet_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/channel.h"
#include "platform/program.h"

namespace {

constexpr char IAC = '\xFF', WILL = '\xFB', DO = '\xFD', DONT = '\xFE', WONT = '\xFC';

class TelnetPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    channel = platform::MakeTelnetChannel(platform::MakeFdChannel(sv[0], sv[0]));
  }
  void TearDown() override {
    channel.reset();
    close(sv[0]);
    if (sv[1] >= 0) close(sv[1]);
  }
  void PeerSends(const std::string& bytes) {
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the peer has received, waiting briefly for it to arrive.
  std::string PeerReceives() {
    std::string out;
    char buf[4096];
    struct pollfd p {
      sv[1], POLLIN, 0
    };
    while (poll(&p, 1, 200) > 0) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // What the door's key wait gets, waiting briefly for the bytes to arrive.
  std::string DoorReceives() {
    std::string out;
    for (int i = 0; i < 20; ++i) {
      while (channel->DataReady()) out.push_back(static_cast<char>(channel->TakeByte()));
      struct pollfd p {
        sv[0], POLLIN, 0
      };
      if (poll(&p, 1, 50) <= 0 && !out.empty()) break;
    }
    return out;
  }

  int sv[2] = {-1, -1};
  std::unique_ptr<platform::Channel> channel;
};

TEST_F(TelnetPeer, OffersEchoAndSuppressGoAheadAndBinaryBothWays) {
  const std::string expected{IAC,    WILL, '\x01', IAC,    WILL, '\x03', IAC,   DO,
                             '\x03', IAC,  WILL,   '\x00', IAC,  DO,     '\x00'};
  EXPECT_EQ(PeerReceives(), expected);
}

TEST_F(TelnetPeer, RefusesOptionsItDoesNotSpeakAndKeepsCommandsFromTheKeys) {
  PeerReceives();
  // The peer asks to negotiate window size and terminal type, and sends a NOP.
  PeerSends(std::string{IAC, WILL, '\x1F', IAC, WILL, '\x18', 'x', IAC, '\xF1', 'y'});
  EXPECT_EQ(DoorReceives(), "xy");
  std::string answer = PeerReceives();
  EXPECT_NE(answer.find(std::string{IAC, DONT, '\x1F'}), std::string::npos);
  EXPECT_NE(answer.find(std::string{IAC, DONT, '\x18'}), std::string::npos);
}

TEST_F(TelnetPeer, AcceptsTheOptionsItOffered) {
  PeerReceives();
  PeerSends(std::string{IAC, DO, '\x01', IAC, DO, '\x03', IAC, WILL, '\x03', IAC, DO, '\x00', IAC,
                        WILL, '\x00'});
  EXPECT_EQ(DoorReceives(), "");
  std::string answer = PeerReceives();
  EXPECT_EQ(answer.find(std::string{IAC, WONT}), std::string::npos);
  EXPECT_EQ(answer.find(std::string{IAC, DONT}), std::string::npos);
}

TEST_F(TelnetPeer, FoldsLineEndsAndUndoublesIac) {
  PeerReceives();
  PeerSends(std::string{'a', IAC, IAC, 'b', '\r', '\0', 'c', '\r', '\n', 'd', '\r'});
  EXPECT_EQ(DoorReceives(), std::string("a\xFF"
                                        "b\rc\rd\r"));
  // A line end split between two reads folds the same way.
  PeerSends(std::string{'\n', 'e'});
  EXPECT_EQ(DoorReceives(), "e");
}

TEST_F(TelnetPeer, DoublesIacInDataSentToTheCaller) {
  PeerReceives();
  channel->WriteBlock(std::string("\xFF\x01\xFF", 3));
  channel->Flush();
  const std::string expected{IAC, IAC, '\x01', IAC, IAC};
  EXPECT_EQ(PeerReceives(), expected);
}

TEST_F(TelnetPeer, PeerCloseIsALostCarrier) {
  PeerReceives();
  close(sv[1]);
  sv[1] = -1;
  for (int i = 0; i < 50 && channel->Carrier(); ++i) {
    channel->DataReady();
    usleep(10000);
  }
  EXPECT_FALSE(channel->Carrier());
}

}  // namespace

namespace {

// An inner line whose writes end the program, as a line that finds the
// session over would: the end comes out of the telnet layer's own calls
// (libtelnet, which is C, is never unwound through), and the channel can
// still be used and destroyed.
class EndingLine final : public platform::Channel {
 public:
  bool ending = false;
  std::string written;
  bool Usable() override { return true; }
  bool DataReady() override { return !input.empty(); }
  int TakeByte() override {
    if (input.empty()) return -1;
    const int c = static_cast<unsigned char>(input.front());
    input.erase(0, 1);
    return c;
  }
  void WriteBlock(std::string_view bytes) override {
    if (ending) platform::Halt(6);
    written.append(bytes);
  }
  void Flush() override {}
  bool Carrier() override { return true; }
  void HangUp() override {}
  void Drain() override {}
  void Release() override {}
  int WaitFd() const override { return -1; }
  std::string input;
};

TEST(TelnetEnds, AnEndInsideTheTelnetLayerReachesItsCaller) {
  platform::Program program(nullptr);
  auto inner = std::make_unique<EndingLine>();
  EndingLine* line = inner.get();
  auto channel = platform::MakeTelnetChannel(std::move(inner));
  line->ending = true;
  int code = -1;
  try {
    channel->WriteBlock("hello");
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 6);
  // A negotiation the caller starts is answered through the same callback.
  line->input = std::string{IAC, DO, '\x18'};  // DO TERMINAL-TYPE
  code = -1;
  try {
    channel->DataReady();
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 6);
  line->ending = false;
  channel->WriteBlock("after");
  EXPECT_NE(line->written.find("after"), std::string::npos);
}

}  // namespace
