// The door's side of the sysop console: serves the local console grid to the
// viewers on a node's socket (protocol in protocol.h) and takes their
// keys as the local keyboard's.
//
// The caller never waits for a viewer: viewer sockets are non-blocking, and
// what a viewer has not read yet waits in its own queue, up to kMaxQueued
// bytes. A viewer that falls further behind gets nothing more queued; once
// its queue is empty it is sent the whole screen again. One that stays
// behind for kBehindMs (a stopped viewer, a dead link) is dropped; it may
// attach again.
//
// Of the kMaxViewers slots none is held by a connection that is not a
// viewer: one that has not sent its Hello within kGreetingMs is closed, and
// while every slot is taken a new connection takes the slot of the oldest
// that is not attached (still greeting, or listing). Only when kMaxViewers
// viewers are attached is a new one turned away, told so (Busy).
//
// Changes are coalesced: an update goes out at most every kUpdateMs and
// never later than kUpdateMs after a change. The door's output bursts (a
// screen file, a redrawn menu) are sent whole when the door next waits for a
// key (Waiting), unless an update went out less than kUpdateMs before: then
// the timer below sends it when that time is up. A door that writes on and on
// without waiting sends from the output operations (Pump) what has been
// pending for kUpdateMs.
// All the server's descriptors (the listening socket, the viewers, a timer)
// sit behind one epoll descriptor, WaitFd, which the door's waits poll along
// with the caller's channel, so nothing runs while nothing happens: the timer
// is armed only while a viewer has changes pending.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "sysop/node_socket.h"
#include "sysop/protocol.h"

namespace sysop {

class ConsoleServer final : public platform::Keyboard {
 public:
  static constexpr int kUpdateMs = 20;
  static constexpr std::size_t kMaxQueued = 32 * 1024;
  static constexpr std::size_t kMaxViewers = 8;
  static constexpr int kGreetingMs = 2000;
  static constexpr int kBehindMs = 10000;
  // Output calls Pump for every write, often of one byte: it reads the clock
  // only once in this many calls.
  static constexpr int kPumpsPerClockCheck = 64;

  struct Hooks {
    // The session as the node list shows it.
    std::function<protocol::Info()> info;
    // A line for the sysop's log.
    std::function<void(std::string_view)> log;
    // The local keyboard's Ctrl-Break (a viewer's Ctrl-C).
    std::function<void()> ctrlBreak;
  };

  ConsoleServer(const grid::ConsoleGrid& grid, platform::Clock& clock,
                std::unique_ptr<NodeListener> listener, Hooks hooks);
  ~ConsoleServer() override;
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Keyboard: the keys the viewers typed. KeyPressed also serves the sockets
  // (accepts, reads, writes, sends what is due) without waiting.
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  int WaitFd() const override { return epoll_.Fd(); }
  // The door is about to wait: the viewers get what changed, unless they
  // had an update less than kUpdateMs ago (then the timer sends it).
  void Waiting() override;

  // From the output operations: sends the changes of the grid once they
  // are kUpdateMs old; cheap otherwise.
  void Pump() {
    if (attached_ > 0 && ++pumpsUnchecked_ >= kPumpsPerClockCheck && Pending()) PumpChanges();
  }
  // The end of the session: the viewers are closed, the socket removed.
  void Close();

 private:
  enum class State { kGreeting, kListed, kAttached };
  struct Viewer {
    platform::FileHandle fd;
    State state = State::kGreeting;
    std::string in, out;
    bool behind = false;  // gets the whole screen once `out` is sent
    bool wantsWrite = false;
    long uid = -1;
    std::int64_t connectedMs = 0;     // when it was accepted
    std::int64_t behindSinceMs = -1;  // when it fell behind, while it is
  };

  void Service();
  void AcceptViewers();
  // Makes room for a new connection: false when every slot holds an
  // attached viewer.
  bool FreeASlot();
  // Drops the connections whose time is up (no greeting, behind too long).
  void ExpireViewers();
  // Reads from viewer `index`; false when it has been dropped.
  bool ReadFrom(std::size_t index);
  // What is wrong with the message (the viewer is then dropped), or empty.
  std::string Handle(Viewer& v, const protocol::Message& m);
  bool WriteTo(Viewer& v);
  void Queue(Viewer& v, std::string_view frame);
  void Drop(std::size_t index, std::string_view why);
  void Watch(Viewer& v);

  bool Pending() const {
    return grid_.ChangeCount() != sentChanges_ || grid_.BellCount() != sentBells_;
  }
  bool AnyAttached() const { return attached_ > 0; }
  void PumpChanges();
  void SendUpdate();
  // An update is due kUpdateMs after the last one: the timer sends it.
  void ArmTimer();
  // Sets the timer for the first thing due: the update, a greeting's or a
  // lagging viewer's time limit; off when nothing is.
  void Rearm();
  void FallBehind(Viewer& v);
  void Snapshot(protocol::WholeScreen& s) const;
  std::string WholeScreenFrame() const;

  const grid::ConsoleGrid& grid_;
  platform::Clock& clock_;
  std::unique_ptr<NodeListener> listener_;
  Hooks hooks_;
  platform::FileHandle epoll_, timer_;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  std::deque<std::uint8_t> keys_;
  std::size_t attached_ = 0;

  // What the attached viewers that are not behind have been sent.
  protocol::WholeScreen sent_{};
  std::uint64_t sentChanges_ = 0;
  int sentBells_ = 0;
  std::int64_t lastSendMs_ = 0;
  std::int64_t updateAt_ = -1;  // when the timer is to send an update, or -1
  std::int64_t timerAt_ = -1;   // what the timer is set for, or -1 (off)
  int pumpsUnchecked_ = 0;
  std::int64_t firstChangeMs_ = -1;  // the first change not yet sent, while the door writes
};

}  // namespace sysop
