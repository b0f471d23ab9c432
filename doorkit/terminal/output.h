// The door kit's single road to the screen: every byte for the caller goes to
// the caller's link and is mirrored on the local console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

class Kit;

void WriteRaw(Kit& kit, std::string_view text);
void WriteRawLine(Kit& kit, std::string_view text);
void NewLine(Kit& kit);
void WriteNumber(Kit& kit, std::int16_t n);
void WritePipe(Kit& kit, std::string_view text);
void WritePipeLine(Kit& kit, std::string_view text);
void SetForeground(Kit& kit, int colour);
void SetBackground(Kit& kit, int colour);
void SetColours(Kit& kit, int foreground, int background);
void MoveCursor(Kit& kit, int column, int row);
void ClearScreen(Kit& kit);
void ClearToEndOfLine(Kit& kit);
std::uint8_t VisibleLength(std::string_view text);
std::string CentreText(std::string_view text);
std::string IntToText(std::int32_t n);

// A list longer than the caller's screen, paused at each screenful with the
// [texts] "more" prompt when KIVOR.INI's [terminal] paging is on; with it off
// (the default) a list goes out as it always has. A list asks before each of
// its lines; Q at the prompt stops the list.
class MorePager {
 public:
  explicit MorePager(Kit& kit);
  // True when the next line may be written; false once the caller stopped.
  bool NextLine();

 private:
  Kit& kit_;
  bool on_;
  bool stopped_ = false;
  int left_;  // lines that still fit before the next pause
  int page_;  // lines of a full screen: the caller's rows less the prompt's
};

}  // namespace kit
