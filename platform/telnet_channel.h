// Telnet on the caller's channel, for a socket the door owns itself (a BBS host
// that hands the door its caller's telnet socket and no longer reads it).
//
// The door offers to echo and to suppress go-ahead (so the caller's terminal
// sends each key at once and does not echo it locally) and asks for binary
// transmission both ways; every other option is refused. Telnet commands never
// reach the key wait; IAC IAC arrives as one 0xFF byte, a 0xFF data byte goes
// out as IAC IAC, and CR LF or CR NUL from the caller arrive as one CR.
#pragma once

#include <memory>

#include "platform/channel.h"

namespace platform {

// Wraps `inner` (which carries the raw telnet stream) and sends the opening
// negotiation at once.
std::unique_ptr<Channel> MakeTelnetChannel(std::unique_ptr<Channel> inner);

}  // namespace platform
