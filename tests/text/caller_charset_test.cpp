// Code page 437 on its way to a caller's terminal in UTF-8 or ASCII, and typed
// the ASCII stand-ins: what stays a control, what becomes a glyph.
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
