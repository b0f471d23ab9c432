// Local keys as a PC keyboard gives them, for the scripted keyboards of tests.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// An extended key: 0, then its scan code.
inline std::string ExtendedKey(std::uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

}  // namespace testsupport
