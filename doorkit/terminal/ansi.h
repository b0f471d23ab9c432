// The local ANSI interpreter: draws the bytes sent to the caller on the local
// console the way the caller's terminal shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "grid/console_grid.h"
#include "text/text.h"

namespace kit {

// Where the interpreter sends its answers to the caller's terminal queries
// (the cursor position report).
class AnsiAnswer {
 public:
  virtual void Answer(std::string_view bytes) = 0;

 protected:
  ~AnsiAnswer() = default;
};

// A three-state machine: normal text, the byte after ESC, and a control
// sequence (ESC "[" parameters and a final letter). Its state stays between
// writes, so that a sequence split over several writes is put together. It
// draws on the grid it is given; a terminal view redraws from the grid only
// when the program waits, so each byte costs no more than a cell write.
class AnsiInterpreter {
 public:
  AnsiInterpreter(grid::ConsoleGrid& grid, AnsiAnswer& answer) : grid_(grid), answer_(answer) {}

  void Write(std::string_view text) {
    for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  }
  void PutChar(std::uint8_t c) {
    if (!escapeSeen)
      Normal(c);
    else if (!sequenceOpen)
      Escape(c);
    else
      Sequence(c);
  }

  // The state: ESC seen (and "[" after it: a sequence open), the parameter
  // text of the open sequence (its first 255 bytes), the colour command's
  // parameter count and its first four parameters, the saved cursor and
  // attribute, and the colours (white on black once the kit initialisation
  // has set them).
  std::uint8_t escapeSeen = 0;
  std::uint8_t sequenceOpen = 0;
  text::CountedString<255> paramText{};
  std::int16_t paramCount = 0;
  std::array<std::int16_t, 4> params{};  // parameters 1-4
  std::uint8_t savedColumn = 0, savedRow = 0;
  std::uint8_t savedAttribute = 0;
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  std::uint8_t bold = 0;

 private:
  void Normal(std::uint8_t c);
  void Escape(std::uint8_t c);
  void Sequence(std::uint8_t c);
  void Execute(std::uint8_t final, std::string_view p);
  void MoveTo(int column, int row);
  void SaveCursor();
  void RestoreCursor();
  void ClearRowsAndKeepLowerWindow(int top, int bottom);
  void Position(std::string_view p);
  void Clear(std::string_view p);
  void Window(std::string_view p);
  void Report();
  void ApplyColour(int value);
  void Colours(std::string_view p);

  grid::ConsoleGrid& grid_;
  AnsiAnswer& answer_;
};

}  // namespace kit
