// How the caller reaches the door: on standard input and output, on a
// descriptor the BBS host hands over (a socket or a serial tty), or on a
// connection the door makes back to the host; with telnet or without. The
// command line's channel switches and the link lines of DOOR32.SYS are kept
// in LinkSettings, beside the session record in the session context.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/channel.h"
#include "platform/sockets.h"
#include "text/text.h"

namespace kit {

// Where the command line puts the caller.
enum class ChannelSwitch : std::uint8_t {
  kNone,         // no "/H" or "/P": the drop file decides
  kHandle,       // "/H": an inherited descriptor
  kConnectBack,  // "/P": a connection to 127.0.0.1
};

// "/T+" and "/T-".
enum class TelnetSwitch : std::uint8_t { kDefault, kOn, kOff };

// DOOR32.SYS line 1.
inline constexpr std::int32_t kCommStdio = 0;
inline constexpr std::int32_t kCommSerial = 1;
inline constexpr std::int32_t kCommTelnet = 2;

struct LinkSettings {
  // The command line, read with the kit's other switches.
  ChannelSwitch channelSwitch = ChannelSwitch::kNone;
  text::CountedString<255> channelValue;  // the value of the "/H" or "/P" that counts
  TelnetSwitch telnetSwitch = TelnetSwitch::kDefault;
  std::uint8_t nodeSwitchGiven = 0;  // "/N" was given: DOOR32.SYS line 11 is not used
  // "/D" named the drop file itself: its name, in the directory of dropFilePath.
  text::CountedString<255> dropFileName;
  // DOOR32.SYS lines 1 and 2.
  std::int32_t commType = 0;
  std::int32_t commHandle = 0;
  // The descriptor the caller's channel writes to, and how the door takes
  // leave of it at the end (set when the channel is opened).
  std::int32_t leaveFd = -1;
  platform::Linger leaveHow = platform::Linger::kNone;
};

class SessionContext;

// The caller's channel for the session that the drop file and the switches
// describe, telnet included; tells the console which descriptors are the
// caller's. A handle that is not open or not of the kind needed, a port that
// does not answer, or a DOOR32.SYS that names no channel is a start-up error
// (FatalStop, exit code 1).
std::unique_ptr<platform::Channel> OpenCallerChannel(SessionContext& kit);

// After the exit handler's last write and release: waits, briefly, until a
// host that stops reading when the door ends has taken everything.
void TakeLeaveOfCaller(SessionContext& kit);

// The longest the door lingers after its last write.
inline constexpr int kLingerLimitMs = 500;

}  // namespace kit
