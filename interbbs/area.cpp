/*
 * Loads and stores the high-water mark as one fixed 16-byte record, which ReadMark accepts only
 * when size, magic and inverted copy all agree.
 */
#include "interbbs/area.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "platform/files.h"

namespace interbbs {

namespace {
constexpr std::array<char, 8> kMagic = {'K', 'I', 'V', 'O', 'R', 'H', 'W', '1'};
}

std::optional<std::uint32_t> ReadMark(const std::string& path, std::string& why) {
  platform::FileHandle file;
  if (!file.Open(path, O_RDONLY)) {
    // A missing file is a normal start from 0; other open errors are reported, so they cannot pass
    // for a mark of 0.
    if (errno == ENOENT) return 0u;
    why = path + ": " + platform::FileErrorText(errno);
    return std::nullopt;
  }
  MarkRecord r{};
  if (file.Size() != static_cast<off_t>(sizeof r) || !file.ReadAt(&r, sizeof r, 0) ||
      r.magic != kMagic || r.check != ~r.last) {
    why = path + ": not a high-water mark";
    return std::nullopt;
  }
  return r.last;
}

bool WriteMark(const std::string& path, std::uint32_t last, std::string& why) {
  // The check is the bitwise inverse: last 5 is stored with 0xFFFFFFFA.
  MarkRecord r{kMagic, last, ~last};
  if (!platform::PutFileInPlace(path, std::string_view(reinterpret_cast<const char*>(&r), sizeof r),
                                true)) {
    why = path + ": " + platform::FileErrorText(errno);
    return false;
  }
  return true;
}

}  // namespace interbbs
