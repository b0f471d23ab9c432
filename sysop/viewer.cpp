#include "sysop/viewer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/key_decoder.h"
#include "platform/program.h"
#include "platform/terminal_view.h"
#include "sysop/node_socket.h"
#include "sysop/protocol.h"
#include "sysop/server.h"
#include "text/cp437.h"
#include "text/text.h"

namespace sysop {

namespace {

namespace cp = protocol;

constexpr std::string_view kSwitch = "/SPY";
constexpr int kAnswerMs = 2000;  // a door that has not answered by then is stuck

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& line) {
  std::fflush(stdout);
  std::fputs((line + "\n").c_str(), stderr);
  platform::Halt(1);
}

// A caller's name for the sysop's terminal: every byte as its code page 437
// glyph, so no control byte reaches the terminal.
std::string Printable(std::string_view cp437) {
  std::string s;
  for (char c : cp437) s += text::Cp437Glyph(static_cast<unsigned char>(c));
  return s;
}

// A failure means the door is gone: its end of the socket tells the reader.
void SendAll(int fd, std::string_view bytes) {
  platform::WriteEverything(bytes, [fd](const char* data, std::size_t size) {
    return send(fd, data, size, MSG_NOSIGNAL);
  });
}

// The door's messages on one connection.
class DoorLink {
 public:
  DoorLink(platform::Clock& clock, platform::FileHandle fd) : clock_(clock), fd_(std::move(fd)) {}
  int Fd() const { return fd_.Fd(); }

  // The next whole message, waiting at most `timeoutMs` (-1: no limit) for
  // it. nullopt when it did not come: `why` says whether the door closed the
  // connection, sent something wrong, or did not answer in time.
  std::optional<cp::Message> Next(int timeoutMs, std::string& why) {
    std::int64_t until = clock_.MonotonicMs() + timeoutMs;
    for (;;) {
      if (auto m = Take(why)) return m;
      if (!why.empty()) return std::nullopt;
      int wait = timeoutMs < 0
                     ? -1
                     : static_cast<int>(std::max<std::int64_t>(0, until - clock_.MonotonicMs()));
      pollfd p{fd_.Fd(), POLLIN, 0};
      int rc = poll(&p, 1, wait);
      platform::CheckBreak();
      if (rc == 0) {
        why = "did not answer";
        return std::nullopt;
      }
      if (rc > 0 && !Fill(why)) return std::nullopt;
    }
  }

