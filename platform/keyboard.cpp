#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/program.h"
#include "platform/wait.h"

namespace platform {

std::uint8_t NullKeyboard::ReadKey() {
  for (;;) {
    CheckBreak();
    WaitForInput(nullptr, nullptr, 1000);
  }
}

std::uint8_t ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) Halt(255);
  std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

namespace {
NullKeyboard nullKeyboard;
Keyboard* current = &nullKeyboard;
}  // namespace

Keyboard& LocalKeyboard() { return *current; }
void SetLocalKeyboard(Keyboard* keyboard) { current = keyboard ? keyboard : &nullKeyboard; }

}  // namespace platform
