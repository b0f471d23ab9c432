/*
 * Walks a text once, turning bar codes into changes of the screen's text attribute and sending the
 * rest out as characters. The line, centring and key-wait variants all go through ScreenWrite.
 */
#include "editor/screen_output.h"

#include "text/text.h"

namespace editor {

namespace {

constexpr std::size_t kTextCapacity = 255;

// Each code replaces one part of the attribute and keeps the other: on 0x1F, code 12 gives 0x1C
// and code 20 gives 0x4F. The mask 0x8F leaves the blink bit as it was.
void ApplyColourCode(grid::ConsoleGrid& screen, int code) {
  std::uint8_t attr = screen.TextAttr();
  if (code <= 15) {
    attr = static_cast<std::uint8_t>((attr & 0x70) | code);  // blinking off
  } else {
    int background = (code - 16) % 8;
    attr = static_cast<std::uint8_t>((attr & 0x8F) | (background << 4));
  }
  screen.SetTextAttr(attr);
}

}  // namespace

void TakeStartingColour(grid::ConsoleGrid& screen) {
  const grid::Cell& under = screen.At(screen.CursorColumn(), screen.CursorRow());
  screen.SetTextAttr(static_cast<std::uint8_t>(under.attr & 0x7F));
}

void ScreenWrite(grid::ConsoleGrid& screen, std::string_view text) {
  // The cut counts code characters too, and a code it splits is written out as plain characters.
  text = text.substr(0, kTextCapacity);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '|' && i + 2 < text.size()) {
      // The number reading also takes a blank, a sign or "$", so "| 7" and "|$F" are codes 7 and
      // 15.
      auto code = ReadNumber(text.substr(i + 1, 2));
      if (code && *code >= 1 && *code <= 31) {
        ApplyColourCode(screen, *code);
        i += 3;
        continue;
      }
    }
    screen.WriteChar(static_cast<std::uint8_t>(text[i]));
    ++i;
  }
}

void ScreenWriteLn(grid::ConsoleGrid& screen, std::string_view text) {
  ScreenWrite(screen, text);
  screen.WriteLine();
}

void ScreenWriteCentredLn(grid::ConsoleGrid& screen, std::string_view text) {
  // A text of 78 characters starts at column 1; the limit also keeps the unsigned 80 - size() from
  // wrapping round.
  if (text.size() <= 78) screen.GotoXY(static_cast<int>((80 - text.size()) / 2), screen.WhereY());
  ScreenWriteLn(screen, text);
}

void ScreenWaitKey(grid::ConsoleGrid& screen, platform::Keyboard& keyboard, std::string_view text) {
  ScreenWrite(screen, text);
  keyboard.ReadKey();
  while (keyboard.KeyPressed()) keyboard.ReadKey();
}

std::optional<std::int32_t> ReadNumber(std::string_view text) {
  return text::ParseNumber(text);
}

std::int32_t NumberOrZero(std::string_view text) {
  return ReadNumber(text).value_or(0);
}

}  // namespace editor
