// The door kit's single road to the screen: every byte for the caller goes to
// the caller's link and is mirrored on the local console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

void WriteRaw(std::string_view text);
void WriteRawLine(std::string_view text);
void NewLine();
void WriteNumber(std::int16_t n);
void WritePipe(std::string_view text);
void WritePipeLine(std::string_view text);
void SetForeground(int colour);
void SetBackground(int colour);
void SetColours(int foreground, int background);
void MoveCursor(int column, int row);
void ClearScreen();
void ClearToEndOfLine();
std::uint8_t VisibleLength(std::string_view text);
std::string CentreText(std::string_view text);
std::string IntToText(std::int32_t n);

}  // namespace kit
