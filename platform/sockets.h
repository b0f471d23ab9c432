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

// How the door takes leave of its caller's descriptor after its last write,
// so that a host that stops reading the moment the door ends still gets every
// byte.
enum class Linger {
  kNone,         // a serial line: draining it already waited for the line itself
  kSendQueue,    // a socket the host keeps using: until the other end has read what is queued
  kPause,        // a pty or pipe a host reads: a short pause, as no queue can be seen there (a file
                 // needs none)
  kEndOfOutput,  // a connection of the door's own: its sending side is shut down, then the
                 // door reads (and drops) until the other end closes it
};

// Waits as `how` says, at most `limitMs` milliseconds, and no longer once the
// other end has gone (a hang-up, an error) or SIGTERM or SIGHUP arrived.
void LingerAfterLastWrite(int fd, Linger how, int limitMs);

}  // namespace platform
