// Which channel the session start opens for the caller, telnet or not, the
// start-up errors of a channel that cannot be used, and how the door takes
// leave of its own connection at the end. The caller is a socketpair, a pty
// or a loopback connection of the test at a real descriptor number.
#include "doorkit/session/caller_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "platform/console.h"
#include "tests/doorkit/kit_fixture.h"
#include "tests/support/process.h"

namespace {

using testsupport::CrLfLines;

// The opening negotiation of a channel that speaks telnet.
const std::string kNegotiation("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15);
// What the session start sends an ANSI caller: yellow on black.
const std::string kStartColours = "\x1b[1;33m\x1b[40m";

std::vector<std::string> Door32Lines(const std::string& commType, const std::string& handle) {
  return {commType, handle, "38400", "Kivor BBS", "1", "Jane Caller",
          "Janie",  "100",  "60",    "1",         "2"};
}

// Everything readable on `fd` within a short while.
std::string ReadAvailable(int fd, int waitMs = 200) {
  std::string out;
  char buf[4096];
  struct pollfd p {
    fd, POLLIN, 0
  };
  while (poll(&p, 1, waitMs) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

class CallerLinkTest : public testsupport::KitTest {
 protected:
  void TearDown() override {
    for (int fd : opened) close(fd);
    KitTest::TearDown();
  }
  // A DOOR32.SYS session (comm type and handle as given) with `params`; the
  // channel is the one the session start chooses.
  void StartDoor32(const std::string& commType, const std::string& handle,
                   std::vector<std::string> params = {}) {
    WriteConfig("DOOR32.SYS");
    dir.Write("DOOR32.SYS", CrLfLines(Door32Lines(commType, handle)));
    CommandLine(std::move(params));
    StartKit();
  }
  // The session start must stop with `message` and exit code 1.
  void ExpectStartStops(const std::string& commType, const std::string& handle,
                        std::vector<std::string> params, const std::string& message) {
    FreshKit();
    console.grid.Reset();
    observe.NewRun();
    EXPECT_PROGRAM_END(StartDoor32(commType, handle, std::move(params)), 1);
    EXPECT_EQ(RowTrimmed(2), message);
    EXPECT_EQ(console.grid.At(1, 2).attr & 0x0F, 12);
    EXPECT_EQ(kit::FossilChannel(kit), nullptr);
  }
  int Keep(int fd) {
    opened.push_back(fd);
    return fd;
  }
  std::string Fd(int fd) { return std::to_string(fd); }

  std::vector<int> opened;
};

TEST_F(CallerLinkTest, ASocketOfDoor32OrOfHSpeaksTelnetUnlessTOff) {
  struct Case {
    std::string what, commType;
    bool byDropFile;  // the handle on DOOR32.SYS line 2, else on "/H"
    std::vector<std::string> params;
    bool telnet;
  };
  const std::vector<Case> cases = {
      {"comm type 2", "2", true, {}, true},
      {"comm type 2, /T-", "2", true, {"/T-"}, false},
      {"/H over comm type 0", "0", false, {}, true},
      {"/H, /T+ then /T-", "0", false, {"/T+", "/T-"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRun();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Keep(ends[0]);
    Keep(ends[1]);
    std::vector<std::string> params = c.params;
    if (!c.byDropFile) params.push_back("/H" + Fd(ends[0]));
    StartDoor32(c.commType, c.byDropFile ? Fd(ends[0]) : "9999", params);
    ASSERT_NE(kit::FossilChannel(kit), nullptr);
    kit::FossilWriteText(kit, "\xff!");
    kit::FossilChannel(kit)->Flush();
    const std::string data = c.telnet ? "\xff\xff!" : "\xff!";
    EXPECT_EQ(ReadAvailable(ends[1]), (c.telnet ? kNegotiation : "") + kStartColours + data);
    // What the caller types reaches the key wait; with telnet a doubled 0xFF is one.
    const std::string typed = c.telnet ? "a\xff\xff\r\n" : "a\xff\r";
    ASSERT_EQ(write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    for (int i = 0; i < 200 && got.size() < 3; ++i) {
      std::uint8_t key;
      if (kit::FossilReadKey(kit, &key))
        got.push_back(static_cast<char>(key));
      else
        usleep(5000);
    }
    EXPECT_EQ(got, "a\xff\r");
    kit::SetFossilChannel(kit, nullptr);
  }
}

TEST_F(CallerLinkTest, HPutsTheCallerOfADropFileWithoutAPortOnTheHandle) {
  // A DOOR.SYS of COM0 or a DORINFO of a local speed names no port; with
  // "/H" the caller is on the handle all the same. The LOCAL type stays local.
  struct Case {
    std::string what, type, file;
    std::vector<std::string> lines;
    bool remote;
  };
  std::vector<std::string> com0 = testsupport::DoorSysLines();
  com0[0] = "COM0:";
  std::vector<std::string> localSpeed = testsupport::DorinfoLines();
  localSpeed[4] = "LOCAL BAUD";
  const std::vector<Case> cases = {
      {"DOOR.SYS COM0", "DOOR.SYS", "DOOR.SYS", com0, true},
      {"DORINFO LOCAL BAUD", "DORINFO.DEF", "DORINFO1.DEF", localSpeed, true},
      {"LOCAL", "LOCAL", "unused", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshRun();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    Keep(ends[0]);
    Keep(ends[1]);
    WriteConfig(c.type);
    dir.Write(c.file, CrLfLines(c.lines));
    CommandLine({"/H" + Fd(ends[0]), "/T-"});
    keyboard.Type("\r");
    StartKit();
    EXPECT_EQ(kit.session.localMode, c.remote ? 0 : 1);
    EXPECT_EQ(kit::FossilChannel(kit) != nullptr, c.remote);
    if (c.remote) {
      EXPECT_EQ(kit.session.commPort, 0);
      kit::FossilChannel(kit)->Flush();
      EXPECT_EQ(ReadAvailable(ends[1]), kStartColours);
    }
    kit::SetFossilChannel(kit, nullptr);
  }
}

TEST_F(CallerLinkTest, ATerminalHandleIsARawLineWithoutTelnet) {
  struct Case {
    std::string what, commType;
    bool bySwitch;
  };
  for (const Case& c : {Case{"comm type 1", "1", false}, Case{"/H", "0", true}}) {
    SCOPED_TRACE(c.what);
    FreshRun();
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Keep(master);
    Keep(slave);
    StartDoor32(
        c.commType, c.bySwitch ? "9999" : Fd(slave),
        c.bySwitch ? std::vector<std::string>{"/H" + Fd(slave)} : std::vector<std::string>{});
    ASSERT_NE(kit::FossilChannel(kit), nullptr);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    kit::FossilChannel(kit)->Flush();
    EXPECT_EQ(ReadAvailable(master), kStartColours);
    // The line's modes come back at the end.
    EXPECT_PROGRAM_END(platform::Halt(0), 0);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
  }
}

TEST_F(CallerLinkTest, ConnectBackReachesTheHostsPortRawAndEndsItsOutputAtTheEnd) {
  struct Case {
    std::vector<std::string> params;
    bool telnet;
  };
  for (const Case& c : {Case{{}, false}, Case{{"/T+"}, true}}) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    FreshRun();
    testsupport::LocalListener host;
    ASSERT_TRUE(host.Ok());
    std::vector<std::string> params = c.params;
    params.push_back("/P" + std::to_string(host.Port()));
    // A handle of -1: the host uses connect-back.
    StartDoor32("2", "-1", params);
    ASSERT_NE(kit::FossilChannel(kit), nullptr);
    Keep(kit.linkSettings.leaveFd);
    const int conn = Keep(host.Accept());
    ASSERT_GE(conn, 0);
    kit::FossilChannel(kit)->Flush();
    EXPECT_EQ(ReadAvailable(conn), (c.telnet ? kNegotiation : "") + kStartColours);
    // At the end the door shuts its sending side after the reset, so the host
    // reads everything and then the end of the connection.
    EXPECT_PROGRAM_END(platform::Halt(0), 0);
    std::string rest;
    char buf[256];
    ssize_t n;
    while ((n = read(conn, buf, sizeof buf)) > 0) rest.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rest, "\x1b[0m");
  }
}

TEST_F(CallerLinkTest, AChannelThatCannotBeUsedIsAStartUpError) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  Keep(ends[0]);
  Keep(ends[1]);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Keep(pipeFds[0]);
  Keep(pipeFds[1]);
  // A port nobody listens on: a listener's, closed again.
  int freePort;
  {
    testsupport::LocalListener gone;
    freePort = gone.Port();
  }
  const std::string closedFd = "987";
  struct Case {
    std::string commType, handle;
    std::vector<std::string> params;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"2", closedFd, {}, "HEY! Handle 987 of DOOR32.SYS is not open!"},
      {"2", Fd(slave), {}, "HEY! Handle " + Fd(slave) + " of DOOR32.SYS is not a socket!"},
      {"1", Fd(ends[0]), {}, "HEY! Handle " + Fd(ends[0]) + " of DOOR32.SYS is not a serial line!"},
      {"1", "-1", {}, "HEY! Handle -1 of DOOR32.SYS is not open!"},
      {"2", "-1", {}, "HEY! DOOR32.SYS names no socket (handle -1): give the host's port with /P!"},
      {"3", Fd(ends[0]), {}, "HEY! DOOR32.SYS comm type 3 is not 0, 1 or 2!"},
      {"0", "0", {"/H" + closedFd}, "HEY! Handle 987 of /H is not open!"},
      {"0",
       "0",
       {"/H" + Fd(pipeFds[0])},
       "HEY! Handle " + Fd(pipeFds[0]) + " of /H is not a socket or a terminal!"},
      {"0", "0", {"/H"}, "HEY! \"/H\" names no handle!"},
      {"0", "0", {"/H%H"}, "HEY! \"/H%H\" names no handle!"},
      {"0", "0", {"/P0"}, "HEY! \"/P0\" names no port!"},
      {"0", "0", {"/P70000"}, "HEY! \"/P70000\" names no port!"},
      {"2",
       "-1",
       {"/P" + std::to_string(freePort)},
       "HEY! Can't connect to port " + std::to_string(freePort) +
           " of 127.0.0.1 (Connection refused)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ExpectStartStops(c.commType, c.handle, c.params, c.message);
  }
}

}  // namespace
