// Choosing the caller's channel at the session start, and taking leave of it
// at the end.
//
// The command line wins over the drop file: "/H" names the caller's inherited
// descriptor and "/P" a host's connect-back port, whatever the drop file says.
// Without them DOOR32.SYS decides by its comm type (1 a serial tty, 2 a
// socket, both on the descriptor of its line 2; 0 standard input and output,
// which is what Linux hosts write for doors they serve on stdio), and every
// other drop file means standard input and output.
//
// Telnet is spoken on the sockets a host hands over (DOOR32.SYS comm type 2,
// or "/H" naming a socket): the door owns such a socket and nobody else
// answers the caller's client. Standard input and output are served by the
// host, which handles telnet itself, and a connect-back connection carries the
// raw bytes the host bridges. "/T+" and "/T-" override both defaults.
#include "doorkit/session/caller_link.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "doorkit/session/session_context.h"
#include "platform/telnet_channel.h"

namespace kit {

namespace {

using platform::DescriptorKind;

std::string Number(std::int64_t n) {
  return text::IntToText(n);
}

// The descriptor of "/H", checked to be open and to carry a caller (a socket
// or a terminal).
int HandleOfSwitch(SessionContext& kit) {
  platform::Console& console = kit.console;
  const std::string value = kit.linkSettings.channelValue.Str();
  const auto fd = text::ParseNumberAs<int>(value);
  if (!fd || *fd < 0) FatalStop(console, "HEY! \"/H" + value + "\" names no handle!");
  const DescriptorKind kind = platform::KindOfDescriptor(*fd);
  if (kind == DescriptorKind::kClosed)
    FatalStop(console, "HEY! Handle " + Number(*fd) + " of /H is not open!");
  if (kind != DescriptorKind::kSocket && kind != DescriptorKind::kTty)
    FatalStop(console, "HEY! Handle " + Number(*fd) + " of /H is not a socket or a terminal!");
  return *fd;
}

// The descriptor of DOOR32.SYS line 2, checked to be open and of the kind its
// comm type names.
int HandleOfDoor32(SessionContext& kit) {
  platform::Console& console = kit.console;
  const std::int32_t fd = kit.linkSettings.commHandle;
  const std::int32_t type = kit.linkSettings.commType;
  if (type != kCommSerial && type != kCommTelnet)
    FatalStop(console, "HEY! DOOR32.SYS comm type " + Number(type) + " is not 0, 1 or 2!");
  if (type == kCommTelnet && fd == -1)
    FatalStop(console,
              "HEY! DOOR32.SYS names no socket (handle -1): give the host's port with /P!");
  const DescriptorKind kind = platform::KindOfDescriptor(fd);
  if (kind == DescriptorKind::kClosed)
    FatalStop(console, "HEY! Handle " + Number(fd) + " of DOOR32.SYS is not open!");
  if (type == kCommSerial && kind != DescriptorKind::kTty)
    FatalStop(console, "HEY! Handle " + Number(fd) + " of DOOR32.SYS is not a serial line!");
  if (type == kCommTelnet && kind != DescriptorKind::kSocket)
    FatalStop(console, "HEY! Handle " + Number(fd) + " of DOOR32.SYS is not a socket!");
  return fd;
}

// A connection to the host's connect-back port of "/P".
int ConnectionOfSwitch(SessionContext& kit) {
  platform::Console& console = kit.console;
  const std::string value = kit.linkSettings.channelValue.Str();
  const auto port = text::ParseNumberAs<std::uint16_t>(value);
  if (!port || *port == 0) FatalStop(console, "HEY! \"/P" + value + "\" names no port!");
  const int fd = platform::ConnectLoopback(*port);
  if (fd < 0) {
    const std::string why = std::strerror(errno);
    FatalStop(console,
              "HEY! Can't connect to port " + Number(*port) + " of 127.0.0.1 (" + why + ")!");
  }
  return fd;
}

// How to take leave of the descriptor the caller's output goes to.
platform::Linger LeaveFor(int outFd, const platform::Channel& channel) {
  if (channel.Kind() == platform::ChannelKind::kSerial) return platform::Linger::kNone;
  switch (platform::KindOfDescriptor(outFd)) {
    case DescriptorKind::kSocket:
      return platform::Linger::kSendQueue;
    case DescriptorKind::kTty:
    case DescriptorKind::kOther:
      return platform::Linger::kPause;
    case DescriptorKind::kClosed:
      break;
  }
  return platform::Linger::kNone;
}

}  // namespace

std::unique_ptr<platform::Channel> OpenCallerChannel(SessionContext& kit) {
  LinkSettings& linkSettings = kit.linkSettings;
  int inFd = 0;
  int outFd = 1;
  bool telnet = false;
  bool ownConnection = false;
  switch (linkSettings.channelSwitch) {
    case ChannelSwitch::kHandle:
      inFd = outFd = HandleOfSwitch(kit);
      telnet = platform::KindOfDescriptor(inFd) == DescriptorKind::kSocket;
      break;
    case ChannelSwitch::kConnectBack:
      inFd = outFd = ConnectionOfSwitch(kit);
      ownConnection = true;
      break;
    case ChannelSwitch::kNone:
      if (kit.session.dropFileType == kDropDoor32Sys && linkSettings.commType != kCommStdio) {
        inFd = outFd = HandleOfDoor32(kit);
        telnet = linkSettings.commType == kCommTelnet;
      }
      break;
  }
  if (linkSettings.telnetSwitch == TelnetSwitch::kOn) telnet = true;
  if (linkSettings.telnetSwitch == TelnetSwitch::kOff) telnet = false;

  std::unique_ptr<platform::Channel> channel = platform::MakeFdChannel(inFd, outFd);
  // Local-only text must never reach the caller by way of standard error.
  kit.console.SetCallerStreams(inFd, outFd);
  linkSettings.leaveFd = outFd;
  linkSettings.leaveHow =
      ownConnection ? platform::Linger::kEndOfOutput : LeaveFor(outFd, *channel);
  // The window size is asked for only where the door uses it.
  const bool askWindowSize =
      kit.settings.paging() || kit.settings.charset() == settings::Charset::kAuto;
  if (telnet) channel = platform::MakeTelnetChannel(std::move(channel), askWindowSize);
  return channel;
}

void TakeLeaveOfCaller(SessionContext& kit) {
  LinkSettings& linkSettings = kit.linkSettings;
  if (linkSettings.leaveFd < 0) return;
  platform::LingerAfterLastWrite(linkSettings.leaveFd, linkSettings.leaveHow, kLingerLimitMs);
  linkSettings.leaveFd = -1;
  linkSettings.leaveHow = platform::Linger::kNone;
}

}  // namespace kit
