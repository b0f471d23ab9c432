// Screen files shown to the caller byte by byte.
#pragma once

#include <string_view>

namespace kit {

void ShowFile(std::string_view name);
bool FileExists(std::string_view name);

}  // namespace kit
