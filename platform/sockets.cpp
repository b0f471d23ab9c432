#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/program.h"

namespace platform {

namespace {

// Bytes written to the socket that the other end has not taken yet.
int QueuedOutput(int fd) {
  int queued = 0;
  return ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

}  // namespace

DescriptorKind KindOfDescriptor(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return DescriptorKind::kClosed;
  struct stat st;
  if (fstat(fd, &st) != 0) return DescriptorKind::kClosed;
  if (S_ISSOCK(st.st_mode)) return DescriptorKind::kSocket;
  if (isatty(fd)) return DescriptorKind::kTty;
  return DescriptorKind::kOther;
}

int ConnectLoopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    struct pollfd p {
      fd, POLLOUT, 0
    };
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : -1;
    errno = err;
  }
  if (rc != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void LingerAfterLastWrite(int fd, Linger how, int limitMs) {
  if (fd < 0 || how == Linger::kNone || limitMs <= 0) return;
  // Only a pty or a pipe has a reader that may stop early; a file has none.
  struct stat st;
  if (how == Linger::kPause && (fstat(fd, &st) != 0 || (!isatty(fd) && !S_ISFIFO(st.st_mode))))
    return;
  const std::int64_t until = MonotonicMs() + limitMs;
  if (how == Linger::kEndOfOutput) shutdown(fd, SHUT_WR);
  for (;;) {
    // After SIGTERM or SIGHUP the host wants the door gone at once.
    if (EndSignalled()) return;
    if (how == Linger::kSendQueue && QueuedOutput(fd) <= 0) return;
    const std::int64_t left = until - MonotonicMs();
    if (left <= 0) return;
    // A socket's queue is looked at again every few milliseconds; the other
    // waits end with the other end or the limit.
    struct pollfd p {
      fd, 0, 0
    };
    int timeout = static_cast<int>(left);
    if (how == Linger::kSendQueue) {
      p.events = POLLRDHUP;
      if (timeout > 10) timeout = 10;
    } else if (how == Linger::kEndOfOutput) {
      p.events = POLLIN;
    }
    // The self-pipe wakes the wait for a signal that came before it blocked.
    struct pollfd both[2] = {p, {SignalWakeFd(), POLLIN, 0}};
    int rc = poll(both, both[1].fd >= 0 ? 2 : 1, timeout);
    p = both[0];
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (rc == 0) continue;
    if (both[1].fd >= 0 && (both[1].revents & POLLIN)) {
      DrainSignalWake();
      continue;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) {
      if (how != Linger::kEndOfOutput || !(p.revents & POLLIN)) return;
    }
    if (how == Linger::kEndOfOutput && (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n == 0) return;  // the other end has everything and closed
      if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
  }
}

}  // namespace platform
