#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/program.h"
#include "platform/wait.h"
#include "text/cp437.h"

namespace platform {

namespace {

constexpr int kEscWaitMs = 30;
constexpr std::size_t kMaxSequence = 32;  // longer "sequences" are noise

constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                       kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59, kShiftTab = 15;

// PC scan codes of the letters A to Z, for Alt+letter.
constexpr std::uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

void Extended(std::deque<std::uint8_t>& out, std::uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::uint8_t LetterScan(char c) {
  return kLetterScan[(c >= 'a' ? c - 'a' : c - 'A')];
}

// The keys that CSI (ESC [) and SS3 (ESC O) sequences both name by their final byte.
bool CursorFinalKey(char final, std::deque<std::uint8_t>& out) {
  static constexpr std::string_view kFinals = "ABCDHF";
  static constexpr std::uint8_t kScans[] = {kUp, kDown, kRight, kLeft, kHome, kEnd};
  std::size_t at = kFinals.find(final);
  if (at == std::string_view::npos) return false;
  Extended(out, kScans[at]);
  return true;
}

// ESC [ n ~ sequences: n and the key's scan code (Home and End in both the
// VT220 and the rxvt numbering, F1-F10 with the gap at 16).
constexpr std::pair<int, std::uint8_t> kTildeKeys[] = {
    {1, kHome},    {7, kHome},    {2, kIns},     {3, kDel},     {4, kEnd},     {8, kEnd},
    {5, kPgUp},    {6, kPgDn},    {11, kF1},     {12, kF1 + 1}, {13, kF1 + 2}, {14, kF1 + 3},
    {15, kF1 + 4}, {17, kF1 + 5}, {18, kF1 + 6}, {19, kF1 + 7}, {20, kF1 + 8}, {21, kF1 + 9},
};

// The key of a CSI sequence (ESC [ params final); params may carry a modifier
// after ";" (xterm's Shift/Ctrl/Alt forms), which is not told apart.
void CsiKey(std::string_view params, char final, std::deque<std::uint8_t>& out) {
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return;  // private forms
  int first = 0;
  bool hasFirst = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
    hasFirst = true;
    if (first > 1000) return;
  }
  if (CursorFinalKey(final, out)) return;
  switch (final) {
    case 'Z':
      Extended(out, kShiftTab);
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // F1-F4 with a modifier: ESC [ 1 ; m P
      if (hasFirst && first == 1) Extended(out, static_cast<std::uint8_t>(kF1 + (final - 'P')));
      return;
    case '~':
      // ESC [ n ~: the editing keys and F1-F10 by their number.
      for (const auto& [number, scan] : kTildeKeys) {
        if (hasFirst && number == first) {
          Extended(out, scan);
          return;
        }
      }
      return;
    default:
      return;
  }
}

// The key of an SS3 sequence (ESC O final), as cursor keys in application
// mode, F1-F4 and the application keypad send.
void Ss3Key(char final, std::deque<std::uint8_t>& out) {
  if (CursorFinalKey(final, out)) return;
  switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      Extended(out, static_cast<std::uint8_t>(kF1 + (final - 'P')));
      return;
    case 'M':
      out.push_back(13);
      return;
    default:
      break;
  }
  // The application keypad's digits and operators.
  static constexpr std::string_view kPadFinals = "jklmnopqrstuvwxyX";
  static constexpr std::string_view kPadKeys = "*+,-./0123456789=";
  std::size_t at = kPadFinals.find(final);
  if (at != std::string_view::npos) out.push_back(static_cast<std::uint8_t>(kPadKeys[at]));
}

// A UTF-8 character at the front of `s`: its length (0 while unfinished), or
// -1 when the front byte does not start a valid character.
int Utf8Length(std::string_view s, char32_t& u) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(0);
  int len;
  char32_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    u = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    u = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    u = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return 0;
    unsigned char c = b(static_cast<std::size_t>(i));
    if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return -1;
    u = (u << 6) | (c & 0x3F);
  }
  return len;
}

