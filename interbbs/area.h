// What the incoming area readers (msg_area.h, jam_area.h) give: the
// messages filed into the data area by the board's tosser, one at a time in
// the area's order, each with its number there. Both readers take the area's
// files as hostile: every length is bounded, a message that breaks a rule is
// passed over with its reason, and nothing in a message names a file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace interbbs {

struct AreaMessage {
  std::uint32_t number = 0;  // its number in the area
  std::string from, to, subject;
  std::optional<std::string> msgid;  // the MSGID's value
  std::string text;                  // its lines (ended by CR), kludges as the format keeps them
};

// Called for each message; `problem` for a message that could not be read
// (its number and why).
struct AreaVisitor {
  std::function<void(const AreaMessage&)> message;
  std::function<void(std::uint32_t number, const std::string& why)> problem;
};

struct AreaScan {
  bool ok = false;
  std::string why;          // when the area cannot be read at all
  std::uint32_t last = 0;   // the highest number seen (the next high-water mark)
  bool renumbered = false;  // the area's numbers went back below the mark: read from the start
};

// The high-water mark of the data area, kept in a file of kivor's own
// (KIVORNET.HWM), never in the area's lastread records, which are its users'.
inline constexpr const char* kMarkFileName = "KIVORNET.HWM";
struct MarkRecord {
  std::array<char, 8> magic;  // "KIVORHW1"
  std::uint32_t last;
  std::uint32_t check;  // last, inverted
};
static_assert(sizeof(MarkRecord) == 16);
// 0 when the file is not there; nullopt with `why` when it is not a mark.
std::optional<std::uint32_t> ReadMark(const std::string& path, std::string& why);
bool WriteMark(const std::string& path, std::uint32_t last, std::string& why);

}  // namespace interbbs
