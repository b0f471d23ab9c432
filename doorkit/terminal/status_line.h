// The sysop's status line on row 25 and the sysop chat.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

void WriteDirect(int column, int row, std::string_view text, int foreground, int background);
void UpdateStatusLine();
void SysopChat();

}  // namespace kit
