#include "text/cp437.h"

#include <array>
#include <cstdint>
#include <iterator>

namespace text {

namespace {

// The pictures the PC shows for the control bytes 0-31 (0 as a blank), and
// the upper half of the code page, 0x80-0xFF (0xFF is the no-break space).
constexpr char16_t kLowPictures[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t kUpperHalf[] =
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩"
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(std::size(kLowPictures) == 32 + 1);
static_assert(std::size(kUpperHalf) == 128 + 1);
constexpr char16_t kHouse = u'⌂';  // 0x7F

constexpr char32_t Lookup(unsigned char c) {
  if (c < 0x20) return kLowPictures[c];
  if (c < 0x7F) return c;
  if (c == 0x7F) return kHouse;
  return kUpperHalf[c - 0x80];
}

// The glyphs as UTF-8, built at compile time.
using GlyphTable = std::array<std::array<char, 5>, 256>;
constexpr GlyphTable MakeGlyphTable() {
  GlyphTable utf8{};
  for (int i = 0; i < 256; ++i) {
    char32_t u = Lookup(static_cast<unsigned char>(i));
    auto& g = utf8[static_cast<std::size_t>(i)];
    if (u < 0x80) {
      g[0] = static_cast<char>(u);
    } else if (u < 0x800) {
      g[0] = static_cast<char>(0xC0 | (u >> 6));
      g[1] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      g[0] = static_cast<char>(0xE0 | (u >> 12));
      g[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      g[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return utf8;
}
constexpr GlyphTable kGlyphs = MakeGlyphTable();

}  // namespace

char32_t Cp437ToUnicode(unsigned char c) {
  return Lookup(c);
}

int Cp437FromUnicode(char32_t u) {
  if (u < 0x80) return -1;
  for (int i = 0x80; i < 256; ++i)
    if (kUpperHalf[i - 0x80] == u) return i;
  // Look-alikes that keyboards and input methods send for the same letters.
  switch (u) {
    case U'\u03B2':
      return 0xE1;  // Greek beta for sharp s
    case U'\u03BC':
      return 0xE6;  // Greek mu for micro sign
    case U'\u2126':
      return 0xEA;  // ohm sign for Greek omega
    case U'\u2211':
      return 0xE4;  // n-ary sum for Greek sigma
    case U'\u2208':
      return 0xEE;  // element of for Greek epsilon
    default:
      return -1;
  }
}

const char* Cp437Glyph(unsigned char c) {
  return kGlyphs[c].data();
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += Cp437Glyph(static_cast<unsigned char>(c));
  return out;
}

}  // namespace text
