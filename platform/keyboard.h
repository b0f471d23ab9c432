// The local keyboard, with PC key codes: printable bytes as they are, Enter 13,
// Backspace 8, Tab 9, Esc 27; extended keys as 0 followed by the PC scan code
// (Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73, PgDn 81, Ins 82,
// Del 83, F1-F10 59-68, Alt+letter the letter's scan code: Alt-C 0x2E, Alt-H 0x23).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/key_decoder.h"

namespace platform {

class TerminalView;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key can be read without waiting.
  virtual bool KeyPressed() = 0;
  // The next key code; waits for one. After an extended key's 0 the scan code
  // is waiting at once.
  virtual std::uint8_t ReadKey() = 0;
  // A file descriptor that becomes readable when a key arrives, or -1.
  virtual int WaitFd() const { return -1; }
  // True once nobody can type here any more (the terminal is gone) and no key is left.
  virtual bool Gone() const { return false; }
  // The program is about to block for input (the sysop console brings its
  // viewers up to date here).
  virtual void Waiting() {}
};

// No keyboard at all (a remote session: the terminal belongs to the caller).
class NullKeyboard final : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  std::uint8_t ReadKey() override;  // never returns a key: waits for a signal or the end
};

// Keys from a terminal on a file descriptor, decoded from the terminal's byte
// sequences (xterm, VT100 and Linux console forms) into PC key codes by a
// KeyDecoder with the local terminal's rules (key_decoder.h).
//
// A lone Esc is told from the start of a sequence by a short wait (30 ms)
// for more bytes. Text typed in UTF-8 becomes the code page 437 byte of each
// character the code page has; other characters and unknown sequences are
// dropped. The byte 3 (Ctrl-C in raw mode) is the local Ctrl-Break: it is
// noted and acted on at once (see CheckBreak). When the terminal goes away
// (end of file or an error on `fd`), the keys read before stay readable, then
// Gone() is true and ReadKey ends the program as SIGTERM does.
//
// While ReadKey waits, `view` (if any) is brought up to date first.
class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd, TerminalView* view = nullptr) : fd_(fd), view_(view) {}
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  int WaitFd() const override { return closed_ ? -1 : fd_; }
  bool Gone() const override {
    return closed_ && keys_.empty() && !decoder_.Holding() && !decoder_.HasKey();
  }

 private:
  void Fill(int timeoutMs);
  // Moves the decoder's keys to `keys_`; a Ctrl-Break is noted instead.
  void TakeDecoded();
  int fd_;
  TerminalView* view_;
  bool closed_ = false;
  KeyDecoder decoder_{kLocalTerminalKeys};
  std::deque<std::uint8_t> keys_;  // decoded PC key codes
};

// Keys given in advance (tests).
class ScriptedKeyboard final : public Keyboard {
 public:
  void Type(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
  }
  bool KeyPressed() override { return !keys_.empty(); }
  std::uint8_t ReadKey() override;  // with no key left: Halt(255), a test that ran out of keys
  std::size_t Left() const { return keys_.size(); }

 private:
  std::deque<std::uint8_t> keys_;
};

}  // namespace platform
