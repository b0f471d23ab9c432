#include "editor/screen_output.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text.h"

namespace editor {

namespace {

constexpr std::size_t kTextCapacity = 255;

void ApplyColourCode(int code) {
  auto& screen = platform::Screen();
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

void TakeStartingColour() {
  auto& screen = platform::Screen();
  const platform::Cell& under = screen.At(screen.WindowLeft() + screen.WhereX() - 1,
                                          screen.WindowTop() + screen.WhereY() - 1);
  screen.SetTextAttr(static_cast<std::uint8_t>(under.attr & 0x7F));
}

void ScreenWrite(std::string_view text) {
  text = text.substr(0, kTextCapacity);
  auto& screen = platform::Screen();
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '|' && i + 2 < text.size()) {
      auto code = ReadNumber(text.substr(i + 1, 2));
      if (code && *code >= 1 && *code <= 31) {
        ApplyColourCode(*code);
        i += 3;
        continue;
      }
    }
    screen.WriteChar(static_cast<std::uint8_t>(text[i]));
    ++i;
  }
}

void ScreenWriteLn(std::string_view text) {
  ScreenWrite(text);
  platform::Screen().WriteLine();
}

void ScreenWriteCentredLn(std::string_view text) {
  if (text.size() <= 78) {
    auto& screen = platform::Screen();
    screen.GotoXY(static_cast<int>((80 - text.size()) / 2), screen.WhereY());
  }
  ScreenWriteLn(text);
}

std::uint8_t WaitKey() {
  return platform::LocalKeyboard().ReadKey();
}

void ScreenWaitKey(std::string_view text) {
  ScreenWrite(text);
  WaitKey();
  auto& keyboard = platform::LocalKeyboard();
  while (keyboard.KeyPressed()) keyboard.ReadKey();
}

std::optional<std::int32_t> ReadNumber(std::string_view text) {
  return platform::ParseNumber(text);
}

std::int32_t NumberOrZero(std::string_view text) {
  return ReadNumber(text).value_or(0);
}

}  // namespace editor
