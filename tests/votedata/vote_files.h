// Helpers of the vote data tests: records built byte by byte at their file
// offsets (independent of the record structs), records read back from the
// files, the invariants that tie the two files together, and child processes.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/program.h"
#include "tests/support/temp_dir.h"
#include "votedata/records.h"
#include "votedata/update_journal.h"

namespace votetest {

// Little-endian 16-bit value at `offset` of `bytes`.
inline void Put16(std::string& bytes, std::size_t offset, int value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline int Get16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                   (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

// A counted string at `offset`: the length byte, then the text.
inline void PutCounted(std::string& bytes, std::size_t offset, std::string_view text) {
  bytes[offset] = static_cast<char>(text.size());
  bytes.replace(offset + 1, text.size(), text);
}

// One 1572-byte topic record: choice i at 37 + 71 i, votes[i] at 1526 + 2 i.
// The unused bytes are filled with `filler`, which means nothing to readers.
inline std::string TopicBytes(std::string_view title, std::string_view author,
                              const std::vector<std::string>& choices,
                              const std::vector<int>& votes, int total, char filler = '\0') {
  std::string b(1572, filler);
  PutCounted(b, 0, title);
  PutCounted(b, 71, author);
  for (std::size_t i = 1; i <= choices.size(); ++i) PutCounted(b, 37 + 71 * i, choices[i - 1]);
  for (std::size_t i = 1; i <= 20; ++i)
    Put16(b, 1526 + 2 * i, i <= votes.size() ? votes[i - 1] : 0);
  Put16(b, 1568, total);
  Put16(b, 1570, static_cast<int>(choices.size()));
  return b;
}

// One 39-byte vote record.
inline std::string VoteBytes(int topic, int choice, std::string_view name, char filler = '\0') {
  std::string b(39, filler);
  b[0] = static_cast<char>(topic);
  b[1] = static_cast<char>(choice);
  PutCounted(b, 2, name);
  return b;
}

// A topic as the door adds it.
inline votedata::TopicRecord MakeTopic(std::string_view title, std::string_view author,
                                       const std::vector<std::string>& choices) {
  votedata::TopicRecord t{};
  t.title.Assign(title);
  t.author.Assign(author);
  for (std::size_t i = 0; i < choices.size(); ++i) t.choices[i].Assign(choices[i]);
  t.choiceCount = static_cast<std::int16_t>(choices.size());
  return t;
}

// The whole records of a file's bytes.
template <typename Record>
std::vector<Record> RecordsOf(const std::string& bytes) {
  std::vector<Record> out(bytes.size() / sizeof(Record));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
  return out;
}

// The directory as the data files are opened in it, with its trailing "/".
inline std::string Dir(const testsupport::TempDir& dir) {
  return dir.Path() + "/";
}

inline std::vector<votedata::TopicRecord> TopicsIn(const testsupport::TempDir& dir) {
  return RecordsOf<votedata::TopicRecord>(dir.Read("KIVOR1.DAT"));
}
inline std::vector<votedata::VoteRecord> VotesIn(const testsupport::TempDir& dir) {
  return RecordsOf<votedata::VoteRecord>(dir.Read("KIVOR2.DAT"));
}

// The rules that tie the files together: every count equals its vote records,
// totalVotes their sum, every vote names an existing topic and choice, and a
// caller holds at most one vote per topic.
inline ::testing::AssertionResult InvariantsHold(const std::vector<votedata::TopicRecord>& topics,
                                                 const std::vector<votedata::VoteRecord>& votes) {
  std::map<std::pair<int, int>, int> perChoice;
  std::map<int, int> perTopic;
  std::set<std::pair<int, std::string>> voters;
  for (std::size_t n = 0; n < votes.size(); ++n) {
    const auto& v = votes[n];
    if (v.topicIndex >= topics.size())
      return ::testing::AssertionFailure()
             << "vote " << n << " names missing topic " << +v.topicIndex;
    const auto& t = topics[v.topicIndex];
    if (v.choiceNumber < 1 || v.choiceNumber > t.choiceCount)
      return ::testing::AssertionFailure() << "vote " << n << " names choice " << +v.choiceNumber
                                           << " of a topic with " << t.choiceCount;
    if (!voters.insert({v.topicIndex, v.voterName.Str()}).second)
      return ::testing::AssertionFailure()
             << v.voterName.Str() << " voted twice on topic " << +v.topicIndex;
    ++perChoice[{v.topicIndex, v.choiceNumber}];
    ++perTopic[v.topicIndex];
  }
  for (std::size_t k = 0; k < topics.size(); ++k) {
    const auto& t = topics[k];
    if (t.choiceCount < 0 || t.choiceCount > 20)
      return ::testing::AssertionFailure()
             << "topic " << k << " has " << t.choiceCount << " choices";
    int sum = 0;
    for (int c = 1; c <= 20; ++c) {
      int want = perChoice[{static_cast<int>(k), c}];
      if (t.votes[static_cast<std::size_t>(c - 1)] != want)
        return ::testing::AssertionFailure()
               << "topic " << k << " choice " << c << " counts "
               << t.votes[static_cast<std::size_t>(c - 1)] << ", vote records " << want;
      sum += t.votes[static_cast<std::size_t>(c - 1)];
    }
    if (t.totalVotes != perTopic[static_cast<int>(k)] || t.totalVotes != sum)
      return ::testing::AssertionFailure() << "topic " << k << " totalVotes " << t.totalVotes
                                           << ", vote records " << perTopic[static_cast<int>(k)];
  }
  return ::testing::AssertionSuccess();
}

// Runs `body` in a forked child that ends with its result as exit code (it
// never returns into the test); returns the raw wait status.
inline int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // As a program's main: an end of the program is the child's exit code.
    try {
      _exit(body());
    } catch (const platform::ProgramEnd& end) {
      platform::EndProcess(end.code);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The journal as the machine's next start finds it: its header names an
// earlier boot, so its changes are written again.
inline void AsAfterARestart(const std::string& dir) {
  const std::string path = dir + "/KIVOR.JNL";
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return;
  std::fseek(f, static_cast<long>(offsetof(votedata::UpdateJournalHeader, bootId)), SEEK_SET);
  std::fwrite("an earlier boot", 1, 15, f);
  std::fclose(f);
}

}  // namespace votetest
