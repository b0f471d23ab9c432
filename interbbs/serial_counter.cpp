/*
 * Hands out a block of consecutive serials from a 16-byte counter file. The stored value is
 * checked, raised to the clock if it lags, and the number after the block is written before the
 * first serial is returned. A failure on the way returns no serials.
 */
#include "interbbs/serial_counter.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files.h"

namespace interbbs {

namespace {
constexpr std::array<char, 8> kMagic = {'K', 'I', 'V', 'O', 'R', 'S', 'C', '1'};
}

std::optional<std::uint32_t> ReserveSerials(const std::string& path, std::uint32_t count,
                                            std::int64_t nowUnix, std::string& why) {
  std::uint64_t next = 1;
  platform::FileHandle file;
  if (file.Open(path, O_RDONLY)) {
    SerialRecord r{};
    if (file.Size() != static_cast<off_t>(sizeof r) || !file.ReadAt(&r, sizeof r, 0) ||
        r.magic != kMagic || r.check != ~r.next) {
      why = path + ": not a serial counter";
      return std::nullopt;
    }
    next = r.next;
  } else if (errno != ENOENT) {
    why = path + ": " + platform::FileErrorText(errno);
    return std::nullopt;
  }
  file.Close();
  // With 500 stored, a clock of 1000 and a count of 3, the caller gets 1000 to 1002 and 1003 is
  // stored.
  if (nowUnix > 0 && static_cast<std::uint64_t>(nowUnix) > next)
    next = static_cast<std::uint64_t>(nowUnix);
  // Added in 64 bits, so a sum beyond 32 bits is seen and refused instead of wrapping round to
  // serials already given.
  const std::uint64_t after = next + count;
  if (after > 0xFFFFFFFFULL) {
    why = path + ": the serials are used up";
    return std::nullopt;
  }
  SerialRecord r{kMagic, static_cast<std::uint32_t>(after), ~static_cast<std::uint32_t>(after)};
  if (!platform::PutFileInPlace(path, std::string_view(reinterpret_cast<const char*>(&r), sizeof r),
                                true)) {
    why = path + ": " + platform::FileErrorText(errno);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(next);
}

}  // namespace interbbs
