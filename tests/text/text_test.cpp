// Number reading and writing, and counted strings.
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using text::ParseNumber;

TEST(ParseNumber, Rules) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"   12", 12},  // leading blanks
      {"+5", 5},
      {"-5", -5},
      {"  -17", -17},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"+$A", 10},
      {"$FFFFFFFF", -1},  // hexadecimal is a 32-bit pattern
      {"$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"12 ", std::nullopt},  // nothing may follow the digits
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"$G", std::nullopt},
      {"0x10", std::nullopt},
      {"$-1", std::nullopt},
  };
  // The text is quoted in the failure message so that blank and empty cases can be told apart.
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseNumber, TargetRangeAndDefault) {
  EXPECT_EQ(text::ParseNumberAs<std::uint8_t>("255"), 255);
  EXPECT_EQ(text::ParseNumberAs<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(text::ParseNumberAs<std::uint8_t>("-1"), std::nullopt);
  EXPECT_EQ(text::ParseNumberAs<std::int16_t>("-32768"), -32768);
  // $8000 is read as a 32-bit pattern, so it is 32768, one above the int16_t top of 32767. It is
  // not taken as the 16-bit pattern for -32768.
  EXPECT_EQ(text::ParseNumberAs<std::int16_t>("$8000"), std::nullopt);
  // A rejected text and a real "0" give the same result here, so a caller that must tell them
  // apart needs ParseNumber.
  EXPECT_EQ(text::NumberOrZero("x1"), 0);
  EXPECT_EQ(text::NumberOrZero(" 19"), 19);
}

TEST(IntToText, DigitsAndSign) {
  EXPECT_EQ(text::IntToText(0), "0");
  EXPECT_EQ(text::IntToText(1234), "1234");
  EXPECT_EQ(text::IntToText(-56), "-56");
  // The lowest value has no positive counterpart in 32 bits, so negating it as an int32_t before
  // taking its digits would overflow.
  EXPECT_EQ(text::IntToText(INT32_MIN), "-2147483648");
}

TEST(CountedString, CutsAtItsCapacity) {
  text::CountedString<5> s;
  EXPECT_TRUE(s.Empty());
  s = "abcdefgh";
  EXPECT_EQ(s.View(), "abcde");
  // The shorter text replaces only the first two bytes; "cde" stays behind from the earlier
  // assignment, and the damaged length below brings it back into view.
  s = "xy";
  EXPECT_EQ(s.Size(), 2u);
  EXPECT_EQ(s.Str(), "xy");
  s.length = 200;  // a damaged length byte from a file shows the whole field only
  EXPECT_EQ(s.View(), "xycde");
  EXPECT_EQ(text::CutText(std::string(300, 'a')).size(), 255u);
}

TEST(CleanText, RemovesControlBytesOnly) {
  std::string every;
  std::string printable;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b <= 255; ++b) {
    every.push_back(static_cast<char>(b));
    if (b >= 32 && b != 127) printable.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(text::CleanText(every), printable);  // code page 437 128-255 stay
  // Only the ESC and BEL bytes go; the rest of each sequence stays as ordinary text.
  EXPECT_EQ(text::CleanText("Mal\x1b]0;OWNED\x07\x1b[?1049hory"), "Mal]0;OWNED[?1049hory");
  EXPECT_EQ(text::CleanText("|09pipe |17codes"), "|09pipe |17codes");
  // The explicit length of 5 keeps the bytes after the embedded NUL, where a plain literal would
  // end.
  EXPECT_EQ(text::CleanText(std::string("a\0b\tc", 5)), "abc");

  // Both calls share this string, so the check that it is still empty must come before the text
  // with a control byte.
  std::string storage;
  EXPECT_EQ(text::CleanView("clean", storage), "clean");
  EXPECT_EQ(storage, "");  // a clean text is used as it is
  EXPECT_EQ(text::CleanView("di\rrty", storage), "dirty");
}

}  // namespace
