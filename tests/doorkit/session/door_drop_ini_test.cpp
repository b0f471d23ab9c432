// DOORDROP.INI as hosts may write it, and the probe's answers as terminals
// give them.
#include "doorkit/session/door_drop_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/session/caller_terminal.h"

namespace kit {
namespace {

// Feeds whole INI texts to ParseDoorDropIni and terminal replies, byte by byte, to ProbeAnswers,
// then compares what each decoded. The parser hands back the values it could read and puts its
// complaints in the vector passed to it, so the tests look at both. ProbeAnswers gathers state
// over its Feed calls and is asked for its verdict after the last byte.
TEST(DoorDropIni, ReadsItsKeysInAnyCaseAndPassesOverTheRest) {
  std::vector<std::string> problems;
  const DoorDropValues v = ParseDoorDropIni(
      "; written by the host\r\n[DOORDROP]\r\ncomm_charset = UTF-8\r\nTERM_COLS=100\r\n"
      "TERM_ROWS = 40\r\nTIME_LEFT = 3601\r\nIDLE_LIMIT=300\r\nUSER_NAME = Ann\r\n",
      problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(v.charset, text::CallerCharset::kUtf8);
  EXPECT_EQ(v.columns, 100);
  EXPECT_EQ(v.rows, 40);
  EXPECT_EQ(v.timeLeftSeconds, 3601);
  EXPECT_EQ(v.idleLimitSeconds, 300);
}

TEST(DoorDropIni, EachMalformedLineIsNamedAndLeftOut) {
  struct Case {
    const char* line;
    const char* problem;
  };
  // The problem quotes the line less its control bytes: the ESC after "IDLE_LIMIT = 1" is gone and
  // "1[2J" is left. Eleven digits are refused just like a word, not cut down to some largest
  // value.
  const Case cases[] = {
      {"TERM_ROWS 40", "DOORDROP.INI line 1 has no \"=\": \"TERM_ROWS 40\""},
      {"TERM_ROWS = forty",
       "DOORDROP.INI line 1 has no number for TERM_ROWS: \"TERM_ROWS = forty\""},
      {"TIME_LEFT = -5", "DOORDROP.INI line 1 has no number for TIME_LEFT: \"TIME_LEFT = -5\""},
      {"TIME_LEFT = 99999999999",
       "DOORDROP.INI line 1 has no number for TIME_LEFT: \"TIME_LEFT = 99999999999\""},
      {"COMM_CHARSET = EBCDIC",
       "DOORDROP.INI line 1 names a charset the door does not know (UTF-8, CP437 or US-ASCII): "
       "\"COMM_CHARSET = EBCDIC\""},
      {"IDLE_LIMIT = 1\x1b[2J",
       "DOORDROP.INI line 1 has no number for IDLE_LIMIT: \"IDLE_LIMIT = 1[2J\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    const DoorDropValues v = ParseDoorDropIni(c.line, problems);
    // An ASSERT, because problems[0] below must not be read from an empty vector.
    ASSERT_EQ(problems.size(), 1u) << c.line;
    EXPECT_EQ(problems[0], c.problem);
    EXPECT_FALSE(v.rows || v.timeLeftSeconds || v.charset || v.idleLimitSeconds);
  }
  // The repeated key is matched in any case: the message names it in capitals but quotes the line
  // as written.
  std::vector<std::string> problems;
  const DoorDropValues v = ParseDoorDropIni("TERM_ROWS=30\nterm_rows=50\n", problems);
  EXPECT_EQ(v.rows, 30);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(
      problems[0],
      "DOORDROP.INI line 2 gives TERM_ROWS a second time (the first counts): \"term_rows=50\"");
}

TEST(ProbeAnswers, TellsUtf8FromCodePage437AndReadsTheSize) {
  struct Case {
    std::string answers;
    std::optional<bool> utf8;
    int rows, columns;
  };
  // The first two reports decide the charset by their columns: 1 and 1 mean UTF-8, 1 and 4 do not.
  // The third gives the size, which stays 0 by 0 without it.
  const Case cases[] = {
      {"\x1b[1;1R\x1b[1;1R\x1b[40;100R", true, 40, 100},
      {"\x1b[1;1R\x1b[1;4R\x1b[24;80R", false, 24, 80},
      {"x\x1b[5;1Rq\x1b\x1b[5;1R", true, 0, 0},  // a key before, a stray ESC between
      {"\x1b[1;1R", std::nullopt, 0, 0},         // one answer: unknown
      {"\x1b[1;1x\x1b[;R", std::nullopt, 0, 0},  // no report at all
  };
  for (const Case& c : cases) {
    ProbeAnswers a;
    for (char b : c.answers) a.Feed(static_cast<unsigned char>(b));
    EXPECT_EQ(a.Utf8(), c.utf8) << c.answers;
    EXPECT_EQ(a.Rows(), c.rows);
    EXPECT_EQ(a.Columns(), c.columns);
  }
}

}  // namespace
}  // namespace kit
