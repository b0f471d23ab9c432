// The sysop's status line on row 25 and the sysop chat.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

class Kit;

void WriteDirect(Kit& kit, int column, int row, std::string_view text, int foreground,
                 int background);
void UpdateStatusLine(Kit& kit);
void SysopChat(Kit& kit);

}  // namespace kit
