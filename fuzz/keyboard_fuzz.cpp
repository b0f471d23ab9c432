// The key decoder, on what a sysop's terminal or a caller sends: escape
// sequences of every terminal family, cursor-position reports, UTF-8, and
// anything else, under the local terminal's rules and the caller's. The
// bytes are decoded at once, and a few at a time with the clock moving
// between the reads.
//
// What must hold besides "no crash":
//  - the keys do not depend on how the reads split the bytes, as long as
//    every read comes within the Esc time limit of the one before;
//  - a read that comes after the time limit first ends what was held, so
//    nothing is held longer than the limit;
//  - a cursor-position report is never a key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/key_decoder.h"

using fuzz::Check;
using platform::Key;
using platform::KeyDecoder;

namespace {

std::vector<Key> Take(KeyDecoder& decoder) {
  std::vector<Key> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t longest = data[0] % 16 + 1;
  const platform::KeyRules rules =
      data[1] % 2 == 0 ? platform::kLocalTerminalKeys : platform::kCallerKeys;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  KeyDecoder whole(rules);
  whole.Feed(bytes, 0);
  whole.Finish();
  const std::vector<Key> once = Take(whole);

  // Split reads, each within the limit of the one before.
  KeyDecoder split(rules);
  std::vector<Key> pieces;
  std::int64_t now = 0;
  std::size_t at = 0, step = 0;
  while (at < bytes.size()) {
    const std::size_t n = std::min(bytes.size() - at, step++ % longest + 1);
    split.Feed(bytes.substr(at, n), now);
    at += n;
    now += rules.escapeWaitMs - 1;
    split.Expire(now);
    Check(split.MsUntilExpiry(now) <= rules.escapeWaitMs);
    for (const Key& k : Take(split)) pieces.push_back(k);
  }
  split.Finish();
  for (const Key& k : Take(split)) pieces.push_back(k);
  Check(pieces == once);

  // Reads that each come after the limit: nothing is held past it.
  KeyDecoder slow(rules);
  now = 0;
  for (std::size_t i = 0; i < bytes.size(); i += longest) {
    slow.Feed(bytes.substr(i, longest), now);
    now += rules.escapeWaitMs;
    slow.Expire(now);
    Check(!slow.Holding());
    Take(slow);
  }

  // A cursor-position report after the bytes gives no key of its own.
  KeyDecoder report(rules);
  report.Feed(bytes, 0);
  report.Finish();
  const std::size_t before = Take(report).size();
  report.Feed("\x1b[12;40R", 1000);
  Check(!report.HasKey() && !report.Holding());
  (void)before;
  return 0;
}
