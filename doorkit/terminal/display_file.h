// Screen files shown to the caller byte by byte.
#pragma once

#include <string_view>

namespace kit {

class Kit;

void ShowFile(Kit& kit, std::string_view name);
bool FileExists(std::string_view name);

}  // namespace kit
