// The caller's channel on a pair of file descriptors.
//
// Input is buffered: DataReady looks (without waiting) for bytes and reads all
// that are there. Output is buffered too and flushed when the buffer passes a
// few KiB, on Flush and on Drain; a flush completes partial writes and, when
// the caller takes nothing, waits for room without ever blocking in a write
// (see MakeFdChannel). Every way the other end can go away (end of file, EIO on a pty whose master
// closed, POLLHUP/POLLERR, a write error such as EPIPE or ECONNRESET, SIGHUP, a dropped DCD line on
// a serial tty) marks the carrier lost; from then on output is dropped and no more input is read.
#include "platform/channel.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/descriptors.h"
#include "platform/program.h"
#include "platform/wake_timer.h"

namespace platform {

namespace {

constexpr std::size_t kOutputFlushSize = 4096;
constexpr std::size_t kInputBufferSize = 4096;
// The longest one look of a wait for output room or for a drain sleeps.
constexpr int kOutputLookMs = 1000;
constexpr int kDrainLookMs = 10;
// A write to a tty that blocks all the same (the room poll saw was less than
// the chunk) is cut short this often.
constexpr int kTtyWriteTickMs = 200;
constexpr std::size_t kTtyWriteChunk = 4096;

bool IsSocket(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A tty whose modem lines can be read: a real serial port. A pty or a
// virtual console refuses TIOCMGET.
bool HasModemLines(int fd) {
  int bits = 0;
  return fd >= 0 && isatty(fd) && ioctl(fd, TIOCMGET, &bits) == 0;
}

speed_t SpeedConstant(std::uint32_t bps) {
  switch (bps) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return B0;
  }
}

// A tty's modes, saved when the channel takes it and put back at the end.
struct SavedTerminal {
  int fd = -1;
  struct termios modes {};
  bool saved = false;

  void MakeRaw(int ttyFd) {
    if (tcgetattr(ttyFd, &modes) != 0) return;
    fd = ttyFd;
    saved = true;
    struct termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IUCLC | IMAXBEL);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (tcsetattr(ttyFd, TCSANOW, &raw) != 0 && errno == EINTR) {
    }
  }

  void Restore() {
    if (!saved) return;
    saved = false;
    while (tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
  }
};

class FdChannel final : public Channel {
 public:
  FdChannel(int inFd, int outFd) : in_(inFd), out_(outFd) {
    usable_ = in_ >= 0 && out_ >= 0 && fcntl(in_, F_GETFL) != -1 && fcntl(out_, F_GETFL) != -1;
    if (!usable_) {
      carrier_ = false;
      return;
    }
    outSocket_ = IsSocket(out_);
    outTty_ = isatty(out_) != 0;
    const bool inTty = isatty(in_) != 0;
    if (IsSocket(in_)) {
      kind_ = ChannelKind::kSocket;
    } else if (inTty) {
      kind_ = HasModemLines(in_) ? ChannelKind::kSerial : ChannelKind::kTerminal;
    } else if (outTty_) {
      kind_ = HasModemLines(out_) ? ChannelKind::kSerial : ChannelKind::kTerminal;
    }
    if (inTty) inModes_.MakeRaw(in_);
    if (outTty_ && !(inTty && SameFileOrTerminal(in_, out_))) outModes_.MakeRaw(out_);
  }

  ~FdChannel() override { Release(); }

  bool Usable() override { return usable_ && !released_; }

  bool DataReady() override {
    if (pos_ < input_.size()) return true;
    Poll();
    return pos_ < input_.size();
  }

  int TakeByte() override {
    if (!DataReady()) return -1;
    unsigned char c = static_cast<unsigned char>(input_[pos_++]);
    if (pos_ == input_.size()) {
      input_.clear();
      pos_ = 0;
    }
    return c;
  }

  void WriteBlock(std::string_view bytes) override {
    if (!carrier_ || released_) return;
    output_.append(bytes);
    if (output_.size() >= kOutputFlushSize) Flush();
  }

