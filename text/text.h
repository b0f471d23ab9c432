// Text primitives shared by both programs: counted strings of a fixed capacity,
// the number reading of typed and stored texts, and number-to-text.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// A counted string of capacity N: one length byte, then N character bytes of
// which the first `length` are the text (code page 437, no terminator). The
// bytes after the text carry no meaning. Its memory form is its file form.
template <std::size_t N>
struct CountedString {
  static_assert(N >= 1 && N <= 255, "a counted string holds at most 255 characters");
  static constexpr std::size_t kCapacity = N;

  std::uint8_t length = 0;
  std::array<char, N> text{};

  std::string_view View() const { return {text.data(), length <= N ? length : N}; }
  std::string Str() const { return std::string(View()); }
  // Stores `s`, cut to the capacity. Bytes after the new text keep what they held.
  void Assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < n; ++i) text[i] = s[i];
    length = static_cast<std::uint8_t>(n);
  }
  CountedString& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  bool Empty() const { return length == 0; }
  std::size_t Size() const { return View().size(); }
};
static_assert(sizeof(CountedString<36>) == 37);
static_assert(sizeof(CountedString<70>) == 71);
static_assert(sizeof(CountedString<255>) == 256);

// Joins texts and cuts the result at `capacity` characters (255 for texts in memory).
std::string CutText(std::string_view s, std::size_t capacity = 255);

// Texts from outside (drop files, the configuration, typed keys, the records
// of the data files) reach terminals and stored records only without their
// control bytes, 0-31 and 127: an ESC or BEL in a caller's name or a stored
// title could otherwise retitle, switch or ring every terminal that shows it.
// Pipe codes stay the colour mechanism they are, and the code page 437 bytes
// 128-255 stay as they are.
constexpr bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 32 || b == 127;
}
// `s` without its control bytes.
std::string CleanText(std::string_view s);
// `s` itself when it holds no control byte, else its clean form kept in
// `storage` (for loops over many stored texts that are nearly always clean).
std::string_view CleanView(std::string_view s, std::string& storage);

// The number reading of typed numbers, stored fields, pipe codes, switches and
// drop-file lines: leading blanks are skipped; an optional "+" or "-" follows;
// then decimal digits, or "$" and hexadecimal digits (either case); nothing may
// follow the digits. Any other text, the empty text included, is not a number.
// The value must fit 32 signed bits (hexadecimal may give up to $FFFFFFFF, read
// as its 32-bit pattern).
std::optional<std::int32_t> ParseNumber(std::string_view s);

// As ParseNumber, but the value must also fit the target type T.
template <typename T>
std::optional<T> ParseNumberAs(std::string_view s) {
  auto v = ParseNumber(s);
  if (!v) return std::nullopt;
  std::int64_t x = *v;
  if (x < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      x > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(x);
}

// A number where a value is needed: a text that is not a number counts as 0.
std::int32_t NumberOrZero(std::string_view s);

// Decimal digits, "-" in front of a negative number, no leading blanks or zeros.
std::string IntToText(std::int64_t n);

// The text in capitals, or in small letters: only a-z / A-Z change.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

}  // namespace text
