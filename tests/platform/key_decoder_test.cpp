// The key decoder's time limit, the caller's rules and the reports that are
// never keys. The key tables themselves are in keyboard_test.cpp.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Key;
using platform::KeyDecoder;
using Kind = Key::Kind;

std::vector<Key> Take(KeyDecoder& d) {
  std::vector<Key> keys;
  while (d.HasKey()) keys.push_back(d.TakeKey());
  return keys;
}

Key Byte(std::uint8_t b) {
  return {Kind::kByte, b};
}
Key Extended(std::uint8_t scan) {
  return {Kind::kExtended, scan};
}

TEST(KeyDecoder, HeldBytesWaitForTheLimitAfterTheirLastByte) {
  KeyDecoder d(platform::kCallerKeys);
  d.Feed("\x1b", 1000);
  EXPECT_EQ(d.MsUntilExpiry(1000), 250);
  d.Expire(1249);
  EXPECT_TRUE(d.Holding());
  EXPECT_EQ(d.MsUntilExpiry(1249), 1);
  // The rest of a sequence within the limit of the byte before: one key.
  d.Feed("[", 1200);
  d.Feed("A", 1440);
  EXPECT_EQ(Take(d), std::vector<Key>{Extended(72)});
  EXPECT_EQ(d.MsUntilExpiry(1440), -1);

  // A lone Esc and a key half a second later are two keys, whether the time
  // ran out while waiting or only shows when the key comes.
  d.Feed("\x1b", 2000);
  d.Expire(2250);
  d.Feed("q", 2500);
  EXPECT_EQ(Take(d), (std::vector<Key>{Byte(27), Byte('q')}));
  d.Feed("\x1b", 3000);
  d.Feed("q", 3500);
  EXPECT_EQ(Take(d), (std::vector<Key>{Byte(27), Byte('q')}));
  // Within the limit, Esc and a letter are Alt with the letter.
  d.Feed("\x1b", 4000);
  d.Feed("q", 4100);
  EXPECT_EQ(Take(d), std::vector<Key>{Extended(0x10)});

  // The local terminal's limit is 30 ms.
  KeyDecoder local(platform::kLocalTerminalKeys);
  local.Feed("\x1b", 0);
  local.Expire(29);
  EXPECT_TRUE(local.Holding());
  local.Expire(30);
  EXPECT_EQ(Take(local), std::vector<Key>{Byte(27)});
}

TEST(KeyDecoder, ACallersBytesStayAsSentOutsideTheSequences) {
  struct Case {
    std::string bytes;
    std::vector<Key> caller, local;
  } cases[] = {
      {"\r\n", {Byte(13), Byte(10)}, {Byte(13), Byte(13)}},
      {"\x7f\b", {Byte(127), Byte(8)}, {Byte(8), Byte(8)}},
      {std::string("\0", 1), {Byte(0)}, {Extended(3)}},
      {"\x03", {Byte(3)}, {{Kind::kBreak, 3}}},
      // Code page 437 from the caller; UTF-8 from the local terminal.
      {"\xc3\xa9", {Byte(0xC3), Byte(0xA9)}, {Byte(0x82)}},
      {"\x82", {Byte(0x82)}, {Byte(0x82)}},
      {"\x1b[D", {Extended(75)}, {Extended(75)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    KeyDecoder caller(platform::kCallerKeys), local(platform::kLocalTerminalKeys);
    caller.Feed(c.bytes, 0);
    local.Feed(c.bytes, 0);
    EXPECT_EQ(Take(caller), c.caller);
    EXPECT_EQ(Take(local), c.local);
  }
}

// A terminal answers ESC [ 6 n with ESC [ row ; column R, also long after
// the question: it is never a key, however it arrives.
TEST(KeyDecoder, CursorPositionReportsAreNoKeys) {
  const std::string report = "\x1b[24;80R";
  for (const platform::KeyRules& rules : {platform::kCallerKeys, platform::kLocalTerminalKeys}) {
    KeyDecoder whole(rules);
    whole.Feed("a" + report + "b\x1b[1;1R", 0);
    EXPECT_EQ(Take(whole), (std::vector<Key>{Byte('a'), Byte('b')}));
    EXPECT_FALSE(whole.Holding());

    KeyDecoder split(rules);
    std::int64_t now = 0;
    for (char c : report) split.Feed(std::string(1, c), now += 10);
    split.Feed("\r", now += 10);
    EXPECT_EQ(Take(split), std::vector<Key>{Byte(13)});
  }
  // Other CSI R forms keep their meaning: F3 with its modifier number alone.
  KeyDecoder d(platform::kLocalTerminalKeys);
  d.Feed("\x1b[1R\x1b[;5R", 0);
  EXPECT_EQ(Take(d), std::vector<Key>{Extended(61)});
}

}  // namespace
