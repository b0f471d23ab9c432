// Data files for the editor's tests: topic and vote records built from a few
// values, written into a temporary directory and read back as bytes, and the
// editor started on a terminal in that directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/file_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal.h"
#include "votedata/records.h"

namespace edtest {

// A topic whose choices and vote counts are given; totalVotes is the sum of
// the counts unless `total` says otherwise; choiceCount is the number of
// choices unless `choiceCount` says otherwise.
votedata::TopicRecord Topic(std::string_view title, std::string_view author,
                            std::vector<std::string> choices, std::vector<std::int16_t> votes = {},
                            std::optional<int> total = {}, std::optional<int> choiceCount = {});
votedata::VoteRecord Vote(int topicIndex, int choice, std::string_view name);

std::string Bytes(const std::vector<votedata::TopicRecord>& topics);
std::string Bytes(const std::vector<votedata::VoteRecord>& votes);

// Writes KIVOR1.DAT and KIVOR2.DAT.
void WriteDataFiles(const testsupport::TempDir& dir,
                    const std::vector<votedata::TopicRecord>& topics,
                    const std::vector<votedata::VoteRecord>& votes);

// A fixture with votes on several topics: `topics` topics of three choices,
// each vote file record naming its topic in a pattern that mixes the topics.
struct Fixture {
  std::vector<votedata::TopicRecord> topics;
  std::vector<votedata::VoteRecord> votes;
};
Fixture MixedFixture(int topics, int votes);

// The files as a completed deletion of topic record `k` leaves them.
Fixture AfterDeletion(const Fixture& before, int k);

// kivored run with `args` in `dir` as cron runs it: no terminal, standard
// output and standard error captured, to its end.
struct CommandResult {
  int code = -1;  // the exit code
  std::string out, err;
};
CommandResult RunKivored(const testsupport::TempDir& dir, std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env = {});

// kivored on an 80 x 25 terminal in `dir`.
testsupport::ProcessOptions EditorIn(const testsupport::TempDir& dir);

// Starts kivored and waits for the record screen (see WaitForRecordScreen).
::testing::AssertionResult StartAtRecordScreen(testsupport::Terminal& t,
                                               const testsupport::TempDir& dir);

// Starts kivored in `dir` with call `at` (from 1; 0 for none) of `fault`
// failing and the calls counted in `counts` (file_faults.h), and waits for
// the record screen; false when the editor ended first, as it must, by itself
// (its run-time error report).
bool StartWithFault(testsupport::Terminal& t, const testsupport::TempDir& dir,
                    const testsupport::FileFault& fault, int at, const std::string& counts);

// Waits until the record screen is drawn in full: the option prompt shows with
// the cursor after it (the terminal's last move of a redraw) and, when `n` is
// given, row 4 counts topic `n` of `of`.
::testing::AssertionResult WaitForRecordScreen(testsupport::Terminal& t, int n = 0, int of = 0);
std::string TopicCounter(int n, int of);

inline constexpr std::string_view kPrompt = "Option <[]1234567DXQ> : ";

// The text of a screen row without its trailing blanks.
inline std::string Row(const testsupport::Terminal& t, int row) {
  std::string s = t.screen().RowText(row);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace edtest
