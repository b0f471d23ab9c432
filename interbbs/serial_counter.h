// The MSGID serials of this board: KIVORNET.SER holds the next serial to
// give. Serials must stay unique for years, also when the file is lost or a
// backup is put back, so a reservation never starts below the clock's
// seconds since 1970: the counter runs at least as fast as time, and a board
// that writes fewer than one message a second on average never gives a
// serial twice even starting from nothing. A job reserves its serials
// before it writes a single message that uses them, and the new count is
// durable first (written whole and synced), so a crash wastes serials but
// never gives one twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace interbbs {

inline constexpr const char* kSerialFileName = "KIVORNET.SER";

struct SerialRecord {
  std::array<char, 8> magic;  // "KIVORSC1"
  std::uint32_t next;
  std::uint32_t check;  // next, inverted: a torn or foreign file shows
};
static_assert(sizeof(SerialRecord) == 16);

// Reserves `count` serials at `path` and gives the first; nullopt with `why`
// when the file cannot be read or written (a file that is not a counter is
// not taken as zero: it is refused, so that a damaged counter is seen).
std::optional<std::uint32_t> ReserveSerials(const std::string& path, std::uint32_t count,
                                            std::int64_t nowUnix, std::string& why);

}  // namespace interbbs
