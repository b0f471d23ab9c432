#include "platform/key_decoder.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "text/cp437.h"

namespace platform {

namespace {

constexpr unsigned char kEsc = 0x1B;
// Longer "sequences" are noise: their first kMaxSequence bytes are dropped,
// whether the rest came in the same read or not, so that the keys never
// depend on how the reads split them.
constexpr std::size_t kMaxSequence = 32;

constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                       kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59, kShiftTab = 15,
                       kCtrlAt = 3;

// PC scan codes of the letters A to Z, for Alt+letter.
constexpr std::uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::uint8_t LetterScan(unsigned char c) {
  return kLetterScan[(c >= 'a' ? c - 'a' : c - 'A')];
}

bool IsParameter(unsigned char c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediate(unsigned char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}

using Scan = std::optional<std::uint8_t>;

// The keys CSI (ESC [) and SS3 (ESC O) sequences both name by their final byte.
constexpr std::pair<char, std::uint8_t> kCursorFinals[] = {
    {'A', kUp}, {'B', kDown}, {'C', kRight}, {'D', kLeft}, {'H', kHome}, {'F', kEnd},
};

// ESC [ n ~ sequences: n and the key's scan code (Home and End in both the
// VT220 and the rxvt numbering, F1-F10 with the gap at 16).
constexpr std::pair<int, std::uint8_t> kTildeKeys[] = {
    {1, kHome},    {7, kHome},    {2, kIns},     {3, kDel},     {4, kEnd},     {8, kEnd},
    {5, kPgUp},    {6, kPgDn},    {11, kF1},     {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3},
    {15, kF1 + 4}, {17, kF1 + 5}, {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9},
};

// The application keypad's SS3 finals and the keys they stand for.
constexpr std::string_view kPadFinals = "jklmnopqrstuvwxyX";
constexpr std::string_view kPadKeys = "*+,-./0123456789=";

Scan CursorFinal(char final) {
  for (const auto& [f, scan] : kCursorFinals)
    if (f == final) return scan;
  return std::nullopt;
}

// The parameters of a CSI sequence: the first number, and whether they are
// exactly two numbers (row ; column, the form of a cursor-position report).
struct Parameters {
  bool hasFirst = false;
  int first = 0;
  bool twoNumbers = false;
  bool tooLarge = false;
};

Parameters ReadParameters(std::string_view params) {
  Parameters p;
  std::size_t i = 0;
  for (; i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i) {
    p.first = p.first * 10 + (params[i] - '0');
    p.hasFirst = true;
    if (p.first > 1000) {
      p.tooLarge = true;
      return p;
    }
  }
  if (p.hasFirst && i < params.size() && params[i] == ';') {
    std::size_t j = i + 1;
    while (j < params.size() && params[j] >= '0' && params[j] <= '9') ++j;
    p.twoNumbers = j > i + 1 && j == params.size();
  }
  return p;
}

// The key of a CSI sequence (ESC [ params final); params may carry a modifier
// after ";" (xterm's Shift/Ctrl/Alt forms), which is not told apart.
Scan CsiKey(std::string_view params, char final) {
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return std::nullopt;  // private
  const Parameters p = ReadParameters(params);
  if (p.tooLarge) return std::nullopt;
  // ESC [ row ; column R answers a question about the cursor: no key, also
  // when it comes long after the question.
  if (final == 'R' && p.twoNumbers) return std::nullopt;
  if (Scan s = CursorFinal(final)) return s;
  switch (final) {
    case 'Z':
      return kShiftTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1-F4 with a modifier: ESC [ 1 ; m P
      if (p.hasFirst && p.first == 1) return static_cast<std::uint8_t>(kF1 + (final - 'P'));
      return std::nullopt;
    case '~':
      for (const auto& [number, scan] : kTildeKeys)
        if (p.hasFirst && number == p.first) return scan;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

void AppendPcCodes(const Key& key, std::deque<std::uint8_t>& out) {
  switch (key.kind) {
    case Key::Kind::kByte:
      out.push_back(key.code);
      return;
    case Key::Kind::kExtended:
      out.push_back(0);
      out.push_back(key.code);
      return;
    case Key::Kind::kBreak:
      return;
  }
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  Expire(nowMs);
  for (char c : bytes) Byte(static_cast<unsigned char>(c));
  if (Holding()) heldAtMs_ = nowMs;
}

void KeyDecoder::Expire(std::int64_t nowMs) {
  if (Holding() && MsUntilExpiry(nowMs) == 0) Unfinished();
}

void KeyDecoder::Finish() {
  if (Holding()) Unfinished();
}

int KeyDecoder::MsUntilExpiry(std::int64_t nowMs) const {
  if (!Holding()) return -1;
  const std::int64_t left = heldAtMs_ + rules_.escapeWaitMs - nowMs;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, rules_.escapeWaitMs));
}

Key KeyDecoder::TakeKey() {
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Byte(unsigned char c) {
  switch (state_) {
    case State::kGround:
      Ground(c);
      return;
    case State::kEscape:
      if (c == '[' || c == 'O') {
        held_.push_back(static_cast<char>(c));
        state_ = State::kSequence;
      } else if (c == kEsc || c < 0x20 || c >= 0x7F) {
        Push(Key::Kind::kByte, kEsc);  // Esc, then a key of its own
        Reset(std::string(1, static_cast<char>(c)));
      } else {
        // Alt with a letter, or with a key that has no code here.
        if (IsLetter(c)) Push(Key::Kind::kExtended, LetterScan(c));
        Reset();
      }
      return;
    case State::kSequence:
    case State::kIntermediate:
      Sequence(c);
      return;
    case State::kLinuxConsole:
      // The Linux console's F1-F5: ESC [ [ A..E; another final is dropped
      // with it, anything else ends it and counts afresh.
      if (c >= 'A' && c <= 'E')
        Push(Key::Kind::kExtended, static_cast<std::uint8_t>(kF1 + (c - 'A')));
      if (IsFinal(c))
        Reset();
      else
        Reset(std::string(1, static_cast<char>(c)));
      return;
    case State::kUtf8:
      Utf8(c);
      return;
  }
}

void KeyDecoder::Ground(unsigned char c) {
  if (c == kEsc) {
    held_.assign(1, static_cast<char>(c));
    state_ = State::kEscape;
    return;
  }
  if (rules_.terminalControls) {
    switch (c) {
      case 0:
        Push(Key::Kind::kExtended, kCtrlAt);  // Ctrl-@ as on the PC
        return;
      case 3:
        Push(Key::Kind::kBreak, 3);
        return;
      case 10:
      case 13:
        Push(Key::Kind::kByte, 13);
        return;
      case 8:
      case 127:
        Push(Key::Kind::kByte, 8);
        return;
      default:
        break;
    }
  }
  if (c >= 0x80 && rules_.utf8) {
    StartUtf8(c);
    return;
  }
  Push(Key::Kind::kByte, c);
}

void KeyDecoder::Sequence(unsigned char c) {
  if (held_ == "\x1b[" && c == '[') {
    held_.push_back('[');
    state_ = State::kLinuxConsole;
    return;
  }
  const bool parameter = state_ == State::kSequence && IsParameter(c);
  if (parameter || IsIntermediate(c)) {
    if (!parameter) state_ = State::kIntermediate;
    held_.push_back(static_cast<char>(c));
    if (held_.size() == kMaxSequence) Reset();
    return;
  }
  if (!IsFinal(c)) {
    Reset(std::string(1, static_cast<char>(c)));  // broken off: drop what came
    return;
  }
  const char final = static_cast<char>(c);
  Scan scan;
  std::optional<std::uint8_t> byte;
  if (held_[1] == '[') {
    scan = CsiKey(std::string_view(held_).substr(2), final);
  } else if (final == 'M') {
    byte = 13;  // the keypad's Enter
  } else if (final >= 'P' && final <= 'S') {
    scan = static_cast<std::uint8_t>(kF1 + (final - 'P'));
  } else if (!(scan = CursorFinal(final))) {
    std::size_t at = kPadFinals.find(final);
    if (at != std::string_view::npos) byte = static_cast<std::uint8_t>(kPadKeys[at]);
  }
  if (scan) Push(Key::Kind::kExtended, *scan);
  if (byte) Push(Key::Kind::kByte, *byte);
  Reset();
}

// The range of the second byte keeps out overlong forms, surrogates and
// values past U+10FFFF.
void KeyDecoder::StartUtf8(unsigned char lead) {
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8Length_ = 2;
    utf8Value_ = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8Length_ = 3;
    utf8Value_ = lead & 0x0Fu;
    if (lead == 0xE0) utf8Low_ = 0xA0;
    if (lead == 0xED) utf8High_ = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8Length_ = 4;
    utf8Value_ = lead & 0x07u;
    if (lead == 0xF0) utf8Low_ = 0x90;
    if (lead == 0xF4) utf8High_ = 0x8F;
  } else {
    Push(Key::Kind::kByte, lead);  // not UTF-8: an 8-bit terminal's own byte
    return;
  }
  held_.assign(1, static_cast<char>(lead));
  state_ = State::kUtf8;
}

void KeyDecoder::Utf8(unsigned char c) {
  const bool second = held_.size() == 1;
  if (second ? (c < utf8Low_ || c > utf8High_) : (c < 0x80 || c > 0xBF)) {
    // Not UTF-8 after all: the lead is an 8-bit terminal's byte, and what
    // followed it counts afresh.
    Push(Key::Kind::kByte, static_cast<std::uint8_t>(held_[0]));
    std::string again = held_.substr(1);
    again.push_back(static_cast<char>(c));
    Reset(again);
    return;
  }
  utf8Value_ = (utf8Value_ << 6) | (c & 0x3Fu);
  held_.push_back(static_cast<char>(c));
  if (held_.size() < utf8Length_) return;
  Character(utf8Value_);
  Reset();
}

// The one place a character becomes a key's byte: the code page 437 glyph of
// `u`; a character the code page lacks is dropped.
void KeyDecoder::Character(char32_t u) {
  int b = text::Cp437FromUnicode(u);
  if (b >= 0) Push(Key::Kind::kByte, static_cast<std::uint8_t>(b));
}

void KeyDecoder::Reset(std::string_view again) {
  const std::string bytes(again);
  held_.clear();
  state_ = State::kGround;
  for (char c : bytes) Byte(static_cast<unsigned char>(c));
}

// A lone Esc is the Esc key, Esc O is Alt-O, the start of a UTF-8 character
// gives its bytes as they are (an 8-bit terminal's); an unfinished escape
// sequence is dropped.
void KeyDecoder::Unfinished() {
  if (held_ == "\x1b") {
    Push(Key::Kind::kByte, kEsc);
  } else if (held_ == "\x1bO") {
    Push(Key::Kind::kExtended, LetterScan('O'));
  } else if (state_ == State::kUtf8) {
    for (char c : held_) Push(Key::Kind::kByte, static_cast<std::uint8_t>(c));
  }
  held_.clear();
  state_ = State::kGround;
}

}  // namespace platform
