// The caller's channel on a pair of file descriptors.
//
// Input is buffered: DataReady looks (without waiting) for bytes and reads all
// that are there. Output is buffered too and flushed when the buffer passes a
// few KiB, on Flush and on Drain; a flush completes partial writes and waits
// for room when the descriptor is non-blocking. Every way the other end can go
// away (end of file, EIO on a pty whose master closed, POLLHUP/POLLERR, a
// write error such as EPIPE or ECONNRESET, SIGHUP, a dropped DCD line on a
// serial tty) marks the carrier lost; from then on output is dropped and no
// more input is read.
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

#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/program.h"

namespace platform {

namespace {

constexpr std::size_t kOutputFlushSize = 4096;
constexpr std::size_t kInputBufferSize = 4096;
constexpr int kSocketDrainLimitMs = 2000;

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

bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    if (IsSocket(in_)) {
      kind_ = ChannelKind::kSocket;
    } else if (isatty(in_)) {
      kind_ = HasModemLines(in_) ? ChannelKind::kSerial : ChannelKind::kTerminal;
    } else if (isatty(out_)) {
      kind_ = HasModemLines(out_) ? ChannelKind::kSerial : ChannelKind::kTerminal;
    }
    if (isatty(in_)) inModes_.MakeRaw(in_);
    if (isatty(out_) && !(isatty(in_) && SameTerminal(in_, out_))) outModes_.MakeRaw(out_);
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
    std::size_t done = 0;
    while (done < output_.size() && carrier_) {
      // A noted end (SIGTERM, Ctrl-Break; a signal also cuts a blocked write
      // short) gives up the output: a caller who stopped reading must not keep
      // the program from ending.
      if (HangupSignalled() || StopRequested()) {
        carrier_ = false;
        break;
      }
      // A socket is written with MSG_NOSIGNAL, so that even a program that
      // has not ignored SIGPIPE sees a gone caller as an error.
      ssize_t n = outSocket_
                      ? send(out_, output_.data() + done, output_.size() - done, MSG_NOSIGNAL)
                      : write(out_, output_.data() + done, output_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        WaitWritable();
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
      if (out_ != in_ && IsSocket(out_)) shutdown(out_, SHUT_RDWR);
    }
    output_.clear();
    carrier_ = false;
  }

  void Drain() override {
    Flush();
    if (!carrier_) return;
    if (isatty(out_)) {
      while (tcdrain(out_) != 0 && errno == EINTR) {
        if (HangupSignalled() || StopRequested()) break;
      }
    } else if (IsSocket(out_)) {
      std::int64_t until = MonotonicMs() + kSocketDrainLimitMs;
      for (;;) {
        int queued = 0;
        if (ioctl(out_, SIOCOUTQ, &queued) != 0 || queued <= 0) break;
        if (MonotonicMs() >= until) break;
        struct timespec ts {
          0, 10 * 1000000L
        };
        nanosleep(&ts, nullptr);
      }
    }
  }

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
    if (p.revents & POLLNVAL) {
      carrier_ = false;
      return;
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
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
  }

  // Waits until the output descriptor takes bytes again (a non-blocking one
  // that is full); notices a gone caller meanwhile.
  void WaitWritable() {
    for (;;) {
      if (StopRequested()) {
        carrier_ = false;
        return;
      }
      struct pollfd p {
        out_, POLLOUT, 0
      };
      int rc = poll(&p, 1, 1000);
      if (HangupSignalled()) {
        carrier_ = false;
        return;
      }
      if (rc < 0 && errno == EINTR && !StopRequested()) continue;
      if (rc < 0) {
        carrier_ = false;
        return;
      }
      if (rc == 0) continue;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        carrier_ = false;
        return;
      }
      if (p.revents & POLLOUT) return;
    }
  }

  int in_, out_;
  bool usable_ = false;
  bool outSocket_ = false;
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
