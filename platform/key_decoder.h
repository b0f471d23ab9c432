// Keys from terminal bytes: one decoder for the local keyboard, the sysop
// viewer's terminal and the caller's line.
//
// The decoder is a small state machine fed one byte at a time. Bytes that are
// the start of a longer sequence (an Esc, a CSI or SS3 sequence, a UTF-8
// character) are held; a sequence the tables know gives its key at once,
// one they do not know is dropped whole. What is held waits only until the
// Esc time limit after its last byte: then it counts as it is (a lone Esc is
// the Esc key). The decoder reads no clock itself: every call that can let
// the time limit run out is given the time, in milliseconds of any clock that
// never goes back.
//
// Keys are PC keys: printable bytes as they are, Enter 13, Backspace 8, Tab 9,
// Esc 27; extended keys by their PC scan code (see keyboard.h). Cursor-position
// reports (ESC [ row ; column R), which a terminal sends when asked and which
// can arrive late, are never keys: they are dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

struct Key {
  enum class Kind : std::uint8_t {
    kByte,      // `code` is the key's byte (code page 437 for text)
    kExtended,  // `code` is a PC scan code (0 and the code, on the keyboard's stream)
    kBreak,     // Ctrl-C of a local terminal: the local Ctrl-Break
  };
  Kind kind = Kind::kByte;
  std::uint8_t code = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyRules {
  // How long held bytes wait for the rest of their sequence.
  int escapeWaitMs;
  // The local terminal's control bytes are PC keys: CR and LF are Enter, DEL
  // and BS Backspace, NUL Ctrl-@ (extended 3), Ctrl-C the Ctrl-Break. A
  // caller's control bytes stay as they were sent (their CR LF, their NUL
  // after CR are the link's and the door's to judge).
  bool terminalControls;
  // Bytes of 128 and more: UTF-8 characters, each given as its code page 437
  // byte or dropped when the code page has none (a byte that starts no valid
  // character is an 8-bit terminal's own); or each byte as it is.
  bool utf8;
};

// The sysop's terminal: its sequences come in one write, so 30 ms tells them
// from a typed Esc.
inline constexpr KeyRules kLocalTerminalKeys{30, true, true};
// A caller's line: a network or a modem can split a sequence, so a caller's
// Esc waits as long as tmux's key timer does. The caller's bytes are code
// page 437 as sent; a caller on a UTF-8 terminal takes `utf8`.
inline constexpr KeyRules kCallerKeys{250, false, false};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyRules rules) : rules_(rules) {}

  // Whether bytes of 128 and more are read as UTF-8 from now on (a caller's
  // terminal found or said to be UTF-8).
  void ReadUtf8(bool utf8) { rules_.utf8 = utf8; }

  // Decodes `bytes`, which arrived at `nowMs`: finished keys are queued, the
  // start of a sequence is held. Held bytes whose time ran out before `nowMs`
  // count first.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // Held bytes whose time limit has run out by `nowMs` count as they are.
  void Expire(std::int64_t nowMs);
  // No more bytes will come (the terminal is gone): held bytes count now.
  void Finish();

  // True while the start of a sequence is held.
  bool Holding() const { return !held_.empty(); }
  // Milliseconds from `nowMs` until the held bytes count as they are (0 when
  // that time has come), or -1 when nothing is held.
  int MsUntilExpiry(std::int64_t nowMs) const;

  bool HasKey() const { return !keys_.empty(); }
  Key TakeKey();

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,        // ESC
    kSequence,      // ESC [ or ESC O and their parameter bytes
    kIntermediate,  // ... and intermediate bytes
    kLinuxConsole,  // ESC [ [
    kUtf8,          // the lead and some continuation bytes of a UTF-8 character
  };

  void Byte(unsigned char c);
  void Ground(unsigned char c);
  void Sequence(unsigned char c);
  void Utf8(unsigned char c);
  void StartUtf8(unsigned char lead);
  // Drops what is held and decodes `again` (bytes that ended it) afresh.
  void Reset(std::string_view again = {});
  // What held bytes stand for when nothing follows them.
  void Unfinished();
  void Push(Key::Kind kind, std::uint8_t code) { keys_.push_back({kind, code}); }
  // The text character `u`: its code page 437 byte, if it has one.
  void Character(char32_t u);

  KeyRules rules_;
  State state_ = State::kGround;
  std::string held_;  // the bytes of the sequence or character being gathered
  std::int64_t heldAtMs_ = 0;
  // A UTF-8 character being gathered: its value so far, its length, and the
  // range its second byte must lie in.
  char32_t utf8Value_ = 0;
  std::size_t utf8Length_ = 0;
  unsigned char utf8Low_ = 0x80, utf8High_ = 0xBF;
  std::deque<Key> keys_;
};

// The keys of `key` on a PC keyboard's stream: the byte, or 0 and the scan
// code. A Ctrl-Break is no byte there and appends nothing.
void AppendPcCodes(const Key& key, std::deque<std::uint8_t>& out);

}  // namespace platform