  // Reads what is there (the socket is readable); false at the end.
  bool Fill(std::string& why) {
    char buf[8192];
    ssize_t n = recv(fd_.Fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    why = "closed";
    return false;
  }

  // A whole message already read, if there is one.
  std::optional<cp::Message> Take(std::string& why) {
    cp::Decoded d = cp::Decode(in_, cp::From::kDoor);
    if (d.status == cp::Status::kNeedMore) return std::nullopt;
    if (d.status != cp::Status::kMessage) {
      why = std::string("sent ").append(cp::StatusText(d.status));
      return std::nullopt;
    }
    in_.erase(0, d.used);
    return d.message;
  }

 private:
  platform::Clock& clock_;
  platform::FileHandle fd_;
  std::string in_;
};

// The greeting on a new connection: the door's Hello, then the viewer's in
// `mode` when the door speaks this version, then the door's Info. What did
// not come stays empty, and `why` says why.
struct Greeting {
  std::optional<cp::Hello> hello;
  std::optional<cp::Info> info;
  bool busy = false;  // the door's viewer slots are all taken
};

Greeting Exchange(DoorLink& link, cp::Mode mode, std::string& why) {
  Greeting greeting;
  auto hello = link.Next(kAnswerMs, why);
  if (!hello || !std::holds_alternative<cp::Hello>(*hello)) return greeting;
  greeting.hello = std::get<cp::Hello>(*hello);
  if (greeting.hello->version != cp::kVersion) return greeting;
  std::string bytes;
  cp::Hello mine;
  mine.mode = mode;
  cp::AppendHello(bytes, cp::From::kViewer, mine);
  SendAll(link.Fd(), bytes);
  auto reply = link.Next(kAnswerMs, why);
  if (reply && std::holds_alternative<cp::Info>(*reply)) greeting.info = std::get<cp::Info>(*reply);
  if (reply && std::holds_alternative<cp::Busy>(*reply)) greeting.busy = true;
  return greeting;
}

// The uid that owns a node's socket (the door's), for the refusal message.
std::string SocketOwner(int nodesDir, int node) {
  struct stat st {};
  if (fstatat(nodesDir, sysop::NodeSocketName(node).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return "the door's user";
  return "uid " + text::IntToText(static_cast<long>(st.st_uid));
}

// How many viewers a door serves at once, for the messages.
std::string Watchers() {
  return text::IntToText(static_cast<long>(ConsoleServer::kMaxViewers)) + " viewers";
}

// Connects and greets node `node`; ends the program with a message when that
// fails. The door's Info comes back in `info`.
DoorLink Greet(platform::Clock& clock, int nodesDir, int node, cp::Mode mode, cp::Info& info) {
  const std::string name = "Node " + text::IntToText(node);
  if (!sysop::NodeInUse(nodesDir, node)) Fail(name + " is not in use.");
  std::string why;
  platform::FileHandle fd = sysop::ConnectNode(nodesDir, node, why);
  if (!fd.IsOpen()) {
    if (errno == EACCES || errno == EPERM)
      Fail(name + " refused this viewer: only " + SocketOwner(nodesDir, node) +
           " or root may watch.");
    if (errno == ENOENT || errno == ECONNREFUSED)
      Fail(name + " is in use but serves no sysop console (see the door's log).");
    Fail(name + ": " + why + ".");
  }
  DoorLink link(clock, std::move(fd));
  const Greeting greeting = Exchange(link, mode, why);
  if (!greeting.hello) {
    if (why == "closed")
      Fail(name + " refused this viewer: only " + SocketOwner(nodesDir, node) +
           " or root may watch.");
    Fail(name + "'s door " + (why.empty() ? "sent a message out of turn" : why) + ".");
  }
  std::uint16_t version = greeting.hello->version;
  if (version != cp::kVersion)
    Fail(name + "'s door speaks version " + text::IntToText(version) +
         " of the sysop console protocol, this kivor version " + text::IntToText(cp::kVersion) +
         ": use the kivor the door runs.");
  if (greeting.busy)
    Fail(name + " has no viewer slot free: " + Watchers() + " watch it already; try again later.");
  if (!greeting.info)
    Fail(name + "'s door " + (why.empty() ? "sent a message out of turn" : why) + ".");
  info = *greeting.info;
  return link;
}

// nodes/ of the current directory, checked; ends the program with a message
// when it cannot be watched. A door makes nodes/ when it starts, so without
// one this is not the door directory (or no door has run in it yet), and
// nothing can be told about the nodes from here.
platform::FileHandle OpenNodes() {
  std::string why;
  if (access(kNodesDirName, F_OK) != 0 && errno == ENOENT)
    Fail(
        "kivor /SPY: there is no nodes/ here: this is not a door directory (or no door has "
        "started in it yet).");
  platform::FileHandle dir = sysop::OpenNodesDirectory("", sysop::NodesUse::kViewer, why);
  if (!dir.IsOpen() && (errno == EACCES || errno == EPERM)) {
    struct stat st {};
    stat(kNodesDirName, &st);
    Fail("kivor /SPY: only uid " + text::IntToText(static_cast<long>(st.st_uid)) +
         " or root may watch the nodes here.");
  }
  if (!dir.IsOpen()) Fail("kivor /SPY: " + why + ".");
  return dir;
}

[[noreturn]] void ListNodes(platform::Clock& clock) {
  platform::FileHandle dir = OpenNodes();
  bool any = false;
  for (int node = 1; node <= 255; ++node) {
    if (!sysop::NodeInUse(dir.Fd(), node)) continue;
    if (!any) Say("Node  Caller                     Left   Idle  Where");
    any = true;
    std::string why;
    platform::FileHandle fd = sysop::ConnectNode(dir.Fd(), node, why);
    char line[512];
    if (!fd.IsOpen()) {
      std::snprintf(line, sizeof line, "%4d  (in use, no sysop console: %s)", node, why.c_str());
      Say(line);
      continue;
    }
    DoorLink link(clock, std::move(fd));
    const Greeting greeting = Exchange(link, cp::Mode::kList, why);
    if (!greeting.info) {
      std::string what = greeting.busy ? "no viewer slot free: " + Watchers() + " watch it"
                         : greeting.hello
                             ? "speaks another version of the sysop console"
                             : (why == "closed" ? "refused this viewer" : "does not answer");
      std::snprintf(line, sizeof line, "%4d  (in use, %s)", node, what.c_str());
      Say(line);
      continue;
    }
    const cp::Info& info = *greeting.info;
    std::string caller = Printable(info.callerName);
    // Padding counts characters, not the bytes of their UTF-8 form.
    std::size_t shown = info.callerName.size();
    if (shown < 25) caller.append(25 - shown, ' ');
    std::snprintf(line, sizeof line, "%4d  %s  %3d min  %4u s  %s", node, caller.c_str(),
                  info.minutesLeft, static_cast<unsigned>(info.idleSeconds),
                  std::string(cp::PlaceName(info.place)).c_str());
    Say(line);
  }
  if (!any) Say("No node is in use.");
  platform::Halt(0);
}

// The decoded keys for the door, in the order typed: PC key codes, and a
// Ctrl-Break where it came.
void AppendDecodedKeys(std::string& out, platform::KeyDecoder& decoder) {
  std::string codes;
  while (decoder.HasKey()) {
    const platform::Key key = decoder.TakeKey();
    if (key.kind == platform::Key::Kind::kBreak) {
      cp::AppendKeys(out, codes);
      codes.clear();
      cp::AppendBreak(out);
      continue;
    }
    std::deque<std::uint8_t> pc;
    platform::AppendPcCodes(key, pc);
    for (std::uint8_t k : pc) codes.push_back(static_cast<char>(k));
  }
  cp::AppendKeys(out, codes);
}

// The watched screen on the local console grid, which the terminal view draws.
void Show(platform::Console& console, const cp::Message& m) {
  grid::ConsoleGrid& grid = console.grid;
  std::uint8_t column = 0, row = 0;
  if (const auto* whole = std::get_if<cp::WholeScreen>(&m)) {
    for (int r = 1; r <= grid::kScreenRows; ++r)
      for (int c = 1; c <= grid::kScreenColumns; ++c) {
        const grid::Cell& cell =
            whole->cells[static_cast<std::size_t>((r - 1) * grid::kScreenColumns + c - 1)];
        grid.PutCell(c, r, cell.ch, cell.attr);
      }
    column = whole->cursorColumn;
    row = whole->cursorRow;
  } else if (const auto* update = std::get_if<cp::Update>(&m)) {
    for (const cp::Run& run : update->runs)
      for (std::size_t i = 0; i < run.cells.size(); ++i)
        grid.PutCell(run.column + static_cast<int>(i), run.row, run.cells[i].ch, run.cells[i].attr);
    column = update->cursorColumn;
    row = update->cursorRow;
    for (int i = 0; i < update->bells; ++i) console.view.Ring();
  } else {
    return;
  }
  grid.GotoXY(column, row);
}

[[noreturn]] void Attach(platform::Console& console, int node) {
  const std::string name = "Node " + text::IntToText(node);
  platform::FileHandle dir = OpenNodes();
  if (!sysop::NodeInUse(dir.Fd(), node)) Fail(name + " is not in use.");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    Fail("kivor /SPY" + text::IntToText(node) + " needs a terminal to show the node on.");
  cp::Info info;
  DoorLink link = Greet(console.clock, dir.Fd(), node, cp::Mode::kAttach, info);

  console.grid.Reset();
  // The door's text window: on a terminal of fewer rows the watched status
  // line keeps the last row, as in the door's own local session.
  console.grid.SetWindow(1, 1, grid::kScreenColumns, grid::kScreenRows - 1);
  if (!console.view.Start()) Fail("kivor /SPY: the terminal cannot show the node.");

  // The sysop's keys, decoded as the local keyboard's are.
  platform::KeyDecoder typed(platform::kLocalTerminalKeys);
  std::string ending;
  bool failed = false;  // the door broke the protocol: the viewer ends with 1
  for (;;) {
    std::string why;
    while (auto m = link.Take(why)) Show(console, *m);
    if (!why.empty()) {
      ending = name + "'s door " + why + ".";
      failed = true;
      break;
    }
    console.view.Refresh();

    const int wait = typed.MsUntilExpiry(console.clock.MonotonicMs());
    pollfd fds[2] = {{link.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int rc = poll(fds, 2, wait);
    platform::CheckBreak();
    if (platform::HangupSignalled()) platform::Halt(0);  // the sysop's terminal is gone

    typed.Expire(console.clock.MonotonicMs());
    if (rc > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) platform::Halt(0);
      const std::string_view bytes(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (bytes.find(kDetachKey) != std::string_view::npos) {
        console.view.Stop();
        Say("Detached from node " + text::IntToText(node) + ".");
        platform::Halt(0);
      }
      typed.Feed(bytes, console.clock.MonotonicMs());
    }
    std::string out;
    AppendDecodedKeys(out, typed);
    if (!out.empty()) SendAll(link.Fd(), out);
    if (rc > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !link.Fill(why)) {
      ending = "The session on node " + text::IntToText(node) + " has ended.";
      break;
    }
  }
  console.view.Stop();
  if (failed) Fail(ending);
  Say(ending);
  platform::Halt(0);
}

}  // namespace

bool IsViewerSwitch(std::string_view commandSwitch) {
  return commandSwitch.substr(0, kSwitch.size()) == kSwitch;
}

void RunSysopViewer(platform::Console& console, std::string_view commandSwitch) {
  std::string_view number = commandSwitch.substr(kSwitch.size());
  if (number.empty()) ListNodes(console.clock);
  auto node = text::ParseNumber(number);
  if (!node || *node < 1 || *node > 255)
    Fail("kivor /SPY: \"" + std::string(number) + "\" is not a node number from 1 to 255.");
  Attach(console, *node);
}

}  // namespace sysop
