// The sysop console of a remote session: the local console, which nobody
// sees on the node, is served to the sysop's viewers (`kivor /SPY<n>`) on
// nodes/<node>.sock in the door directory, and what they type counts as the
// local keyboard (text for the caller, ALT-C chat, ALT-H hang-up, Ctrl-C as
// Ctrl-Break). See platform/console_server.h and platform/node_socket.h.
#pragma once

#include "doorkit/session/session_context.h"
#include "platform/console_protocol.h"

namespace kit {

using CallerPlace = platform::console_protocol::Place;

// Starts serving in a remote session (nothing in a local one): makes or
// checks nodes/, takes the node's lock, binds its socket, and makes the
// viewers the local keyboard. When any of it fails, the session runs without
// and the log says why. The door program calls it after StartSession.
void StartSysopConsole(SessionContext& kit);
// From the output operations: sends the viewers what changed, when it is due.
void ServeSysopConsole(SessionContext& kit);
// The end of the session: the viewers get the last screen, then the socket
// is removed. Safe when the console never started, and more than once.
void StopSysopConsole(SessionContext& kit);

// Where in the door the caller is, for the node list of `kivor /SPY`.
void SetCallerPlace(SessionContext& kit, CallerPlace place);

}  // namespace kit
