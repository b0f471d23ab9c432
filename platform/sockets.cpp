#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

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

}  // namespace platform
