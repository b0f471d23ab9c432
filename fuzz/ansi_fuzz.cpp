// The local ANSI interpreter, on what a door sends its caller and what screen
// files hold: the bytes are drawn on a console grid in chunks whose sizes the
// input chooses, as the writes of a real session split them.
//
// What must hold besides "no crash":
//  - the cursor stays inside the screen and inside the text window, and the
//    window inside the screen, after every chunk;
//  - the screen does not depend on where the writes were split: the same
//    bytes in one write give the same cells, cursor and attribute.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "doorkit/terminal/ansi.h"
#include "fuzz/fuzz_check.h"
#include "grid/console_grid.h"

namespace {

using fuzz::Check;

class Answers final : public kit::AnsiAnswer {
 public:
  void Answer(std::string_view bytes) override { said.append(bytes); }
  std::string said;
};

void CheckInside(const grid::ConsoleGrid& grid) {
  const int left = grid.WindowLeft(), top = grid.WindowTop();
  const int right = grid.WindowRight(), bottom = grid.WindowBottom();
  Check(1 <= left && left <= right && right <= grid::kScreenColumns);
  Check(1 <= top && top <= bottom && bottom <= grid::kScreenRows);
  const int column = left + grid.WhereX() - 1, row = top + grid.WhereY() - 1;
  Check(left <= column && column <= right);
  Check(top <= row && row <= bottom);
}

bool SameScreen(const grid::ConsoleGrid& a, const grid::ConsoleGrid& b) {
  return std::memcmp(a.Cells().data(), b.Cells().data(), sizeof a.Cells()) == 0 &&
         a.WhereX() == b.WhereX() && a.WhereY() == b.WhereY() && a.TextAttr() == b.TextAttr() &&
         a.WindowLeft() == b.WindowLeft() && a.WindowTop() == b.WindowTop() &&
         a.WindowRight() == b.WindowRight() && a.WindowBottom() == b.WindowBottom();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: the longest chunk (1 to 64 bytes).
  const std::size_t longest = data[0] % 64 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  grid::ConsoleGrid split, whole;
  Answers splitAnswers, wholeAnswers;
  kit::AnsiInterpreter splitAnsi(split, splitAnswers), wholeAnsi(whole, wholeAnswers);
  std::size_t at = 0, step = 0;
  while (at < bytes.size()) {
    // Chunk lengths cycle through 1..longest, so one input tries many splits.
    const std::size_t n = std::min(bytes.size() - at, step++ % longest + 1);
    splitAnsi.Write(bytes.substr(at, n));
    CheckInside(split);
    at += n;
  }
  wholeAnsi.Write(bytes);
  CheckInside(whole);
  Check(SameScreen(split, whole));
  Check(splitAnswers.said == wholeAnswers.said);
  return 0;
}
