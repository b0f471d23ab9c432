// Code page 437 on its way to a caller's terminal in UTF-8 or ASCII, and typed
// UTF-8 back: what stays a control, what becomes a glyph, what is dropped.
#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"

namespace text {
namespace {

std::string Encode(CallerCharset charset, std::initializer_list<std::string_view> pieces) {
  CallerTextEncoder e(charset);
  std::string out;
  for (std::string_view p : pieces) e.Encode(p, out);
  return out;
}

TEST(CallerTextEncoder, ControlsAndWholeSequencesStayGlyphsTranslate) {
  // Colours, cursor moves and line ends pass as they are, even split.
  const std::string seq = "\x1b[1;33;44m\x1b[2J\x1b[H\r\n\a\b\t\f";
  EXPECT_EQ(Encode(CallerCharset::kUtf8, {seq}), seq);
  EXPECT_EQ(Encode(CallerCharset::kUtf8, {"\x1b[1;3", "3m\xB3"}), "\x1b[1;33m\xE2\x94\x82");
  EXPECT_EQ(Encode(CallerCharset::kUtf8, {"\x1b", "7\x1b", "8"}),
            "\x1b"
            "7\x1b"
            "8");
  // Glyphs of both halves, the pictures of 1-31 and 127 included.
  EXPECT_EQ(Encode(CallerCharset::kUtf8, {"Caf\x82 \xDB\xF9\x01\x7F\xFF"}),
            "Caf\xC3\xA9 \xE2\x96\x88\xE2\x88\x99\xE2\x98\xBA\xE2\x8C\x82\xC2\xA0");
  // A sequence broken off by a glyph: the glyph is text.
  EXPECT_EQ(Encode(CallerCharset::kUtf8, {"\x1b[1\xB3"}), "\x1b[1\xE2\x94\x82");
  EXPECT_EQ(Encode(CallerCharset::kCp437, {"\x1b[1m\xB3\x82"}), "\x1b[1m\xB3\x82");
  EXPECT_EQ(Encode(CallerCharset::kAscii, {"\x1b[1m\xC9\xCD\xBB\xB3\x82\xDB\x01"}),
            "\x1b[1m+=+|e#?");
}

TEST(Utf8KeyDecoder, CharactersWithACodePage437FormAreKeysTheRestIsDropped) {
  struct Case {
    std::string typed;
    std::string keys;
  };
  const Case cases[] = {
      {"abc\r", "abc\r"},
      {"\xC3\xA9", "\x82"},            // é
      {"\xE2\x94\x82", "\xB3"},        // │
      {"\xC2\xA0", "\xFF"},            // no-break space
      {"\xE2\x82\xAC", ""},            // € has no code page 437 form
      {"\xF0\x9F\x98\x80x", "x"},      // an emoji: dropped
      {"\xC0\xAF\xE0\x80\xAFz", "z"},  // overlong forms
      {"\xED\xA0\x80y", "y"},          // a surrogate
      {"\x80\xBF"
       "a",
       "a"},  // stray continuation bytes
      {"\xC3"
       "a\xC3\xA9",
       "a\x82"},                     // a lead byte cut short by ASCII
      {"\xE2\x94\xC3\xA9", "\x82"},  // ... and by another lead byte
      {"\x1b[A", "\x1b[A"},          // keys pass untouched
  };
  for (const Case& c : cases) {
    Utf8KeyDecoder d;
    std::string keys;
    for (char b : c.typed) {
      const int k = d.Feed(static_cast<unsigned char>(b));
      if (k >= 0) keys.push_back(static_cast<char>(k));
    }
    EXPECT_EQ(keys, c.keys) << c.typed;
  }
}

TEST(Cp437AsciiStandIn, PlainLettersLinesAndBlocks) {
  EXPECT_EQ(Cp437AsciiStandIn('A'), 'A');
  EXPECT_EQ(Cp437AsciiStandIn(0), ' ');
  EXPECT_EQ(Cp437AsciiStandIn(0x81), 'u');
  EXPECT_EQ(Cp437AsciiStandIn(0xC4), '-');
  EXPECT_EQ(Cp437AsciiStandIn(0xBA), '|');
  EXPECT_EQ(Cp437AsciiStandIn(0xB0), '#');
  EXPECT_EQ(Cp437AsciiStandIn(0x03), '?');
}

}  // namespace
}  // namespace text
