// How the caller reaches the door: on standard input and output, on a
// descriptor the BBS host hands over (a socket or a serial tty), or on a
// connection the door makes back to the host; with telnet or without. The
// command line's channel switches and the link lines of DOOR32.SYS are kept
// here, beside the session record.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/channel.h"
#include "platform/sockets.h"
#include "platform/text.h"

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
  ChannelSwitch channelSwitch;
  platform::CountedString<255> channelValue;  // the value of the "/H" or "/P" that counts
  TelnetSwitch telnetSwitch;
  std::uint8_t nodeSwitchGiven;  // "/N" was given: DOOR32.SYS line 11 is not used
  // "/D" named the drop file itself: its name, in the directory of dropFilePath.
  platform::CountedString<255> dropFileName;
  // DOOR32.SYS lines 1 and 2.
  std::int32_t commType;
  std::int32_t commHandle;
  // The descriptor the caller's channel writes to, and how the door takes
  // leave of it at the end (set when the channel is opened).
  std::int32_t leaveFd = -1;
  platform::Linger leaveHow = platform::Linger::kNone;
};

extern LinkSettings linkSettings;

// Back to the settings of a start without switches or DOOR32.SYS (part of
// ResetSessionForTest).
void ResetLinkSettings();

// The caller's channel for the session that the drop file and the switches
// describe, telnet included; tells the console which descriptors are the
// caller's. A handle that is not open or not of the kind needed, a port that
// does not answer, or a DOOR32.SYS that names no channel is a start-up error
// (FatalStop, exit code 1).
std::unique_ptr<platform::Channel> OpenCallerChannel();

// After the exit handler's last write and release: waits, briefly, until a
// host that stops reading when the door ends has taken everything.
void TakeLeaveOfCaller();

// The longest the door lingers after its last write.
inline constexpr int kLingerLimitMs = 500;

}  // namespace kit
