// The caller's link, in the operations the door kit has always used for its
// serial driver, over the platform's caller channel. In a local session
// (commPort -1, or no channel opened) every operation does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/channel.h"
#include "text/cp437.h"

namespace kit {

class SessionContext;

// The caller's channel and whether the link over it is open. The link is open
// from a successful FossilInit until FossilRelease.
// What the caller's terminal reads (charset) decides how bytes go out over
// the link: code page 437 as it is, or translated to UTF-8 or to ASCII
// stand-ins; typed UTF-8 is read back as code page 437 by the caller's key
// decoder (doorkit/terminal/kit.h). The door and its files keep code page 437
// throughout.
struct CallerLink {
  std::unique_ptr<platform::Channel> channel;
  bool open = false;
  text::CallerCharset charset = text::CallerCharset::kCp437;
  text::CallerTextEncoder encoder{text::CallerCharset::kCp437};
  std::string translated;  // the encoder's output, kept so its room is reused
};

// Sets how the bytes cross the link from now on.
void SetCallerCharset(SessionContext& kit, text::CallerCharset charset);

// The line-parameter byte for a port speed (no parity, 1 stop bit, 8 data bits).
// Speeds outside the table give nullopt-like 0 with `known` false.
std::uint8_t FossilLineParameter(std::uint32_t portSpeed, bool* known = nullptr);

// Opens the caller's channel (caller_link.h chooses it, unless one was put in
// place); true when it is usable. The line is set to the drop file's speed
// when the channel is a serial tty and the speed is known.
bool FossilInit(SessionContext& kit);
void FossilWriteText(SessionContext& kit, std::string_view text);
bool FossilDataReady(SessionContext& kit);
bool FossilCarrier(SessionContext& kit);
std::uint8_t FossilTakeChar(SessionContext& kit);
bool FossilReadKey(SessionContext& kit, std::uint8_t* key);
void FossilHangUp(SessionContext& kit);
void FossilFlushOutput(SessionContext& kit);
void FossilRelease(SessionContext& kit);

// The channel behind these operations while the link is open, else null.
// Tests and later transports put their own channel in place before
// FossilInit, which then uses it.
platform::Channel* FossilChannel(SessionContext& kit);
void SetFossilChannel(SessionContext& kit, std::unique_ptr<platform::Channel> channel);

}  // namespace kit
