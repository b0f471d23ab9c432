// Telnet on the caller's channel, for a socket the door owns itself (a BBS host
// that hands the door its caller's telnet socket and no longer reads it).
//
// The door offers to echo and to suppress go-ahead (so the caller's terminal
// sends each key at once and does not echo it locally) and asks for binary
// transmission both ways; every other option is refused, the client's window
// size (NAWS) too unless the door asks for it. Telnet commands never
// reach the key wait; IAC IAC arrives as one 0xFF byte, a 0xFF data byte goes
// out as IAC IAC, and CR LF or CR NUL from the caller arrive as one CR.
#pragma once

#include <memory>
#include <optional>

#include "platform/channel.h"

namespace platform {

// Wraps `inner` (which carries the raw telnet stream) and sends the opening
// negotiation at once. With `askWindowSize` the door also asks the client to
// tell its window size (DO NAWS) and takes its WILL NAWS; without it a WILL
// NAWS is answered DONT.
std::unique_ptr<Channel> MakeTelnetChannel(std::unique_ptr<Channel> inner,
                                           bool askWindowSize = false);

struct WindowSize {
  int columns = 0;
  int rows = 0;
};
// The last window size the client told a telnet channel (0 for a side the
// client gave as 0, "unknown"); nullopt for any other channel or before the
// client told one.
std::optional<WindowSize> TelnetWindowSize(const Channel& channel);

}  // namespace platform
