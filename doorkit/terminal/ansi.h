// The local ANSI interpreter: draws the bytes sent to the caller on the local
// console the way the caller's terminal shows them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

void AnsiWrite(std::string_view text);
void AnsiPutChar(std::uint8_t c);

}  // namespace kit