  void Flush() override {
    if (output_.empty()) return;
    // A write to a tty can block even after poll saw room; the timer cuts it
    // short so the watch below goes on.
    std::optional<WakeTimer> ticks;
    if (outTty_) ticks.emplace(kTtyWriteTickMs);
    std::size_t done = 0;
    std::int64_t stalledSince = -1;
    while (done < output_.size() && carrier_) {
      // A noted end (SIGTERM, Ctrl-Break, SIGHUP) gives up the output: a
      // caller who stopped reading must not keep the program from ending.
      if (HangupSignalled() || StopRequested()) {
        carrier_ = false;
        break;
      }
      ssize_t n = WriteSome(output_.data() + done, output_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        stalledSince = -1;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (stalledSince < 0) stalledSince = MonotonicMs();
        WaitWritable(stalledSince);
      } else {
        carrier_ = false;  // EPIPE, ECONNRESET, EIO, ...: the caller is gone
      }
    }
    output_.clear();
  }

  bool Carrier() override {
    if (!carrier_) return false;
    if (HangupSignalled()) {
      carrier_ = false;
      return false;
    }
    if (kind_ == ChannelKind::kSerial) {
      int bits = 0;
      if (ioctl(in_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CD) == 0) {
        carrier_ = false;
        return false;
      }
    }
    Poll();
    return carrier_;
  }

  void HangUp() override {
    Flush();
    if (kind_ == ChannelKind::kSerial) {
      int dtr = TIOCM_DTR;
      ioctl(in_, TIOCMBIC, &dtr);
    } else if (kind_ == ChannelKind::kSocket) {
      shutdown(in_, SHUT_RDWR);
      if (out_ != in_ && outSocket_) shutdown(out_, SHUT_RDWR);
    }
    output_.clear();
    carrier_ = false;
  }

