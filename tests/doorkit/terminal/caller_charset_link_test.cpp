// The caller's link in UTF-8 or ASCII: the door writes and reads code page 437,
// the caller's terminal gets and sends its own charset; the local screen keeps
// code page 437.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/session/fossil.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "tests/doorkit/terminal/terminal_fixture.h"

namespace {

using testsupport::Esc;

class CallerCharsetLink : public testsupport::TerminalTest {};

TEST_F(CallerCharsetLink, Utf8GoesOutAndTypedUtf8ComesBackAsCodePage437) {
  Remote();
  kit::SetCallerCharset(kit, text::CallerCharset::kUtf8);
  kit::WritePipe(kit, "|14Caf\x82 \xB3");
  kit::WriteRaw(kit, "\xDB");  // a byte at a time, as screen files go out
  EXPECT_EQ(Sent(), Esc("[1;33m") + "Caf\xC3\xA9 \xE2\x94\x82\xE2\x96\x88");
  EXPECT_EQ(CellAt(4, 1).ch, 0x82) << "the local screen keeps code page 437";

  // é, then a character with no code page 437 form (dropped), then a key.
  CallerTypes("\xC3\xA9\xE2\x82\xACq");
  EXPECT_EQ(kit::GetKey(kit), 0x82);
  EXPECT_EQ(kit::GetKey(kit), 'q');
  // A character cut between two reads is one key.
  CallerTypes("\xE2\x94");
  kit::KeyWaiting(kit);
  EXPECT_FALSE(kit.callerKeys.HasKey());
  CallerTypes("\x82");
  EXPECT_EQ(kit::GetKey(kit), 0xB3);
  // No-break space, an emoji (dropped), and text.
  CallerTypes("\xC2\xA0\xF0\x9F\x98\x80x");
  EXPECT_EQ(kit::GetKey(kit), 0xFF);
  EXPECT_EQ(kit::GetKey(kit), 'x');
}

TEST_F(CallerCharsetLink, AsciiSendsStandInsAndCp437LeavesEveryByte) {
  Remote();
  kit::SetCallerCharset(kit, text::CallerCharset::kAscii);
  kit::WriteRaw(kit, "\xC9\xCD\xBB Caf\x82");
  EXPECT_EQ(Sent(), "+=+ Cafe");
  kit::SetCallerCharset(kit, text::CallerCharset::kCp437);
  kit::WriteRaw(kit, "\xC9\xCD\xBB Caf\x82");
  EXPECT_EQ(Sent(), "\xC9\xCD\xBB Caf\x82");
  CallerTypes("\xC3\xA9");
  EXPECT_EQ(kit::GetKey(kit), 0xC3);
  EXPECT_EQ(kit::GetKey(kit), 0xA9);
}

}  // namespace
