// The data files at their largest, for the benchmarks: 256 topics of 20
// choices and 1,000,000 vote records in which every caller votes on every
// topic (vote i is caller i / 256 on topic i % 256), every count matching its
// vote records.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "votedata/data_files.h"

namespace bench {

inline constexpr int kTopics = 256;
inline constexpr int kVotes = 1'000'000;

// The directory a benchmark works in, ending in "/": the one given as the
// first argument, or a new temporary one. Empty when none could be made.
inline std::string BenchmarkDirectory(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::string dir = args.front();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "kivor-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return {};
  }
  return tmpl + "/";
}

// `count` topics of the Sysop titled "`title` 1", "`title` 2" and on, each
// with `choices` choices "Choice 1", "Choice 2" and on, and no votes.
inline std::vector<votedata::TopicRecord> BenchmarkTopics(int count, int choices,
                                                          const std::string& title) {
  std::vector<votedata::TopicRecord> topics(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    votedata::TopicRecord& t = topics[static_cast<std::size_t>(k)];
    t = {};
    t.title.Assign(title + " " + std::to_string(k + 1));
    t.author.Assign("Sysop");
    for (int c = 0; c < choices; ++c)
      t.choices[static_cast<std::size_t>(c)].Assign("Choice " + std::to_string(c + 1));
    t.choiceCount = static_cast<std::int16_t>(choices);
  }
  return topics;
}

// Writes KIVOR1.DAT and KIVOR2.DAT into `dir` (ending in "/") with `votes`
// vote records. Names read "Caller number 1234"; a `nameLength` above their
// length pads every name to it.
inline void WriteBenchmarkFiles(const std::string& dir, std::size_t nameLength = 0,
                                int votes = kVotes) {
  using namespace votedata;
  std::vector<TopicRecord> topics = BenchmarkTopics(kTopics, kMaxChoices, "Benchmark topic");
  RecordFile voteFile(kVoteRecordSize, kVoteFileName);
  voteFile.Open(dir + kVoteFileName, true);
  voteFile.Truncate(0);
  std::vector<VoteRecord> block;
  block.reserve(16384);
  for (int i = 0; i < votes; ++i) {
    VoteRecord v{};
    v.topicIndex = static_cast<std::uint8_t>(i % kTopics);
    v.choiceNumber = static_cast<std::uint8_t>(1 + (i / kTopics) % kMaxChoices);
    std::string name = "Caller number " + std::to_string(i / kTopics);
    if (nameLength > name.size()) name.resize(nameLength, '.');
    v.voterName.Assign(name);
    TopicRecord& t = topics[v.topicIndex];
    ++t.votes[v.choiceNumber - 1u];
    ++t.totalVotes;
    block.push_back(v);
    if (block.size() == block.capacity() || i == votes - 1) {
      voteFile.WriteBlock(i + 1 - static_cast<int>(block.size()),
                          static_cast<std::int32_t>(block.size()), block.data());
      block.clear();
    }
  }
  RecordFile topicFile(kTopicRecordSize, kTopicFileName);
  topicFile.Open(dir + kTopicFileName, true);
  topicFile.Truncate(0);
  topicFile.WriteBlock(0, kTopics, topics.data());
}

// ANSI art as drawing programs save it: colour changes of several
// parameters, cursor moves, block and line characters, text and line ends.
inline std::string AnsiArt(std::size_t size) {
  std::mt19937 rng(1994);
  std::string art;
  art.reserve(size + 64);
  int column = 0;
  while (art.size() < size) {
    switch (rng() % 8) {
      case 0:
        art += "\x1b[0;1;" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) +
               "m";
        break;
      case 1:
        art += "\x1b[" + std::to_string(30 + rng() % 8) + "m";
        break;
      case 2:
        art += "\x1b[" + std::to_string(1 + rng() % 5) + "C";
        break;
      default: {
        int run = 4 + static_cast<int>(rng() % 12);
        for (int i = 0; i < run; ++i) {
          static const char kChars[] = "\xDB\xDC\xDF\xB0\xB1\xB2 abcdefgh";
          art += kChars[rng() % (sizeof kChars - 1)];
          if (++column == 79) {
            art += "\r\n";
            column = 0;
          }
        }
        break;
      }
    }
  }
  art.resize(size);
  return art;
}

}  // namespace bench
