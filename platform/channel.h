// The caller's channel: a byte stream to the caller on a pair of file
// descriptors (standard input and output by default; a socket or a serial tty
// later). Bytes pass unchanged both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

// What kind of stream the channel runs on.
enum class ChannelKind {
  kTerminal,  // a tty without modem lines (a pty, a console)
  kSerial,    // a serial tty with modem control (DTR, DCD)
  kSocket,
  kOther,  // a pipe, a file
};

class Channel {
 public:
  virtual ~Channel() = default;
  // The channel can be used (its descriptors are open).
  virtual bool Usable() = 0;
  // A byte from the caller can be taken without waiting.
  virtual bool DataReady() = 0;
  // The next byte from the caller, or -1 when none is waiting.
  virtual int TakeByte() = 0;
  // Hands the whole block to the channel; partial writes are completed. Bytes
  // may wait in an output buffer (so a screen file sent byte by byte does not
  // cost a system call per byte) until Flush, which every wait for input, every
  // full buffer and Drain do.
  virtual void WriteBlock(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // False once the caller is gone: end of file, hang-up, an error, SIGHUP, or
  // a dropped DCD line on a serial tty.
  virtual bool Carrier() = 0;
  // Drops the caller: DTR low on a tty, shutdown on a socket.
  virtual void HangUp() = 0;
  // Returns when everything written has been handed on (tcdrain on a tty).
  virtual void Drain() = 0;
  // Ends the use of the channel: a tty's modes are restored. The descriptors
  // stay open (they belong to the BBS).
  virtual void Release() = 0;
  // A descriptor that becomes readable when the caller sends, or -1.
  virtual int WaitFd() const = 0;
  // Sets the line speed of a serial tty; false (and nothing changed) for any
  // other channel or a speed the tty cannot take.
  virtual bool SetLineSpeed(std::uint32_t bitsPerSecond) {
    (void)bitsPerSecond;
    return false;
  }
  virtual ChannelKind Kind() const { return ChannelKind::kOther; }
  // Output that the caller takes nothing of for `stallMs` milliseconds (0: no
  // limit), or that still waits at `endMs` on the system's monotonic clock
  // (CLOCK_MONOTONIC in milliseconds; 0: never), is given up: the carrier counts as lost
  // from then on, and OutputGaveUp says why.
  virtual void SetOutputLimits(int stallMs, std::int64_t endMs) {
    (void)stallMs;
    (void)endMs;
  }
  enum class GaveUp { kNo, kStalled, kTimeUp };
  virtual GaveUp OutputGaveUp() const { return GaveUp::kNo; }
};

// The channel on `inFd` (bytes from the caller) and `outFd` (bytes to the
// caller). A tty among them is put in raw mode (no echo, no line editing, no
// signals, no CR/NL mapping) until Release or the channel's end. The
// descriptors' file status flags (O_NONBLOCK) are left as they are: they are
// shared with the BBS, and a flag set on them would be the host's too. So the
// output never writes more than the descriptor says it takes without
// blocking: poll(POLLOUT) first, then at most PIPE_BUF bytes to a pipe, a
// send with MSG_DONTWAIT to a socket, and a write to a tty bounded by a timer
// signal. While output waits the channel watches the input for its end, the
// signals and its output limits; the last drain is bounded the same way for
// every kind (kDrainLimitMs), and cut short once SIGTERM or SIGHUP arrived.
std::unique_ptr<Channel> MakeFdChannel(int inFd, int outFd);
inline constexpr int kDrainLimitMs = 2000;

}  // namespace platform
