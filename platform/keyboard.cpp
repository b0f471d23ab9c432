#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/clock.h"
#include "platform/program.h"
#include "platform/wait.h"

namespace platform {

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
        decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), MonotonicMs());
      else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        closed_ = true;
    }
  }
  TakeDecoded();
}

void TerminalKeyboard::TakeDecoded() {
  while (decoder_.HasKey()) {
    const Key key = decoder_.TakeKey();
    if (key.kind == Key::Kind::kBreak)
      NoteBreak();
    else
      AppendPcCodes(key, keys_);
  }
}

bool TerminalKeyboard::KeyPressed() {
  if (keys_.empty()) {
    Fill(0);
    // The start of a sequence, or a lone Esc: a terminal sends a sequence's
    // bytes together, so a short wait tells them apart.
    while (keys_.empty() && decoder_.Holding() && !closed_) {
      const int ms = decoder_.MsUntilExpiry(MonotonicMs());
      if (ms <= 0) break;
      Fill(ms);
    }
    if (keys_.empty() && decoder_.Holding()) {
      decoder_.Finish();  // the time ran out, or the terminal is gone
      TakeDecoded();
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
