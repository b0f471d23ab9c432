// Terminal keys as PC keys, the terminal keyboard on a real descriptor, and
// console line input.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "tests/support/keys.h"
#include "tests/support/program_end.h"

namespace {

using platform::KeyDecoder;
using platform::TerminalKeyboard;
using Keys = std::vector<int>;

// The decoder's keys so far as PC key codes.
void TakeCodes(KeyDecoder& decoder, std::deque<std::uint8_t>& out) {
  while (decoder.HasKey()) platform::AppendPcCodes(decoder.TakeKey(), out);
}

// `seq` as the local terminal sends it in one read; `complete` is false when
// the decoder holds the start of a sequence at its end.
Keys Decoded(std::string_view seq, bool* complete = nullptr) {
  KeyDecoder decoder(platform::kLocalTerminalKeys);
  decoder.Feed(seq, 0);
  if (complete) *complete = !decoder.Holding();
  std::deque<std::uint8_t> out;
  TakeCodes(decoder, out);
  return Keys(out.begin(), out.end());
}

// What `seq` gives when nothing follows it.
void DecodeUnfinished(std::string_view seq, std::deque<std::uint8_t>& out) {
  KeyDecoder decoder(platform::kLocalTerminalKeys);
  decoder.Feed(seq, 0);
  decoder.Finish();
  TakeCodes(decoder, out);
}

struct KeyCase {
  std::string bytes;
  Keys keys;
};

TEST(TerminalKeyDecoding, TheKeyTable) {
  const KeyCase cases[] = {
      // Printable bytes as they are; Enter, Backspace, Tab.
      {"a", {'a'}},
      {"Z", {'Z'}},
      {" ", {' '}},
      {"~", {'~'}},
      {"\r", {13}},
      {"\n", {13}},
      {"\x7f", {8}},
      {"\b", {8}},
      {"\t", {9}},
      {"\x01", {1}},  // Ctrl-A stays a control key
      {std::string(1, '\0'), {0, 3}},
      // Cursor keys: xterm/VT100 normal and application modes, with modifiers.
      {"\x1b[A", {0, 72}},
      {"\x1bOA", {0, 72}},
      {"\x1b[1;5A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1bOB", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1bOC", {0, 77}},
      {"\x1b[1;2C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOD", {0, 75}},
      // Editing keys in their xterm, VT220, rxvt and Linux console forms.
      {"\x1b[H", {0, 71}},
      {"\x1bOH", {0, 71}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[7~", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1bOF", {0, 79}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[8~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[5;5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[3;2~", {0, 83}},
      // F1-F10.
      {"\x1bOP", {0, 59}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[[A", {0, 59}},
      {"\x1b[1;2P", {0, 59}},
      {"\x1bOQ", {0, 60}},
      {"\x1b[12~", {0, 60}},
      {"\x1b[[B", {0, 60}},
      {"\x1bOR", {0, 61}},
      {"\x1b[13~", {0, 61}},
      {"\x1b[[C", {0, 61}},
      {"\x1bOS", {0, 62}},
      {"\x1b[14~", {0, 62}},
      {"\x1b[[D", {0, 62}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[[E", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[18~", {0, 65}},
      {"\x1b[19~", {0, 66}},
      {"\x1b[20~", {0, 67}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[21;2~", {0, 68}},
      {"\x1b[Z", {0, 15}},  // Shift-Tab
      // Esc followed by another key is two keys.
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b\r", {27, 13}},
      // UTF-8 text becomes code page 437 where the code page has the character.
      {"\xc3\xa9", {0x82}},          // é
      {"\xc3\x87", {0x80}},          // Ç
      {"\xe2\x96\x91", {0xB0}},      // light shade
      {"\xe2\x95\x94", {0xC9}},      // double box corner
      {"\xc3\x9f", {0xE1}},          // sharp s
      {"\xce\xb2", {0xE1}},          // Greek beta, the same character on a PC
      {"\xc2\xa0", {0xFF}},          // no-break space
      {"\xe2\x82\xac", {}},          // the euro sign: not in the code page
      {"\xf0\x9f\x98\x80x", {'x'}},  // an emoji: dropped, the next key kept
      {"\xe9x", {0xE9, 'x'}},        // not UTF-8: an 8-bit terminal's byte as it is
      {"\x81", {0x81}},
      // Unknown sequences are dropped whole, the keys around them kept.
      {"\x1b[99~", {}},
      {"\x1b[?1;2c", {}},
      {"\x1b[200~x", {'x'}},
      {"\x1bOz", {}},
      {"\x1b[Ax\x1b[Bz", {0, 72, 'x', 0, 80, 'z'}},
      {"\x1b"
       "1",
       {}},  // Alt with a digit has no code here
  };
  for (const auto& c : cases) {
    bool complete = false;
    EXPECT_EQ(Decoded(c.bytes, &complete), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
    EXPECT_TRUE(complete) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeyDecoding, AltLettersGiveTheirScanCodes) {
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                       0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                       0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    char upper = letters[i];
    char lower = static_cast<char>(upper - 'A' + 'a');
    if (upper != 'O') {  // ESC O starts a sequence; see below
      EXPECT_EQ(Decoded(std::string("\x1b") + upper), (Keys{0, scans[i]})) << upper;
    }
    EXPECT_EQ(Decoded(std::string("\x1b") + lower), (Keys{0, scans[i]})) << lower;
  }
  // Alt-C (chat) and Alt-H (hang up).
  EXPECT_EQ(Decoded("\x1b"
                    "c"),
            (Keys{0, 0x2E}));
  EXPECT_EQ(Decoded("\x1b"
                    "h"),
            (Keys{0, 0x23}));
}

TEST(TerminalKeyDecoding, UnfinishedSequencesWait) {
  const std::string starts[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xc3", "\xe2\x96"};
  for (const auto& s : starts) {
    bool complete = true;
    EXPECT_EQ(Decoded(s, &complete), Keys{}) << testing::PrintToString(s);
    EXPECT_FALSE(complete) << testing::PrintToString(s);
  }
  // The keys before an unfinished start are given.
  bool complete = true;
  EXPECT_EQ(Decoded("ab\x1b[", &complete), (Keys{'a', 'b'}));
  EXPECT_FALSE(complete);

  // When nothing follows: a lone Esc is Esc, Esc O is Alt-O, a byte of 128 or
  // more is the terminal's own byte; an unfinished escape sequence is dropped.
  std::deque<std::uint8_t> out;
  DecodeUnfinished("\x1b", out);
  DecodeUnfinished("\x1bO", out);
  DecodeUnfinished("\x1b[1;", out);
  DecodeUnfinished("\xc3", out);  // an 8-bit terminal's byte
  EXPECT_EQ(Keys(out.begin(), out.end()), (Keys{27, 0, 0x18, 0xC3}));
}

// A "sequence" longer than any terminal sends is noise: its first 32 bytes
// are dropped and what follows is keys, the same whether it arrives in one
// read or a byte at a time (found by the keyboard's fuzz target).
TEST(TerminalKeyDecoding, AnOverLongSequenceGivesTheSameKeysHoweverTheReadsSplitIt) {
  const std::string noise = "\x1bO1" + std::string(40, '0') + "&&d";
  std::deque<std::uint8_t> whole;
  DecodeUnfinished(noise, whole);

  std::deque<std::uint8_t> split;
  KeyDecoder decoder(platform::kLocalTerminalKeys);
  for (char c : noise) decoder.Feed(std::string_view(&c, 1), 0);
  decoder.Finish();
  TakeCodes(decoder, split);
  EXPECT_EQ(split, whole);
  EXPECT_EQ(Keys(whole.begin(), whole.end()),
            (Keys{'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '&', '&', 'd'}));
}

// A terminal keyboard reading a pipe, as it reads the sysop's terminal.
class PipeKeyboard : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
  platform::SystemClock clock_;
  platform::Console console_{clock_};
};

TEST_F(PipeKeyboard, ReadsKeysAndSequences) {
  TerminalKeyboard kb(fds_[0]);
  EXPECT_FALSE(kb.KeyPressed());  // never blocks
  Send("a\x1b[A\x1b[6~\xc3\xa9\r");
  EXPECT_TRUE(kb.KeyPressed());
  Keys got;
  for (int i = 0; i < 7; ++i) got.push_back(kb.ReadKey());
  EXPECT_EQ(got, (Keys{'a', 0, 72, 0, 81, 0x82, 13}));
  EXPECT_FALSE(kb.KeyPressed());
  EXPECT_EQ(kb.WaitFd(), fds_[0]);
}

TEST_F(PipeKeyboard, LoneEscapeIsTheEscapeKey) {
  TerminalKeyboard kb(fds_[0]);
  Send("\x1b");
  EXPECT_EQ(kb.ReadKey(), 27);
  EXPECT_FALSE(kb.KeyPressed());
  // What comes later is keys of its own.
  Send("[A");
  EXPECT_EQ(kb.ReadKey(), '[');
  EXPECT_EQ(kb.ReadKey(), 'A');
  // Found by the key test as well, not only by a read.
  Send("\x1b");
  EXPECT_TRUE(kb.KeyPressed());
  EXPECT_EQ(kb.ReadKey(), 27);
}

TEST_F(PipeKeyboard, CtrlCIsCtrlBreak) {
  testsupport::ObserveProgramEnd observe(&console_);
  TerminalKeyboard kb(fds_[0]);
  Send("x\x03");
  EXPECT_PROGRAM_END(kb.ReadKey(), 255);
  EXPECT_NE(console_.grid.RowText(1).find("^C"), std::string::npos);
}

TEST_F(PipeKeyboard, AGoneTerminalEndsTheRead) {
  testsupport::ObserveProgramEnd observe(&console_);
  TerminalKeyboard kb(fds_[0]);
  Send("k");
  CloseWriter();
  EXPECT_EQ(kb.ReadKey(), 'k');
  EXPECT_FALSE(kb.KeyPressed());
  EXPECT_EQ(kb.WaitFd(), -1);
  EXPECT_PROGRAM_END(kb.ReadKey(), 255);
}

class ConsoleLine : public testing::Test {
 protected:
  void SetUp() override { console_.UseKeyboard(&keys_); }
  platform::ScriptedKeyboard keys_;
  platform::SystemClock clock_;
  platform::Console console_{clock_};
};

TEST_F(ConsoleLine, EditsAndEchoes) {
  auto& screen = console_.grid;
  screen.Write("Name: ");
  keys_.Type("\bab\bc");
  keys_.Type(testsupport::ExtendedKey(75));  // Left: not taken
  keys_.Type(testsupport::ExtendedKey(13));  // an extended key whose scan code is 13: not Enter
  keys_.Type("\x01\t\x1b\x7f d\r");
  EXPECT_EQ(console_.ReadConsoleLine(20), "ac d");
  EXPECT_EQ(screen.RowText(1).substr(0, 12), "Name: ac d  ");
  EXPECT_EQ(screen.WhereX(), 1);  // Enter ended the console line
  EXPECT_EQ(screen.WhereY(), 2);
  EXPECT_EQ(keys_.Left(), 0u);
}

TEST_F(ConsoleLine, StopsTakingCharactersAtTheCapacity) {
  auto& screen = console_.grid;
  keys_.Type("abcdef\bXY\r");
  EXPECT_EQ(console_.ReadConsoleLine(3), "abX");
  EXPECT_EQ(screen.RowText(1).substr(0, 5), "abX  ");
  keys_.Type("\xff\xe9\r");  // characters of 128 and up are text
  EXPECT_EQ(console_.ReadConsoleLine(10), "\xff\xe9");
  keys_.Type("\r");
  EXPECT_EQ(console_.ReadConsoleLine(0), "");
}

}  // namespace
