// Output to the caller and the local console. Every byte the caller is to see
// goes to the caller's link (unless the session is local) and is drawn on the
// local console: through the ANSI interpreter when ANSI is on, as plain
// console text otherwise.
#include "doorkit/terminal/output.h"

#include <array>

#include "doorkit/session/caller_terminal.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "text/text.h"

namespace kit {

namespace {

// PC colour (0-7) to the ANSI colour digit.
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

void SendToCaller(Kit& kit, std::string_view bytes) {
  if (!kit.session.localMode) FossilWriteText(kit, bytes);
}

}  // namespace

void WriteRaw(Kit& kit, std::string_view text) {
  SendToCaller(kit, text);
  if (kit.session.ansiOn)
    kit.ansi.Write(text);
  else
    kit.console.grid.Write(text);
}

void WriteRawLine(Kit& kit, std::string_view text) {
  if (!kit.session.localMode) {
    std::string line(text);
    line += "\r\n";
    FossilWriteText(kit, line);
  }
  if (kit.session.ansiOn) {
    // The interpreter gets the line feed first, then the carriage return.
    kit.ansi.Write(text);
    kit.ansi.PutChar('\n');
    kit.ansi.PutChar('\r');
  } else {
    kit.console.grid.WriteLine(text);
  }
}

void NewLine(Kit& kit) {
  WriteRawLine(kit, {});
}

void WriteNumber(Kit& kit, std::int16_t n) {
  WriteRaw(kit, IntToText(n));
}

void WritePipe(Kit& kit, std::string_view text) {
  std::size_t i = 0;  // 0-based here; the code text is the up to two bytes behind the bar
  while (i < text.size()) {
    if (text[i] != '|') {
      WriteRaw(kit, text.substr(i, 1));
      ++i;
      continue;
    }
    std::string_view code = text.substr(i + 1, 2);
    if (code == "CR") {
      // A line end for the local console only: the caller's cursor stays.
      kit.console.grid.WriteLine();
      i += 3;
      continue;
    }
    std::optional<std::int32_t> v;
    if (!code.empty()) v = text::ParseNumber(code);
    if (v) {
      if (*v >= 1 && *v <= 15)
        SetForeground(kit, *v);
      else if (*v >= 16 && *v <= 23)
        SetBackground(kit, *v - 16);
      // Any other number is a code without effect.
      i += 3;
    } else {
      WriteRaw(kit, "|");
      ++i;
    }
  }
}

void WritePipeLine(Kit& kit, std::string_view text) {
  WritePipe(kit, text);
  NewLine(kit);
}

void SetForeground(Kit& kit, int colour) {
  DoorSession& session = kit.session;
  if (!session.ansiOn) return;
  std::string seq;
  if (colour >= 0 && colour <= 15) {
    const int bg = session.currentBackground;
    const bool bold = colour >= 8;
    seq = "\x1b[";
    seq += bold ? '1' : '0';
    seq += ";3";
    seq += kAnsiDigit[colour & 7];
    // On a coloured background a dim colour resets the attributes, so the
    // background is sent with it; a bright one leaves the background alone.
    if (!bold && bg >= 1 && bg <= 7) {
      seq += ";4";
      seq += kAnsiDigit[static_cast<std::size_t>(bg)];
    }
    seq += 'm';
  }
  // A foreground outside 0-15 sends nothing, yet the console and the field take it.
  kit.console.grid.TextColor(colour);
  session.currentForeground = static_cast<std::uint8_t>(colour);
  if (!seq.empty()) SendToCaller(kit, seq);
}

void SetBackground(Kit& kit, int colour) {
  DoorSession& session = kit.session;
  if (!session.ansiOn) return;
  kit.console.grid.TextBackground(colour);
  session.currentBackground = static_cast<std::uint8_t>(colour);
  if (colour >= 0 && colour <= 7) {
    std::string seq = "\x1b[4";
    seq += kAnsiDigit[static_cast<std::size_t>(colour)];
    seq += 'm';
    SendToCaller(kit, seq);
  }
}

void SetColours(Kit& kit, int foreground, int background) {
  SetForeground(kit, foreground);
  SetBackground(kit, background);
}

void MoveCursor(Kit& kit, int column, int row) {
  if (!kit.session.ansiOn) return;
  kit.console.grid.GotoXY(column, row);
  SendToCaller(kit, "\x1b[" + IntToText(row) + ";" + IntToText(column) + "H");
}

void ClearScreen(Kit& kit) {
  if (!kit.session.ansiOn) {
    NewLine(kit);
    return;
  }
  // Erase, then home: many terminals of today leave the cursor where it was
  // on an erase, and whatever follows the clear expects the top left.
  SendToCaller(kit, "\x1b[2J\x1b[H");
  kit.console.grid.ClrScr();
}

void ClearToEndOfLine(Kit& kit) {
  if (kit.session.ansiOn) SendToCaller(kit, "\x1b[K");
  kit.console.grid.ClrEol();
}

std::uint8_t VisibleLength(std::string_view text) {
  // Every bar counts as the start of a three-character code.
  std::size_t bars = 0;
  for (char c : text)
    if (c == '|') ++bars;
  return static_cast<std::uint8_t>(text.size() - 3 * bars);
}

std::string CentreText(std::string_view text) {
  int k = 40 - VisibleLength(text) / 2;
  if (k <= 0) return std::string(text);
  return text::CutText(std::string(static_cast<std::size_t>(k), ' ') + std::string(text));
}

std::string IntToText(std::int32_t n) {
  return text::IntToText(n);
}

MorePager::MorePager(Kit& kit) : kit_(kit), on_(kit.settings.paging()) {
  if (on_) RefreshCallerSize(kit);
  const int rows = kit.session.termRows >= 10 ? kit.session.termRows : 24;
  page_ = rows - 1;
  // The first page starts where the cursor is: the rows below it fit.
  const int row = kit.console.grid.WhereY();
  left_ = row >= 1 && row < rows ? rows - row : page_;
}

bool MorePager::NextLine() {
  if (!on_) return true;
  if (stopped_) return false;
  if (left_ > 0) {
    --left_;
    return true;
  }
  const std::string& prompt = kit_.settings.Text("more");
  WritePipe(kit_, prompt);
  std::uint8_t key = GetKey(kit_);
  // A local extended key is one key: its scan code goes with it.
  if (key == 0 && kit_.session.pendingKeyPresent) GetKey(kit_);
  // The prompt goes again, and the list goes on in its line.
  if (kit_.session.ansiOn) {
    WriteRaw(kit_, "\r");
    ClearToEndOfLine(kit_);
  } else {
    WriteRaw(kit_, "\r" + std::string(VisibleLength(prompt), ' ') + "\r");
  }
  if (key == 'q' || key == 'Q') {
    stopped_ = true;
    return false;
  }
  left_ = page_ - 1;
  return true;
}

}  // namespace kit
