// Descriptors a BBS host hands the door, and the connect-back of hosts that
// serve the caller on a local TCP port.
#pragma once

#include <cstdint>

namespace platform {

enum class DescriptorKind { kClosed, kTty, kSocket, kOther };

// What `fd` is: not open, a terminal (serial line or pty), a socket, or
// anything else (pipe, file).
DescriptorKind KindOfDescriptor(int fd);

// A TCP connection to 127.0.0.1 on `port`; the descriptor, or -1 with errno set.
int ConnectLoopback(std::uint16_t port);

}  // namespace platform