  // The output queue of a tty or a socket is waited for until it is empty,
  // at most kDrainLimitMs, and not at all once an end was signalled.
  void Drain() override {
    Flush();
    if (!carrier_) return;
    if (!outTty_ && !outSocket_) return;
    const std::int64_t until = MonotonicMs() + kDrainLimitMs;
    for (;;) {
      if (EndSignalled() || StopRequested()) return;
      // A caller who hangs up meanwhile takes nothing more: the drain ends.
      Poll();
      if (!carrier_) return;
      int queued = 0;
      if (ioctl(out_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      const std::int64_t left = until - MonotonicMs();
      if (left <= 0) return;
      SleepUnlessSignalled(static_cast<int>(std::min<std::int64_t>(left, kDrainLookMs)));
    }
  }

  void SetOutputLimits(int stallMs, std::int64_t endMs) override {
    stallLimitMs_ = stallMs;
    endMs_ = endMs;
  }
  GaveUp OutputGaveUp() const override { return gaveUp_; }

  void Release() override {
    if (released_) return;
    Flush();
    inModes_.Restore();
    outModes_.Restore();
    released_ = true;
  }

  int WaitFd() const override { return carrier_ && !released_ ? in_ : -1; }

  bool SetLineSpeed(std::uint32_t bitsPerSecond) override {
    if (kind_ != ChannelKind::kSerial || released_) return false;
    speed_t speed = SpeedConstant(bitsPerSecond);
    if (speed == B0) return false;
    struct termios t;
    if (tcgetattr(in_, &t) != 0) return false;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
    return tcsetattr(in_, TCSANOW, &t) == 0;
  }

  ChannelKind Kind() const override { return kind_; }

 private:
  // Reads what the caller has sent without waiting, and notices a gone caller.
  void Poll() {
    if (!carrier_ || released_) return;
    if (HangupSignalled()) {
      carrier_ = false;
      return;
    }
    if (input_.size() - pos_ >= kInputBufferSize) return;
    struct pollfd p {
      in_, POLLIN, 0
    };
    int rc = poll(&p, 1, 0);
    if (rc <= 0) return;  // nothing there, or a signal: look again next time
    TakeInput(p.revents);
  }

  // Acts on what poll said of the input: reads what is there, or marks the
  // carrier lost when the input has ended.
  void TakeInput(short revents) {
    if (revents & POLLNVAL) {
      carrier_ = false;
      return;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
    if (pos_ > 0) {
      input_.erase(0, pos_);
      pos_ = 0;
    }
    char buf[kInputBufferSize];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      input_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      carrier_ = false;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      carrier_ = false;  // EIO on a pty whose master is gone, ECONNRESET, ...
    }
  }

  // One write that does not block: -1 with EAGAIN when the descriptor takes
  // nothing now. A pipe takes PIPE_BUF bytes without blocking once poll says
  // it is writable; a socket is sent to with MSG_DONTWAIT (and MSG_NOSIGNAL,
  // so that even a program that has not ignored SIGPIPE sees a gone caller as
  // an error); a tty takes a small chunk, and the timer of Flush cuts a
  // write short that blocks all the same.
  ssize_t WriteSome(const char* data, std::size_t size) {
    if (outSocket_) return send(out_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    struct pollfd p {
      out_, POLLOUT, 0
    };
    const int rc = poll(&p, 1, 0);
    if (rc < 0) return -1;
    if (rc == 0 || !(p.revents & POLLOUT)) {
      errno = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? EPIPE : EAGAIN;
      return -1;
    }
    return write(out_, data, std::min(size, outTty_ ? kTtyWriteChunk : std::size_t{PIPE_BUF}));
  }

  void GiveUpOutput(GaveUp why) {
    gaveUp_ = why;
    carrier_ = false;
  }

  // Waits until the output descriptor takes bytes again. Meanwhile it gives
  // the output up (the carrier counts as lost) on an end of the input or a
  // hang-up, a signal to end, output stalled for the stall limit since
  // `stalledSince`, or the end time.
  void WaitWritable(std::int64_t stalledSince) {
    for (;;) {
      if (HangupSignalled() || StopRequested() || EndSignalled()) {
        carrier_ = false;
        return;
      }
      const std::int64_t now = MonotonicMs();
      std::int64_t timeout = kOutputLookMs;
      if (stallLimitMs_ > 0) {
        const std::int64_t left = stalledSince + stallLimitMs_ - now;
        if (left <= 0) return GiveUpOutput(GaveUp::kStalled);
        timeout = std::min(timeout, left);
      }
      if (endMs_ > 0) {
        const std::int64_t left = endMs_ - now;
        if (left <= 0) return GiveUpOutput(GaveUp::kTimeUp);
        timeout = std::min(timeout, left);
      }
      struct pollfd fds[3];
      nfds_t count = 0;
      // The input is watched for its end too: on a descriptor of its own
      // (stdio pipes), or on the output's own (a socket, a tty); a full input
      // buffer is left for the next read.
      const bool roomForInput = input_.size() - pos_ < kInputBufferSize;
      const bool sameFd = in_ == out_;
      fds[count++] = {out_, static_cast<short>(POLLOUT | (sameFd && roomForInput ? POLLIN : 0)), 0};
      const bool watchInput = !sameFd && roomForInput;
      if (watchInput) fds[count++] = {in_, POLLIN, 0};
      const int wake = SignalWakeFd();
      if (wake >= 0) fds[count++] = {wake, POLLIN, 0};
      const int rc = poll(fds, count, static_cast<int>(timeout));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) {
        carrier_ = false;
        return;
      }
      if (rc == 0) continue;
      if (wake >= 0 && (fds[count - 1].revents & POLLIN)) DrainSignalWake();
      if (watchInput && fds[1].revents != 0) {
        TakeInput(fds[1].revents);
        if (!carrier_) return;
      }
      if (sameFd && roomForInput && (fds[0].revents & POLLIN)) {
        TakeInput(fds[0].revents);
        if (!carrier_) return;
      }
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        carrier_ = false;
        return;
      }
      if (fds[0].revents & POLLOUT) return;
    }
  }

  int in_, out_;
  bool usable_ = false;
  bool outSocket_ = false;
  bool outTty_ = false;
  int stallLimitMs_ = 0;
  std::int64_t endMs_ = 0;
  GaveUp gaveUp_ = GaveUp::kNo;
  bool carrier_ = true;
  bool released_ = false;
  ChannelKind kind_ = ChannelKind::kOther;
  SavedTerminal inModes_, outModes_;
  std::string input_;
  std::size_t pos_ = 0;
  std::string output_;
};

}  // namespace

std::unique_ptr<Channel> MakeFdChannel(int inFd, int outFd) {
  return std::make_unique<FdChannel>(inFd, outFd);
}

}  // namespace platform
