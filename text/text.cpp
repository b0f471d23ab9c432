/*
 * Cuts, cleans and recases texts and turns numbers to text and back, keeping no state between
 * calls. CleanView hands over to CleanText at the first control byte, and NumberOrZero rests on
 * ParseNumber, which reads sign, base and digits in one pass.
 */
#include "text/text.h"

namespace text {

std::string CutText(std::string_view s, std::size_t capacity) {
  return std::string(s.substr(0, capacity));
}

std::string CleanText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!IsControlByte(c)) out.push_back(c);
  return out;
}

std::string_view CleanView(std::string_view s, std::string& storage) {
  for (char c : s) {
    if (IsControlByte(c)) {
      storage = CleanText(s);
      // The view now points into `storage`, so it lasts only until that string changes or goes.
      return storage;
    }
  }
  return s;
}

std::optional<std::int32_t> ParseNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Blanks or a sign alone end here, so "-" is no number rather than 0.
  if (i >= s.size()) return std::nullopt;
  std::int64_t value = 0;
  if (s[i] == '$') {
    ++i;
    if (i >= s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      value = value * 16 + d;
      if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    // A hexadecimal number is a bit pattern of 32 bits.
    std::int32_t pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // Unsigned negation wraps, so "-$80000000" causes no signed overflow and "-$FFFFFFFF" gives 1.
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit, so a long text cannot overflow `value`; 2147483648 passes here
    // because a "-" makes it the lowest value.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The result does not tell a bad text from a real 0.
std::int32_t NumberOrZero(std::string_view s) {
  return ParseNumber(s).value_or(0);
}

std::string IntToText(std::int64_t n) {
  return std::to_string(n);
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace text
