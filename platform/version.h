// The version of both programs: the project version the build was made with.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kVersion = KIVOR_VERSION;

}  // namespace platform
