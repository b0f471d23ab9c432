/*
 * Shows the door's screen to its viewers and collects their keys, from inside the door's own waits
 * and output calls. KeyPressed runs Service, one round over the ready descriptors that accepts,
 * reads and writes, then enforces the time limits, sends an update that is due and sets the timer
 * again. Screen changes go through SendUpdate, which compares the grid with sent_, the one picture
 * shared by the attached viewers, and queues the same frame for each. A closed epoll_ means the
 * server is off.
 */
#include "sysop/server.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/wait.h"
#include "text/text.h"

namespace sysop {

namespace cp = protocol;

namespace {

// A viewer that floods the door with keys is not read from faster than this
// in one round, and no more of its keys are kept than a sysop could type.
constexpr std::size_t kReadPerRound = 4096;
constexpr std::size_t kMaxKeysKept = 1024;

void Log(const ConsoleServer::Hooks& hooks, std::string_view line) {
  if (hooks.log) hooks.log(std::string("Sysop console: ").append(line));
}

}  // namespace

ConsoleServer::ConsoleServer(const grid::ConsoleGrid& grid, platform::Clock& clock,
                             std::unique_ptr<NodeListener> listener, Hooks hooks)
    : grid_(grid), clock_(clock), listener_(std::move(listener)), hooks_(std::move(hooks)) {
  epoll_ = platform::FileHandle(epoll_create1(EPOLL_CLOEXEC));
  timer_ = platform::FileHandle(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!epoll_.IsOpen() || !timer_.IsOpen() || !listener_) {
    Log(hooks_, std::string("cannot wait for viewers: ") + std::strerror(errno));
    // With epoll_ closed, Service and Rearm return at once, so no viewer is accepted and attached_
    // stays 0.
    epoll_.Close();
    if (listener_) listener_->Remove();
    return;
  }
  // Both are watched level-triggered, as the viewers are: what one round leaves unread is reported
  // again by the next epoll_wait.
  for (int fd : {listener_->Fd(), timer_.Fd()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_.Fd(), EPOLL_CTL_ADD, fd, &ev);
  }
}

ConsoleServer::~ConsoleServer() {
  Close();
}

// The destructor calls this again after an explicit Close; attached_ is 0 by then, so no second
// update goes out. keys_ is left alone, and keys already taken can still be read.
void ConsoleServer::Close() {
  // The last screen (the hang-up or time-out message) still goes out, as far
  // as each viewer takes it without waiting.
  if (Pending() && AnyAttached()) SendUpdate();
  viewers_.clear();
  attached_ = 0;
  if (listener_) listener_->Remove();
  epoll_.Close();
}

bool ConsoleServer::KeyPressed() {
  Service();
  return !keys_.empty();
}

// Each pass goes through KeyPressed, so viewers are still served while the door blocks here for a
// key.
std::uint8_t ConsoleServer::ReadKey() {
  while (!KeyPressed()) platform::WaitForInput(nullptr, nullptr, this, 1000);
  std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void ConsoleServer::Service() {
  if (!epoll_.IsOpen()) return;
  // Room for every descriptor at once: 8 viewers, the listener and the timer make 10.
  epoll_event events[16];
  int n = epoll_wait(epoll_.Fd(), events, 16, 0);
  bool timerFired = false;
  // Kept because timerAt_ changes during the loop. If the timer fired for the update, the update
  // counts as due even when the clock still reads a little short of updateAt_.
  const std::int64_t timerWasAt = timerAt_;
  for (int i = 0; i < n; ++i) {
    int fd = events[i].data.fd;
    if (listener_ && fd == listener_->Fd()) {
      AcceptViewers();
      continue;
    }
    if (fd == timer_.Fd()) {
      std::uint64_t expirations;
      // The read clears the timer's readiness; left unread, it would end every later wait at once.
      [[maybe_unused]] ssize_t got = read(fd, &expirations, sizeof expirations);
      // The timer fires once and is now off. Without this, Rearm could take an equal time for one
      // already set and leave it off.
      timerAt_ = -1;
      timerFired = true;
      continue;
    }
    // Looked up by descriptor, as an earlier event in this round may have dropped viewers and
    // shifted the indexes.
    auto it = std::find_if(viewers_.begin(), viewers_.end(),
                           [fd](const auto& v) { return v->fd.Fd() == fd; });
    if (it == viewers_.end()) continue;  // dropped earlier in this round
    auto index = static_cast<std::size_t>(it - viewers_.begin());
    Viewer& v = **it;
    // Hang-ups and errors also go to the read, where recv reports them. After false the Viewer is
    // destroyed, so v must not be touched again.
    if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !ReadFrom(index)) continue;
    if ((events[i].events & EPOLLOUT) && !WriteTo(v)) Drop(index, "it cannot be written to");
  }
  ExpireViewers();
  // The update the timer was set for, or one whose time has come while the
  // timer served another limit.
  if (updateAt_ >= 0 &&
      ((timerFired && timerWasAt == updateAt_) || clock_.MonotonicMs() >= updateAt_)) {
    if (Pending() && AnyAttached())
      SendUpdate();
    else
      updateAt_ = -1;
  }
  Rearm();
}

void ConsoleServer::ExpireViewers() {
  const std::int64_t now = clock_.MonotonicMs();
  // Backwards, because Drop erases the entry: only viewers already checked move down.
  for (std::size_t i = viewers_.size(); i-- > 0;) {
    const Viewer& v = *viewers_[i];
    if (v.state == State::kGreeting && now - v.connectedMs >= kGreetingMs)
      Drop(i, "it sent no greeting within " + text::IntToText(kGreetingMs / 1000) + " s");
    else if (v.behindSinceMs >= 0 && now - v.behindSinceMs >= kBehindMs)
      Drop(i, "it left more than " + text::IntToText(static_cast<long>(kMaxQueued)) +
                  " bytes unread for " + text::IntToText(kBehindMs / 1000) + " s");
  }
}

void ConsoleServer::Waiting() {
  // The sockets are served by the KeyPressed that follows.
  if (!Pending() || !AnyAttached()) return;
  // With the last update at 1000 ms, a wait starting at 1025 sends now, while one starting at 1012
  // leaves it to the timer at 1020.
  if (clock_.MonotonicMs() - lastSendMs_ >= kUpdateMs)
    SendUpdate();
  else
    ArmTimer();
}

void ConsoleServer::AcceptViewers() {
  for (;;) {
    std::string refused;
    long uid = -1;
    platform::FileHandle fd = listener_->Accept(refused, &uid);
    if (!refused.empty()) {
      Log(hooks_, refused);
      continue;
    }
    if (!fd.IsOpen()) return;
    std::string hello;
    cp::Hello h;
    h.node = hooks_.info ? hooks_.info().node : 0;
    cp::AppendHello(hello, cp::From::kDoor, h);
    if (viewers_.size() >= kMaxViewers && !FreeASlot()) {
      // Told why, so that it does not take the closed connection for a
      // refusal of its uid. A new socket takes these few bytes at once.
      cp::AppendBusy(hello);
      [[maybe_unused]] ssize_t sent =
          send(fd.Fd(), hello.data(), hello.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      Log(hooks_, "refused a viewer: " + text::IntToText(static_cast<long>(kMaxViewers)) +
                      " viewers watch already");
      continue;
    }
    auto v = std::make_unique<Viewer>();
    v->uid = uid;
    v->connectedMs = clock_.MonotonicMs();
    v->fd = std::move(fd);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = v->fd.Fd();
    // Must come before Queue, whose Watch modifies this registration and needs it to exist.
    epoll_ctl(epoll_.Fd(), EPOLL_CTL_ADD, v->fd.Fd(), &ev);
    // Refers to the Viewer on the heap, so it stays valid when the pointer moves into viewers_ and
    // when the vector grows.
    Viewer& viewer = *v;
    viewers_.push_back(std::move(v));
    Queue(viewer, hello);
  }
}

// Kind goes before age: with an older list and a newer connection still greeting, the greeting one
// is dropped.
bool ConsoleServer::FreeASlot() {
  // The oldest connection still greeting, else the oldest list; the order of
  // viewers_ is the order they came in.
  for (State kind : {State::kGreeting, State::kListed})
    for (std::size_t i = 0; i < viewers_.size(); ++i)
      if (viewers_[i]->state == kind) {
        Drop(i, kind == State::kGreeting ? "a new connection took the slot of one still greeting"
                                         : "a new connection took the slot of a list");
        return true;
      }
  return false;
}

bool ConsoleServer::ReadFrom(std::size_t index) {
  Viewer& v = *viewers_[index];
  std::size_t taken = 0;
  // Checked before each recv, so a round may end up to 511 bytes over the limit.
  while (taken < kReadPerRound) {
    char buf[512];
    ssize_t n = recv(v.fd.Fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) {
      if (v.state == State::kAttached) Log(hooks_, "a viewer detached");
      Drop(index, "");
      return false;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Drop(index, std::string("it cannot be read: ") + std::strerror(errno));
      return false;
    }
    taken += static_cast<std::size_t>(n);
    // A message may arrive in pieces; its start stays in v.in until the rest comes.
    v.in.append(buf, static_cast<std::size_t>(n));
    for (;;) {
      cp::Decoded d = cp::Decode(v.in, cp::From::kViewer);
      if (d.status == cp::Status::kNeedMore) break;
      if (d.status != cp::Status::kMessage) {
        Drop(index, std::string("it sent ").append(cp::StatusText(d.status)));
        return false;
      }
      v.in.erase(0, d.used);
      std::string wrong = Handle(v, d.message);
      if (!wrong.empty()) {
        Drop(index, wrong);
        return false;
      }
    }
  }
  return true;
}

std::string ConsoleServer::Handle(Viewer& v, const cp::Message& m) {
  const std::string outOfTurn = "it sent a message out of turn";
  switch (v.state) {
    case State::kGreeting: {
      const auto* hello = std::get_if<cp::Hello>(&m);
      if (hello == nullptr) return outOfTurn;
      if (hello->version != cp::kVersion)
        return "it speaks version " + text::IntToText(hello->version) +
               " of the console protocol, this door version " + text::IntToText(cp::kVersion);
      std::string frame;
      cp::AppendInfo(frame, hooks_.info ? hooks_.info() : cp::Info{});
      Queue(v, frame);
      if (hello->mode == cp::Mode::kList) {
        v.state = State::kListed;
        return {};
      }
      // The new viewer starts from what the others have, brought up to now.
      SendUpdate();
      // Set only after SendUpdate, so the newcomer is not queued a difference against a screen it
      // never had. It gets sent_ whole instead, which now matches the grid.
      v.state = State::kAttached;
      ++attached_;
      Queue(v, WholeScreenFrame());
      Log(hooks_, "a viewer attached (uid " + text::IntToText(v.uid) + ")");
      return {};
    }
    case State::kListed:
      return outOfTurn;
    case State::kAttached:
      if (const auto* keys = std::get_if<cp::Keys>(&m)) {
        // Once 1024 keys wait, further ones are discarded and the older ones kept.
        for (char c : keys->codes)
          if (keys_.size() < kMaxKeysKept) keys_.push_back(static_cast<std::uint8_t>(c));
        return {};
      }
      if (std::holds_alternative<cp::Break>(m)) {
        if (hooks_.ctrlBreak) hooks_.ctrlBreak();
        return {};
      }
      return outOfTurn;
  }
  return outOfTurn;
}

void ConsoleServer::FallBehind(Viewer& v) {
  v.behind = true;
  if (v.behindSinceMs < 0) v.behindSinceMs = clock_.MonotonicMs();
}

// Takes a frame whole or not at all: with 32000 bytes waiting, a frame of 1000 would pass 32768,
// so the viewer falls behind. After a gap later differences would not fit its screen, hence
// nothing more until a whole one. It must not drop the viewer, as SendUpdate is looping over
// viewers_ and Handle's caller still uses it.
void ConsoleServer::Queue(Viewer& v, std::string_view frame) {
  if (v.behind) return;
  if (v.out.size() + frame.size() > kMaxQueued) {
    FallBehind(v);
    return;
  }
  v.out.append(frame);
  if (!WriteTo(v)) FallBehind(v);  // a broken socket: its read side tells and drops it
}

bool ConsoleServer::WriteTo(Viewer& v) {
  for (;;) {
    while (!v.out.empty()) {
      ssize_t n = send(v.fd.Fd(), v.out.data(), v.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        v.out.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    // Caught up: a viewer that fell behind gets the whole screen.
    if (!v.out.empty() || !v.behind) break;
    v.behind = false;
    v.behindSinceMs = -1;
    // The loop runs again to send this; behind is now false, so it ends once the screen is out or
    // the socket is full.
    v.out = WholeScreenFrame();
  }
  Watch(v);
  return true;
}

// Asks for EPOLLOUT only while bytes wait, since an idle socket is nearly always writable and
// would wake the door continually.
void ConsoleServer::Watch(Viewer& v) {
  bool wants = !v.out.empty();
  if (wants == v.wantsWrite) return;
  v.wantsWrite = wants;
  epoll_event ev{};
  ev.events = EPOLLIN | (wants ? EPOLLOUT : 0u);
  ev.data.fd = v.fd.Fd();
  epoll_ctl(epoll_.Fd(), EPOLL_CTL_MOD, v.fd.Fd(), &ev);
}

// Destroys the Viewer and moves later ones down an index, so references and indexes held by
// callers go stale.
void ConsoleServer::Drop(std::size_t index, std::string_view why) {
  if (index >= viewers_.size()) return;
  if (!why.empty()) Log(hooks_, std::string("dropped a viewer: ").append(why));
  Viewer& v = *viewers_[index];
  if (v.state == State::kAttached) --attached_;
  if (v.fd.IsOpen()) epoll_ctl(epoll_.Fd(), EPOLL_CTL_DEL, v.fd.Fd(), nullptr);
  viewers_.erase(viewers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// The age counts from the first check that finds a change: noted at 100 ms, it is not sent at 115
// but is at 121.
void ConsoleServer::PumpChanges() {
  pumpsUnchecked_ = 0;
  std::int64_t now = clock_.MonotonicMs();
  if (firstChangeMs_ < 0)
    firstChangeMs_ = now;
  else if (now - firstChangeMs_ >= kUpdateMs)
    SendUpdate();
}

void ConsoleServer::ArmTimer() {
  // A time already set stands, so repeated waits cannot postpone the update.
  if (updateAt_ >= 0) return;
  updateAt_ = lastSendMs_ + kUpdateMs;
  Rearm();
}

void ConsoleServer::Rearm() {
  if (!timer_.IsOpen() || !epoll_.IsOpen()) return;
  std::int64_t next = updateAt_;
  auto sooner = [&next](std::int64_t at) {
    if (next < 0 || at < next) next = at;
  };
  for (const auto& v : viewers_) {
    if (v->state == State::kGreeting) sooner(v->connectedMs + kGreetingMs);
    if (v->behindSinceMs >= 0) sooner(v->behindSinceMs + kBehindMs);
  }
  // Spares a system call when the earliest limit has not changed.
  if (next == timerAt_) return;
  itimerspec due{};
  if (next >= 0) {
    // In the clock's milliseconds from now; at least one, as zero is off.
    const std::int64_t wait = std::max<std::int64_t>(1, next - clock_.MonotonicMs());
    // A wait of 1500 ms becomes 1 s and 500000000 ns.
    due.it_value.tv_sec = static_cast<time_t>(wait / 1000);
    due.it_value.tv_nsec = static_cast<long>((wait % 1000) * 1000000);
  }
  // Relative and without an interval, so it fires once; an all-zero due turns it off.
  timerfd_settime(timer_.Fd(), 0, &due, nullptr);
  timerAt_ = next;
}

void ConsoleServer::Snapshot(cp::WholeScreen& s) const {
  s.cells = grid_.Cells();
  s.cursorColumn = static_cast<std::uint8_t>(grid_.CursorColumn());
  s.cursorRow = static_cast<std::uint8_t>(grid_.CursorRow());
}

// Built from sent_, not the live grid, so that the next update, a difference from sent_, fits on
// top of it.
std::string ConsoleServer::WholeScreenFrame() const {
  std::string frame;
  cp::AppendScreen(frame, sent_);
  return frame;
}

void ConsoleServer::SendUpdate() {
  cp::WholeScreen now;
  Snapshot(now);
  int bells = grid_.BellCount() - sentBells_;
  std::vector<cp::Run> runs = cp::ChangedRuns(sent_.cells, now.cells);
  bool moved = now.cursorColumn != sent_.cursorColumn || now.cursorRow != sent_.cursorRow;
  std::string frame;
  if (!runs.empty() || moved || bells > 0) {
    if (cp::UpdateLength(runs) <= cp::kMaxUpdate) {
      cp::Update update;
      // The count travels in one byte: 300 bells are sent as 255, where a bare cast would give 44.
      update.bells = static_cast<std::uint8_t>(std::clamp(bells, 0, 255));
      update.cursorColumn = now.cursorColumn;
      update.cursorRow = now.cursorRow;
      update.runs = std::move(runs);
      cp::AppendUpdate(frame, update);
    } else {
      cp::AppendScreen(frame, now);
    }
  }
  // Brought up to date even when no frame results, as when a cell was changed and changed back;
  // otherwise Pending would stay true.
  sent_ = now;
  sentChanges_ = grid_.ChangeCount();
  sentBells_ = grid_.BellCount();
  lastSendMs_ = clock_.MonotonicMs();
  firstChangeMs_ = -1;
  updateAt_ = -1;
  if (!frame.empty())
    for (auto& v : viewers_)
      if (v->state == State::kAttached) Queue(*v, frame);
  Rearm();
}

}  // namespace sysop
