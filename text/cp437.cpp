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
// Their lengths in bytes (a NUL is one byte long).
constexpr std::array<std::uint8_t, 256> MakeGlyphLengths() {
  std::array<std::uint8_t, 256> lengths{};
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint8_t n = 1;
    while (n < 4 && kGlyphs[i][n] != 0) ++n;
    lengths[i] = n;
  }
  return lengths;
}
constexpr std::array<std::uint8_t, 256> kGlyphLengths = MakeGlyphLengths();

// The ASCII stand-ins of 0x80-0xFF.
constexpr char kUpperStandIns[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?"
    "?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";
static_assert(std::size(kUpperStandIns) == 128 + 1);

// Every byte's ASCII stand-in, as a table whose entries can be pointed at.
constexpr std::array<char, 256> MakeStandIns() {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] = i >= 0x80                 ? kUpperStandIns[i - 0x80]
                                     : (i >= 0x20 && i < 0x7F) ? static_cast<char>(i)
                                                               : (i == 0 ? ' ' : '?');
  return t;
}
constexpr std::array<char, 256> kStandIns = MakeStandIns();
constexpr const char& kUpperStandInsOrLow(unsigned char c) {
  return kStandIns[c];
}

// The bytes the caller's terminal takes as controls, not as glyphs.
constexpr bool IsTerminalControl(unsigned char c) {
  return c == 0x00 || c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D ||
         c == 0x1B;
}
constexpr unsigned char kEsc = 0x1B;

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

char Cp437AsciiStandIn(unsigned char c) {
  return kStandIns[c];
}

std::string_view CallerTextEncoder::EncodeOne(const char& ch) {
  const auto c = static_cast<unsigned char>(ch);
  switch (state_) {
    case State::kText:
      break;
    case State::kEscape:
      // ESC [ opens a sequence with parameters; ESC and any other byte of
      // 32-126 is a sequence of its own. Anything else is text again.
      state_ = c == '[' ? State::kSequence : State::kText;
      if (c >= 0x20 && c < 0x7F) return {&ch, 1};
      break;
    case State::kSequence:
      if (c >= 0x20 && c < 0x40) return {&ch, 1};  // parameters and intermediates
      state_ = State::kText;
      if (c < 0x7F && c >= 0x40) return {&ch, 1};  // the final byte
      break;                                       // a byte that broke the sequence off is text
  }
  if (c == kEsc) {
    state_ = State::kEscape;
    return {&ch, 1};
  }
  if (c < 0x80 && (c >= 0x20 ? c != 0x7F : IsTerminalControl(c))) return {&ch, 1};
  if (charset_ == CallerCharset::kUtf8) return {kGlyphs[c].data(), kGlyphLengths[c]};
  return {&kUpperStandInsOrLow(c), 1};
}

void CallerTextEncoder::Encode(std::string_view in, std::string& out) {
  if (charset_ == CallerCharset::kCp437) {
    out.append(in);
    return;
  }
  if (in.size() > 1) out.reserve(out.size() + in.size() * 2);
  for (const char& ch : in) out.append(EncodeOne(ch));
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += Cp437Glyph(static_cast<unsigned char>(c));
  return out;
}

}  // namespace text