// Decodes the key or sequence at the front of `s`; returns the bytes used, or
// 0 when `s` holds only the start of a sequence.
std::size_t DecodeFront(std::string_view s, std::deque<std::uint8_t>& out) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c != 0x1B) {
    switch (c) {
      case 0:
        Extended(out, 3);
        return 1;  // Ctrl-@ as on the PC
      case 3:
        NoteBreak();
        return 1;
      case 10:
      case 13:
        out.push_back(13);
        return 1;
      case 8:
      case 127:
        out.push_back(8);
        return 1;
      default:
        break;
    }
    if (c < 0x80) {
      out.push_back(c);
      return 1;
    }
    char32_t u = 0;
    int len = Utf8Length(s, u);
    if (len == 0) return 0;
    if (len < 0) {
      out.push_back(c);  // not UTF-8: an 8-bit terminal's own byte
      return 1;
    }
    int b = text::Cp437FromUnicode(u);
    if (b >= 0) out.push_back(static_cast<std::uint8_t>(b));
    return static_cast<std::size_t>(len);
  }

  if (s.size() < 2) return 0;
  char second = s[1];
  if (second == '[' || second == 'O') {
    if (second == '[' && s.size() >= 3 && s[2] == '[') {
      // Linux console F1-F5: ESC [ [ A..E
      if (s.size() < 4) return 0;
      if (s[3] >= 'A' && s[3] <= 'E') Extended(out, static_cast<std::uint8_t>(kF1 + (s[3] - 'A')));
      return s[3] >= 0x40 && s[3] <= 0x7E ? 4 : 3;
    }
    // A "sequence" that runs past kMaxSequence bytes is noise: its first
    // kMaxSequence bytes are dropped, whether the rest came in the same read
    // or not, so that the keys never depend on how the reads split it.
    const std::size_t end = std::min(s.size(), kMaxSequence);
    std::size_t i = 2;
    while (i < end && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
    while (i < end && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == kMaxSequence) return i;
    if (i == s.size()) return 0;
    char final = s[i];
    if (final < 0x40 || final > 0x7E) return i;  // broken off: drop what came
    if (second == '[')
      CsiKey(s.substr(2, i - 2), final, out);
    else
      Ss3Key(final, out);
    return i + 1;
  }
  if (second == 0x1B || static_cast<unsigned char>(second) < 0x20 ||
      static_cast<unsigned char>(second) >= 0x7F) {
    out.push_back(27);  // Esc, then a key of its own
    return 1;
  }
  if (IsLetter(second)) Extended(out, LetterScan(second));
  return 2;  // Alt with a letter, or with a key that has no code here
}

}  // namespace

std::size_t TerminalKeyboard::DecodeComplete(std::string_view seq, std::deque<std::uint8_t>& out) {
  std::size_t at = 0;
  while (at < seq.size()) {
    std::size_t used = DecodeFront(seq.substr(at), out);
    if (used == 0) break;
    at += used;
  }
  return at;
}

bool TerminalKeyboard::Decode(std::string_view seq, std::deque<std::uint8_t>& out) {
  return DecodeComplete(seq, out) == seq.size();
}

void TerminalKeyboard::DecodeUnfinished(std::string_view seq, std::deque<std::uint8_t>& out) {
  if (seq == "\x1b") {
    out.push_back(27);
  } else if (seq == "\x1bO") {
    Extended(out, LetterScan('O'));
  } else if (!seq.empty() && seq[0] != '\x1b') {
    // The start of a UTF-8 character that never ended: bytes of an 8-bit terminal.
    for (char c : seq) out.push_back(static_cast<std::uint8_t>(c));
  }
}

void TerminalKeyboard::DecodeRaw() {
  raw_.erase(0, DecodeComplete(raw_, keys_));
}

void TerminalKeyboard::Fill(int timeoutMs) {
  if (closed_) return;
  struct pollfd p {
    fd_, POLLIN, 0
  };
  int rc = poll(&p, 1, timeoutMs);
  if (rc > 0) {
    if (p.revents & POLLNVAL) {
      closed_ = true;
    } else {
      char buf[256];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0)
        raw_.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        closed_ = true;
    }
  }
  DecodeRaw();
}

bool TerminalKeyboard::KeyPressed() {
  if (keys_.empty()) {
    Fill(0);
    if (keys_.empty() && !raw_.empty() && !closed_) {
      // The start of a sequence, or a lone Esc: a terminal sends a
      // sequence's bytes together, so a short wait tells them apart.
      Fill(kEscWaitMs);
    }
    if (keys_.empty() && !raw_.empty()) {
      DecodeUnfinished(raw_, keys_);
      raw_.clear();
    }
  }
  CheckBreak();
  return !keys_.empty();
}

std::uint8_t TerminalKeyboard::ReadKey() {
  for (;;) {
    CheckBreak();
    if (KeyPressed()) {
      std::uint8_t k = keys_.front();
      keys_.pop_front();
      return k;
    }
    if (closed_) {
      // The terminal is gone: nobody can type here any more.
      NoteTerminateRequest();
      CheckBreak();
    }
    WaitForInput(view_, nullptr, this, 1000);
  }
}

std::uint8_t NullKeyboard::ReadKey() {
  for (;;) WaitForInput(nullptr, nullptr, nullptr, 1000);
}

std::uint8_t ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) Halt(255);
  std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace platform
