// The sysop console's sockets and server: nodes/ and its checks, the node
// lock, stale and live sockets, the peer check, and a server with viewers on
// real sockets (coalescing on a manual clock, keys, bad and slow viewers).
#include "sysop/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "sysop/node_socket.h"
#include "tests/support/temp_dir.h"

namespace cp = sysop::protocol;

namespace {

platform::FileHandle Nodes(const testsupport::TempDir& dir) {
  std::string why;
  platform::FileHandle fd =
      sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why);
  EXPECT_TRUE(fd.IsOpen()) << why;
  return fd;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode;
}

// A viewer's end of a connection, reading the door's messages.
class TestViewer {
 public:
  explicit TestViewer(platform::FileHandle fd) : fd_(std::move(fd)) {}
  int Fd() const { return fd_.Fd(); }

  void Send(std::string_view bytes) {
    ASSERT_EQ(send(fd_.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Hello(cp::Mode mode, std::uint16_t version = cp::kVersion) {
    std::string f;
    cp::AppendHello(f, cp::From::kViewer, {version, 0, mode});
    Send(f);
  }

  // The next message, serving the door meanwhile; nullopt at its end or
  // after `ms` of real time.
  std::optional<cp::Message> Next(sysop::ConsoleServer* server, int ms = 2000) {
    for (int waited = 0; waited <= ms; waited += 5) {
      cp::Decoded d = cp::Decode(in_, cp::From::kDoor);
      if (d.status == cp::Status::kMessage) {
        in_.erase(0, d.used);
        return d.message;
      }
      EXPECT_EQ(d.status, cp::Status::kNeedMore);
      if (server) server->KeyPressed();
      pollfd p{fd_.Fd(), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[8192];
        ssize_t n = recv(fd_.Fd(), buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        in_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return std::nullopt;
  }
  // The server has not closed this connection (what it sent is left unread).
  bool Open(sysop::ConsoleServer* server) {
    server->KeyPressed();
    char c;
    return recv(fd_.Fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }
  bool Closed(sysop::ConsoleServer* server) {
    for (int i = 0; i < 400; ++i) {
      if (server) server->KeyPressed();
      pollfd p{fd_.Fd(), POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[8192];
        ssize_t n = recv(fd_.Fd(), buf, sizeof buf, 0);
        if (n <= 0) return true;
        in_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return false;
  }

 private:
  platform::FileHandle fd_;
  std::string in_;
};

}  // namespace

TEST(NodeSockets, TheNodesDirectoryIsMadePrivateAndRefusedWhenItIsNot) {
  testsupport::TempDir dir;
  std::string why;
  {
    platform::FileHandle fd =
        sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why);
    ASSERT_TRUE(fd.IsOpen()) << why;
    EXPECT_EQ(ModeOf(dir.File("nodes")) & 0777, 0700u);
  }
  chmod(dir.File("nodes").c_str(), 0750);
  EXPECT_FALSE(sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why).IsOpen());
  EXPECT_NE(why.find("mode 0700"), std::string::npos) << why;

  rmdir(dir.File("nodes").c_str());
  mkdir(dir.File("elsewhere").c_str(), 0700);
  ASSERT_EQ(symlink("elsewhere", dir.File("nodes").c_str()), 0);
  EXPECT_FALSE(sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why).IsOpen());
  EXPECT_NE(why.find("symlink"), std::string::npos) << why;

  if (geteuid() != 0) GTEST_SKIP() << "another owner needs root to set up";
  unlink(dir.File("nodes").c_str());
  mkdir(dir.File("nodes").c_str(), 0700);
  ASSERT_EQ(chown(dir.File("nodes").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kDoor, why).IsOpen());
  EXPECT_NE(why.find("belongs to uid 65534"), std::string::npos) << why;
  // Root may watch the doors of another user.
  EXPECT_TRUE(sysop::OpenNodesDirectory(dir.Path() + "/", sysop::NodesUse::kViewer, why).IsOpen());
}

TEST(NodeSockets, OneDoorOfANodeHoldsItsSocketAndAStaleOneIsReplaced) {
  testsupport::TempDir dir;
  platform::FileHandle nodes = Nodes(dir);
  std::string why;

  // A socket left behind by a door that was killed: bound, never removed.
  {
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = "/proc/self/fd/" + std::to_string(nodes.Fd()) + "/3.sock";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(stale);
  }
  EXPECT_FALSE(sysop::NodeInUse(nodes.Fd(), 3));
  EXPECT_FALSE(sysop::ConnectNode(nodes.Fd(), 3, why).IsOpen());

  auto first = sysop::NodeListener::Open(nodes.Fd(), 3, why);
  ASSERT_TRUE(first) << why;
  EXPECT_TRUE(sysop::NodeInUse(nodes.Fd(), 3));
  EXPECT_EQ(ModeOf(dir.File("nodes/3.sock")) & 0777, 0600u);
  EXPECT_TRUE(S_ISSOCK(ModeOf(dir.File("nodes/3.sock"))));

  // A second door of node 3 finds the lock held and leaves the socket alone.
  EXPECT_FALSE(sysop::NodeListener::Open(nodes.Fd(), 3, why));
  EXPECT_NE(why.find("another door of node 3"), std::string::npos) << why;
  EXPECT_TRUE(sysop::ConnectNode(nodes.Fd(), 3, why).IsOpen()) << why;
  EXPECT_FALSE(sysop::NodeInUse(nodes.Fd(), 4));

  first.reset();
  EXPECT_FALSE(dir.Exists("nodes/3.sock"));
  EXPECT_FALSE(sysop::NodeInUse(nodes.Fd(), 3));
}

TEST(NodeSockets, ADoorDirectoryLongerThanASocketAddressWorks) {
  testsupport::TempDir dir;
  std::string deep = dir.Path();
  while (deep.size() < 200) {
    deep += "/a-long-directory-name";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string why;
  platform::FileHandle nodes = sysop::OpenNodesDirectory(deep + "/", sysop::NodesUse::kDoor, why);
  ASSERT_TRUE(nodes.IsOpen()) << why;
  auto listener = sysop::NodeListener::Open(nodes.Fd(), 12, why);
  ASSERT_TRUE(listener) << why;
  EXPECT_TRUE(sysop::ConnectNode(nodes.Fd(), 12, why).IsOpen()) << why;
}

TEST(NodeSockets, APeerOfAnotherUidIsClosedBeforeAByte) {
  if (geteuid() != 0) GTEST_SKIP() << "a second uid needs root";
  testsupport::TempDir dir;
  platform::FileHandle nodes = Nodes(dir);
  std::string why;
  auto listener = sysop::NodeListener::Open(nodes.Fd(), 5, why);
  ASSERT_TRUE(listener) << why;
  // Open the way in for the test only: the directory normally keeps others out.
  chmod(dir.File("nodes").c_str(), 0711);
  chmod(dir.File("nodes/5.sock").c_str(), 0666);
  chmod(dir.Path().c_str(), 0755);

  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                  (dir.Path() + "/nodes/5.sock").c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    char c;
    ssize_t n = recv(s, &c, 1, 0);  // the door closes it: end of file, no byte
    _exit(n == 0 ? 0 : 4);
  }
  std::string refused;
  platform::FileHandle peer;
  for (int i = 0; i < 400 && refused.empty(); ++i) {
    peer = listener->Accept(refused);
    if (refused.empty()) usleep(5000);
  }
  EXPECT_FALSE(peer.IsOpen());
  EXPECT_NE(refused.find("uid 65534"), std::string::npos) << refused;
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes_ = Nodes(dir_);
    std::string why;
    auto listener = sysop::NodeListener::Open(nodes_.Fd(), 2, why);
    ASSERT_TRUE(listener) << why;
    sysop::ConsoleServer::Hooks hooks;
    hooks.info = [] { return cp::Info{2, 41, 7, cp::Place::kVoting, "Ann Lee"}; };
    hooks.log = [this](std::string_view line) { log_.emplace_back(line); };
    hooks.ctrlBreak = [this] { ++breaks_; };
    server_ = std::make_unique<sysop::ConsoleServer>(grid_, clock_, std::move(listener),
                                                     std::move(hooks));
  }

  TestViewer Connect() {
    std::string why;
    platform::FileHandle fd = sysop::ConnectNode(nodes_.Fd(), 2, why);
    EXPECT_TRUE(fd.IsOpen()) << why;
    return TestViewer(std::move(fd));
  }

  // A viewer through the greeting, up to its first whole screen.
  TestViewer Attach() {
    TestViewer v = Connect();
    auto hello = v.Next(server_.get());
    EXPECT_TRUE(hello && std::holds_alternative<cp::Hello>(*hello));
    v.Hello(cp::Mode::kAttach);
    auto info = v.Next(server_.get());
    EXPECT_TRUE(info && std::holds_alternative<cp::Info>(*info));
    auto screen = v.Next(server_.get());
    EXPECT_TRUE(screen && std::holds_alternative<cp::WholeScreen>(*screen));
    if (screen) copy_ = std::get<cp::WholeScreen>(*screen);
    return v;
  }

  bool CopyShowsGrid() const {
    for (int r = 1; r <= grid::kScreenRows; ++r)
      for (int c = 1; c <= grid::kScreenColumns; ++c) {
        const grid::Cell& a = copy_.cells[static_cast<std::size_t>((r - 1) * 80 + c - 1)];
        if (a.ch != grid_.At(c, r).ch || a.attr != grid_.At(c, r).attr) return false;
      }
    return true;
  }

  bool Logged(std::string_view part) const {
    for (const auto& l : log_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  testsupport::TempDir dir_;
  platform::FileHandle nodes_;
  grid::ConsoleGrid grid_;
  platform::ManualClock clock_;
  std::unique_ptr<sysop::ConsoleServer> server_;
  std::vector<std::string> log_;
  int breaks_ = 0;
  cp::WholeScreen copy_;
};

TEST_F(ConsoleServerTest, AViewerGetsTheWholeScreenThenCoalescedChanges) {
  grid_.PutCell(1, 25, 'N', 0x5E);  // the status line is part of it
  grid_.GotoXY(10, 4);
  TestViewer v = Attach();
  EXPECT_TRUE(CopyShowsGrid());
  EXPECT_EQ(copy_.cursorColumn, 10);
  EXPECT_EQ(copy_.cursorRow, 4);

  // The door writes and waits within 20 ms of the last update: nothing
  // goes out yet ...
  grid_.Write("hello");
  server_->Pump();
  grid_.WriteChar(7);
  grid_.Write(" world");
  server_->Pump();
  server_->Waiting();
  EXPECT_FALSE(v.Next(nullptr, 50));
  // ... then one update carries all of it.
  clock_.Advance(sysop::ConsoleServer::kUpdateMs);
  server_->Waiting();
  auto m = v.Next(nullptr);
  ASSERT_TRUE(m && std::holds_alternative<cp::Update>(*m));
  const auto& update = std::get<cp::Update>(*m);
  EXPECT_EQ(update.bells, 1);
  EXPECT_EQ(update.cursorColumn, 21);
  cp::Apply(update, copy_.cells);
  EXPECT_TRUE(CopyShowsGrid());
  server_->Waiting();
  EXPECT_FALSE(v.Next(nullptr, 30));  // nothing new: nothing sent

  // A door that writes on and on without waiting: its changes go out once
  // they are 20 ms old.
  auto writeOn = [&](std::string_view text) {
    grid_.Write(text);
    for (int i = 0; i < sysop::ConsoleServer::kPumpsPerClockCheck; ++i) server_->Pump();
  };
  writeOn("more");
  clock_.Advance(sysop::ConsoleServer::kUpdateMs - 1);
  writeOn(" and more");
  EXPECT_FALSE(v.Next(nullptr, 30));
  clock_.Advance(1);
  writeOn("!");
  m = v.Next(nullptr);
  ASSERT_TRUE(m && std::holds_alternative<cp::Update>(*m));
  cp::Apply(std::get<cp::Update>(*m), copy_.cells);
  EXPECT_TRUE(CopyShowsGrid());
}

TEST_F(ConsoleServerTest, WithNoViewerTheWaitDescriptorStaysQuiet) {
  grid_.Write("changes nobody watches");
  server_->Pump();
  EXPECT_FALSE(server_->KeyPressed());
  pollfd p{server_->WaitFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);

  // With a viewer and a change pending, the timer wakes the wait.
  TestViewer v = Attach();
  grid_.Write("x");
  server_->Waiting();
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  clock_.Advance(sysop::ConsoleServer::kUpdateMs);
  auto m = v.Next(server_.get());
  EXPECT_TRUE(m && std::holds_alternative<cp::Update>(*m));
  EXPECT_EQ(poll(&p, 1, 50), 0);
}

TEST_F(ConsoleServerTest, KeysAndBreakFromAnyViewerCountAndABadViewerIsDroppedAlone) {
  TestViewer a = Attach();
  TestViewer b = Attach();
  std::string f;
  cp::AppendKeys(f, std::string("y\0\x2E", 3));
  a.Send(f);
  f.clear();
  cp::AppendBreak(f);
  b.Send(f);
  std::string keys;
  for (int i = 0; i < 400 && keys.size() < 3; ++i) {
    if (server_->KeyPressed())
      keys.push_back(static_cast<char>(server_->ReadKey()));
    else
      usleep(2000);
  }
  EXPECT_EQ(keys, std::string("y\0\x2E", 3));
  EXPECT_EQ(breaks_, 1);

  a.Send(std::string("\x09\x00\x00", 3));  // a type nobody knows
  EXPECT_TRUE(a.Closed(server_.get()));
  EXPECT_TRUE(Logged("dropped a viewer: it sent a message of an unknown type")) << log_.size();
  EXPECT_TRUE(b.Open(server_.get()));
  grid_.Write("still served");
  clock_.Advance(sysop::ConsoleServer::kUpdateMs);
  server_->Waiting();
  auto m = b.Next(server_.get());
  EXPECT_TRUE(m && std::holds_alternative<cp::Update>(*m));
}

TEST_F(ConsoleServerTest, GreetingsOutOfTurnOrOfAnotherVersionAreRefused) {
  TestViewer old = Connect();
  ASSERT_TRUE(old.Next(server_.get()));
  old.Hello(cp::Mode::kAttach, 2);
  EXPECT_TRUE(old.Closed(server_.get()));
  EXPECT_TRUE(Logged("it speaks version 2 of the console protocol, this door version 1"));

  TestViewer rude = Connect();
  ASSERT_TRUE(rude.Next(server_.get()));
  std::string f;
  cp::AppendKeys(f, "x");
  rude.Send(f);
  EXPECT_TRUE(rude.Closed(server_.get()));
  EXPECT_TRUE(Logged("out of turn"));

  TestViewer list = Connect();
  ASSERT_TRUE(list.Next(server_.get()));
  list.Hello(cp::Mode::kList);
  auto info = list.Next(server_.get());
  ASSERT_TRUE(info && std::holds_alternative<cp::Info>(*info));
  EXPECT_EQ(std::get<cp::Info>(*info).callerName, "Ann Lee");
  EXPECT_EQ(std::get<cp::Info>(*info).place, cp::Place::kVoting);
  grid_.Write("not for a list");
  clock_.Advance(sysop::ConsoleServer::kUpdateMs);
  server_->Waiting();
  EXPECT_FALSE(list.Next(server_.get(), 50));
}

// The whole text window rewritten, in letter `c`.
void FillScreen(grid::ConsoleGrid& grid, char c) {
  for (int row = 1; row <= 24; ++row) {
    grid.GotoXY(1, row);
    grid.Write(std::string(80, c));
  }
}

TEST_F(ConsoleServerTest, AViewerThatStopsReadingNeverHoldsTheDoorAndCatchesUpWhole) {
  TestViewer slow = Attach();
  // Far more than the socket and the queue take (each update about 4 KB),
  // while the viewer reads nothing, for less than the time it may lag.
  for (int i = 0; i < 300; ++i) {
    FillScreen(grid_, static_cast<char>('a' + i % 26));
    clock_.Advance(sysop::ConsoleServer::kUpdateMs);
    server_->Waiting();
  }
  ASSERT_LT(300 * sysop::ConsoleServer::kUpdateMs, sysop::ConsoleServer::kBehindMs);
  EXPECT_TRUE(slow.Open(server_.get()));
  grid_.Write("the last change");
  clock_.Advance(sysop::ConsoleServer::kUpdateMs);
  server_->Waiting();
  // Reading now, the viewer ends up with the screen as it is.
  for (int i = 0; i < 5000 && !CopyShowsGrid(); ++i) {
    auto m = slow.Next(server_.get(), 200);
    if (!m) break;
    if (auto* whole = std::get_if<cp::WholeScreen>(&*m)) copy_ = *whole;
    if (auto* update = std::get_if<cp::Update>(&*m)) cp::Apply(*update, copy_.cells);
  }
  EXPECT_TRUE(CopyShowsGrid());
}

TEST_F(ConsoleServerTest, CloseRemovesTheSocket) {
  TestViewer v = Attach();
  ASSERT_TRUE(dir_.Exists("nodes/2.sock"));
  server_->Close();
  EXPECT_FALSE(dir_.Exists("nodes/2.sock"));
  EXPECT_TRUE(v.Closed(nullptr));
}

namespace {

TEST_F(ConsoleServerTest, AViewerThatLagsForTenSecondsIsDroppedAndMayAttachAgain) {
  TestViewer stopped = Attach();  // as one stopped with Ctrl-Z
  TestViewer reading = Attach();
  int i = 0;
  auto writeScreens = [&](int count) {
    for (int n = 0; n < count; ++n, ++i) {
      FillScreen(grid_, static_cast<char>('a' + i % 26));
      clock_.Advance(sysop::ConsoleServer::kUpdateMs);
      server_->Waiting();
      // The other viewer reads what it gets.
      while (reading.Next(server_.get(), 0)) {
      }
    }
  };
  writeScreens(300);  // behind from some time in these 6 s on
  ASSERT_TRUE(stopped.Open(server_.get()));
  // Less than 10 s since the writing began, so less since it fell behind.
  clock_.Advance(sysop::ConsoleServer::kBehindMs - 300 * sysop::ConsoleServer::kUpdateMs - 100);
  server_->KeyPressed();
  EXPECT_TRUE(stopped.Open(server_.get())) << "dropped before its 10 s";
  // Surely more than 10 s behind now.
  clock_.Advance(sysop::ConsoleServer::kBehindMs);
  server_->KeyPressed();
  EXPECT_TRUE(reading.Open(server_.get()));
  EXPECT_TRUE(Logged("dropped a viewer: it left more than 32768 bytes unread for 10 s"));
  EXPECT_TRUE(stopped.Closed(server_.get()));
  TestViewer again = Attach();
  EXPECT_TRUE(CopyShowsGrid());
  EXPECT_TRUE(reading.Open(server_.get()) && again.Open(server_.get()));
}

TEST_F(ConsoleServerTest, AConnectionThatSendsNoGreetingIsClosedAfterTwoSeconds) {
  TestViewer idle = Connect();
  ASSERT_TRUE(idle.Next(server_.get()));  // the door's Hello
  clock_.Advance(sysop::ConsoleServer::kGreetingMs - 1);
  EXPECT_TRUE(idle.Open(server_.get()));
  clock_.Advance(1);
  EXPECT_TRUE(idle.Closed(server_.get()));
  EXPECT_TRUE(Logged("dropped a viewer: it sent no greeting within 2 s"));

  // A door asleep in its key wait is woken for it: the wait descriptor
  // becomes readable by the time limit (real time here, 2 s).
  TestViewer sleeper = Connect();
  ASSERT_TRUE(sleeper.Next(server_.get()));
  pollfd p{server_->WaitFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, sysop::ConsoleServer::kGreetingMs + 1000), 1);
}

TEST_F(ConsoleServerTest, IdleConnectionsNeverLockOutAnAttachAndAFullDoorSaysItIsFull) {
  // Eight connections that never greet, and a list that stays open: a
  // viewer still attaches, and again and again, up to eight attached.
  std::vector<TestViewer> idle;
  for (std::size_t n = 0; n < sysop::ConsoleServer::kMaxViewers; ++n) {
    idle.push_back(Connect());
    ASSERT_TRUE(idle.back().Next(server_.get()));
  }
  std::vector<TestViewer> attached;
  for (std::size_t n = 0; n < sysop::ConsoleServer::kMaxViewers; ++n) {
    attached.push_back(Attach());
    EXPECT_TRUE(CopyShowsGrid()) << n;
  }
  for (TestViewer& v : attached) EXPECT_TRUE(v.Open(server_.get()));
  EXPECT_TRUE(Logged("a new connection took the slot of one still greeting"));
  for (TestViewer& v : idle) EXPECT_TRUE(v.Closed(server_.get()));

  // A ninth is told that every slot is taken, after the door's Hello.
  TestViewer ninth = Connect();
  auto hello = ninth.Next(server_.get());
  ASSERT_TRUE(hello && std::holds_alternative<cp::Hello>(*hello));
  auto busy = ninth.Next(server_.get());
  EXPECT_TRUE(busy && std::holds_alternative<cp::Busy>(*busy));
  EXPECT_TRUE(ninth.Closed(server_.get()));
  EXPECT_TRUE(Logged("refused a viewer: 8 viewers watch already"));
  for (TestViewer& v : attached) EXPECT_TRUE(v.Open(server_.get()));
}

}  // namespace
