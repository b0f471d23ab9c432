// The telnet client's window size (NAWS): asked for only when the door wants
// it, taken only then, and the last one told counts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/channel.h"
#include "platform/telnet_channel.h"

namespace {

std::string Naws(int columns, int rows) {
  std::string s = "\xFF\xFA\x1F";
  for (int v : {columns, rows}) {
    for (int b : {v >> 8, v & 0xFF}) {
      s.push_back(static_cast<char>(b));
      if (b == 0xFF) s.push_back('\xFF');  // a 0xFF in a subnegotiation is doubled
    }
  }
  return s + "\xFF\xF0";
}

struct Link {
  explicit Link(bool ask) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    channel = platform::MakeTelnetChannel(platform::MakeFdChannel(sv[0], sv[0]), ask);
  }
  ~Link() {
    channel.reset();
    close(sv[0]);
    close(sv[1]);
  }
  std::string Opening() {
    std::string out;
    char buf[256];
    pollfd p{sv[1], POLLIN, 0};
    while (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // The client sends `bytes`; the door reads what came.
  void Client(const std::string& bytes) {
    ASSERT_EQ(write(sv[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{sv[0], POLLIN, 0};
    poll(&p, 1, 200);
    while (channel->DataReady()) channel->TakeByte();
  }
  int sv[2] = {-1, -1};
  std::unique_ptr<platform::Channel> channel;
};

TEST(TelnetWindowSize, AskedForItTakesTheLastSizeTheClientTells) {
  Link link(true);
  EXPECT_NE(link.Opening().find("\xFF\xFD\x1F"), std::string::npos) << "DO NAWS";
  EXPECT_FALSE(platform::TelnetWindowSize(*link.channel));
  link.Client("\xFF\xFB\x1F" + Naws(100, 40));
  auto size = platform::TelnetWindowSize(*link.channel);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->columns, 100);
  EXPECT_EQ(size->rows, 40);
  link.Client(Naws(132, 0x1FF));  // a window made larger; a size of more than one byte
  size = platform::TelnetWindowSize(*link.channel);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->columns, 132);
  EXPECT_EQ(size->rows, 0x1FF);
}

TEST(TelnetWindowSize, NotAskedForItRefusesAndIgnoresAnyTheClientSends) {
  Link link(false);
  EXPECT_EQ(link.Opening().find("\xFF\xFD\x1F"), std::string::npos);
  link.Client("\xFF\xFB\x1F" + Naws(100, 40));
  EXPECT_FALSE(platform::TelnetWindowSize(*link.channel));
  EXPECT_NE(link.Opening().find("\xFF\xFE\x1F"), std::string::npos) << "DONT NAWS";
  // Any other channel has none.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto plain = platform::MakeFdChannel(sv[0], sv[0]);
  EXPECT_FALSE(platform::TelnetWindowSize(*plain));
  plain.reset();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
