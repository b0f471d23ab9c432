// Keys from the caller and the local keyboard in one stream, with the idle,
// carrier and time watch while waiting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

std::uint8_t GetKey();
std::uint8_t GetTextKey();
std::string ReadLine();
std::string ReadField(std::uint8_t width, int foreground, int background);
bool AskYesNo(std::string_view question, std::string_view yesText, std::string_view noText);
bool KeyWaiting();
bool InputPending();
void CheckIdle();

}  // namespace kit
