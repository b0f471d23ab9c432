// The caller's link, in the operations the door kit has always used for its
// serial driver, over the platform's caller channel. In a local session
// (commPort -1, or no channel opened) every operation does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/channel.h"

namespace kit {

// The line-parameter byte for a port speed (no parity, 1 stop bit, 8 data bits).
// Speeds outside the table give nullopt-like 0 with `known` false.
std::uint8_t FossilLineParameter(std::uint32_t portSpeed, bool* known = nullptr);

// Opens the caller's channel (caller_link.h chooses it, unless one was put in
// place); true when it is usable. The line is set to the drop file's speed
// when the channel is a serial tty and the speed is known.
bool FossilInit();
void FossilWriteText(std::string_view text);
bool FossilDataReady();
bool FossilCarrier();
std::uint8_t FossilTakeChar();
bool FossilReadKey(std::uint8_t* key);
void FossilHangUp();
void FossilFlushOutput();
void FossilRelease();

// The channel behind these operations while the link is open, else null. Tests and later transports
// put their own channel in place before FossilInit, which then uses it.
platform::Channel* FossilChannel();
void SetFossilChannel(std::unique_ptr<platform::Channel> channel);
// Drops the channel and closes the link (part of ResetSessionForTest).
void ResetFossilForTest();

}  // namespace kit
