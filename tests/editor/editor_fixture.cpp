/*
 * Builds topic and vote records in memory, stores them as kivored's two data files and starts the
 * program on them. A test makes its records, writes them with WriteDataFiles before starting the
 * editor, and afterwards compares the files with Bytes of the records it expects. AfterDeletion
 * works out that expectation by itself, without calling the editor's deletion code. The terminal
 * starters finish in WaitForRecordScreen, so once they succeed a test may type.
 */
#include "tests/editor/editor_fixture.h"

#include <cstring>
#include <utility>

namespace edtest {

using votedata::TopicRecord;
using votedata::VoteRecord;

// Choices and votes beyond the record's arrays are dropped. The total defaults to the sum of the
// stored votes, so {2, 1} gives 3; passing `total` or `choiceCount` makes a record whose counts
// disagree with its contents.
TopicRecord Topic(std::string_view title, std::string_view author, std::vector<std::string> choices,
                  std::vector<std::int16_t> votes, std::optional<int> total,
                  std::optional<int> choiceCount) {
  TopicRecord t{};
  t.title.Assign(title);
  t.author.Assign(author);
  for (std::size_t i = 0; i < choices.size() && i < t.choices.size(); ++i)
    t.choices[i].Assign(choices[i]);
  int sum = 0;
  for (std::size_t i = 0; i < votes.size() && i < t.votes.size(); ++i) {
    t.votes[i] = votes[i];
    sum += votes[i];
  }
  t.totalVotes = static_cast<std::int16_t>(total.value_or(sum));
  t.choiceCount = static_cast<std::int16_t>(choiceCount.value_or(static_cast<int>(choices.size())));
  return t;
}

// The topic counts from 0 and the choice from 1. Both are cut to a byte, so topic 256 would turn
// into 0.
VoteRecord Vote(int topicIndex, int choice, std::string_view name) {
  VoteRecord v{};
  v.topicIndex = static_cast<std::uint8_t>(topicIndex);
  v.choiceNumber = static_cast<std::uint8_t>(choice);
  v.voterName.Assign(name);
  return v;
}

// Copies the structs' raw memory, so the comparison relies on the layout in memory being the
// layout in the file.
std::string Bytes(const std::vector<TopicRecord>& topics) {
  return std::string(reinterpret_cast<const char*>(topics.data()),
                     topics.size() * sizeof(TopicRecord));
}

std::string Bytes(const std::vector<VoteRecord>& votes) {
  return std::string(reinterpret_cast<const char*>(votes.data()),
                     votes.size() * sizeof(VoteRecord));
}

void WriteDataFiles(const testsupport::TempDir& dir, const std::vector<TopicRecord>& topics,
                    const std::vector<VoteRecord>& votes) {
  dir.Write("KIVOR1.DAT", Bytes(topics));
  dir.Write("KIVOR2.DAT", Bytes(votes));
}

Fixture MixedFixture(int topics, int votes) {
  Fixture f;
  for (int t = 0; t < topics; ++t)
    f.topics.push_back(Topic("Question " + std::to_string(t + 1), "Author " + std::to_string(t + 1),
                             {"Yes", "No", "Maybe"}));
  for (int v = 0; v < votes; ++v) {
    // Scatters the votes in a repeatable way: with 5 topics, voter 4 gives (28 + 1) % 5 = topic 4
    // and choice 2. `topics` must not be 0 when there are votes.
    int topic = (v * 7 + v / 3) % topics;
    int choice = 1 + (v % 3);
    f.votes.push_back(Vote(topic, choice, "Voter " + std::to_string(v)));
    auto& t = f.topics[static_cast<std::size_t>(topic)];
    ++t.votes[static_cast<std::size_t>(choice - 1)];
    ++t.totalVotes;
  }
  return f;
}

Fixture AfterDeletion(const Fixture& before, int k) {
  Fixture after;
  for (int t = 0; t < static_cast<int>(before.topics.size()); ++t)
    if (t != k) after.topics.push_back(before.topics[static_cast<std::size_t>(t)]);
  // Takes each vote by value, so renumbering leaves `before` untouched. With k = 2, votes on 1, 2,
  // 3 become 1 and 2, in their old order.
  for (VoteRecord v : before.votes) {
    if (v.topicIndex == k) continue;
    if (v.topicIndex > k) --v.topicIndex;
    after.votes.push_back(v);
  }
  return after;
}

CommandResult RunKivored(const testsupport::TempDir& dir, std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env) {
  testsupport::ProcessOptions o;
  o.program = KIVORED_BINARY;
  o.args = std::move(args);
  o.env = std::move(env);
  o.dir = dir.Path();
  o.caller = testsupport::CallerKind::kNone;
  testsupport::Process p;
  EXPECT_TRUE(p.Start(o)) << p.Error();
  const testsupport::ExitStatus s = p.WaitForExit();
  // Death by a signal fails the test here, so callers can go by the code alone.
  EXPECT_TRUE(s.exited) << s.Describe() << "\n" << p.Stderr();
  return {s.code, p.Stdout(), p.Stderr()};
}

testsupport::ProcessOptions EditorIn(const testsupport::TempDir& dir) {
  testsupport::ProcessOptions o;
  o.program = KIVORED_BINARY;
  o.dir = dir.Path();
  return o;
}

::testing::AssertionResult StartAtRecordScreen(testsupport::Terminal& t,
                                               const testsupport::TempDir& dir) {
  if (!t.Start(EditorIn(dir))) return ::testing::AssertionFailure() << t.Error();
  return WaitForRecordScreen(t);
}

bool StartWithFault(testsupport::Terminal& t, const testsupport::TempDir& dir,
                    const testsupport::FileFault& fault, int at, const std::string& counts) {
  testsupport::ProcessOptions o = EditorIn(dir);
  o.env = testsupport::FaultEnvironment(dir.Path(), fault, at, counts);
  EXPECT_TRUE(t.Start(o)) << t.Error();
  // No record screen is a permitted outcome, as the fault may strike during the start; the editor
  // must then exit rather than crash.
  if (WaitForRecordScreen(t)) return true;
  EXPECT_TRUE(t.WaitForExit().exited) << t.Dump();
  return false;
}

std::string TopicCounter(int n, int of) {
  return "              Topic (" + std::to_string(n) + " of " + std::to_string(of) + ")";
}

::testing::AssertionResult WaitForRecordScreen(testsupport::Terminal& t, int n, int of) {
  const std::string counter = TopicCounter(n, of);
  return t.WaitUntil(
      [&](const testsupport::VtermScreen& s) {
        // The cursor right behind the prompt shows that drawing is done.
        auto prompt = s.Find(kPrompt);
        if (!prompt ||
            s.Cursor() != testsupport::Position{prompt->column + static_cast<int>(kPrompt.size()),
                                                prompt->row})
          return false;
        // After paging, the old screen has the same prompt, so the counter tells them apart; n = 0
        // accepts any topic.
        return n == 0 || s.RowText(4).starts_with(counter + " ");
      },
      n == 0 ? std::string("the record screen")
             : "the record screen of topic " + std::to_string(n));
}

}  // namespace edtest
