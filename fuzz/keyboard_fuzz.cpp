// The local keyboard's decoder, on what a sysop's terminal sends: escape
// sequences of every terminal family, UTF-8, and anything else. The bytes are
// decoded as the keyboard reads them, a few at a time, and at once.
//
// What must hold besides "no crash":
//  - the decoder never uses more bytes than it is given;
//  - the keys do not depend on how the reads split the bytes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/keyboard.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t longest = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  using platform::TerminalKeyboard;

  std::deque<std::uint8_t> whole;
  const std::size_t used = TerminalKeyboard::DecodeComplete(bytes, whole);
  Check(used <= bytes.size());
  TerminalKeyboard::DecodeUnfinished(bytes.substr(used), whole);

  std::deque<std::uint8_t> split;
  std::string pending;
  std::size_t at = 0, step = 0;
  while (at < bytes.size()) {
    const std::size_t n = std::min(bytes.size() - at, step++ % longest + 1);
    pending.append(bytes.substr(at, n));
    at += n;
    const std::size_t taken = TerminalKeyboard::DecodeComplete(pending, split);
    Check(taken <= pending.size());
    pending.erase(0, taken);
  }
  TerminalKeyboard::DecodeUnfinished(pending, split);
  Check(split == whole);
  return 0;
}
