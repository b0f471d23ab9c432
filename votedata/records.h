// The two record formats of the vote data files. Their memory form is their
// file form: KIVOR1.DAT is an array of TopicRecord, KIVOR2.DAT an array of
// VoteRecord, no header, little-endian integers.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "text/text.h"

namespace votedata {

static_assert(std::endian::native == std::endian::little,
              "the records' memory form is their little-endian file form");

inline constexpr int kMaxChoices = 20;
inline constexpr int kMaxVotableTopics = 256;  // a vote names its topic in 8 bits

struct TopicRecord {
  text::CountedString<70> title;
  text::CountedString<36> author;
  std::array<text::CountedString<70>, kMaxChoices> choices;  // choice i is choices[i - 1]
  std::array<std::int16_t, kMaxChoices> votes;               // votes of choice i: votes[i - 1]
  std::int16_t totalVotes;
  std::int16_t choiceCount;
};

struct VoteRecord {
  std::uint8_t topicIndex;    // record number of the topic, from 0
  std::uint8_t choiceNumber;  // from 1
  text::CountedString<36> voterName;
};

inline constexpr std::size_t kTopicRecordSize = 1572;
inline constexpr std::size_t kVoteRecordSize = 39;

// Vote records per block where a whole vote file is read: just under 256 KiB.
inline constexpr std::int32_t kVoteBlockRecords = 6721;

static_assert(sizeof(TopicRecord) == kTopicRecordSize);
static_assert(offsetof(TopicRecord, title) == 0);
static_assert(offsetof(TopicRecord, author) == 71);
static_assert(offsetof(TopicRecord, choices) == 108);
static_assert(offsetof(TopicRecord, votes) == 1528);
static_assert(offsetof(TopicRecord, totalVotes) == 1568);
static_assert(offsetof(TopicRecord, choiceCount) == 1570);
// Choice i (1..20) starts at 37 + 71 i, votes[i] at 1526 + 2 i.
static_assert(offsetof(TopicRecord, choices) + sizeof(text::CountedString<70>) * 1 == 37 + 71 * 2);
static_assert(offsetof(TopicRecord, choices) + sizeof(text::CountedString<70>) * 19 ==
              37 + 71 * 20);
static_assert(offsetof(TopicRecord, votes) + sizeof(std::int16_t) * 19 == 1526 + 2 * 20);
static_assert(sizeof(VoteRecord) == kVoteRecordSize);
static_assert(offsetof(VoteRecord, topicIndex) == 0);
static_assert(offsetof(VoteRecord, choiceNumber) == 1);
static_assert(offsetof(VoteRecord, voterName) == 2);

// The choices of `topic` that can be listed: 1 to choiceCount, where a count
// outside 0..20 (only a damaged record has one) reads as the nearest valid
// one, so that no slot outside the record is touched.
constexpr int UsableChoices(const TopicRecord& topic) {
  return std::clamp<int>(topic.choiceCount, 0, kMaxChoices);
}

// The percentage of the topic's votes that choice `choice` (1 to 20) holds, as
// callers are shown it: whole numbers, the fraction dropped, 0 when the topic
// has no votes. A damaged record's counts can give one outside 0-100.
constexpr std::int64_t ChoicePercent(const TopicRecord& topic, int choice) {
  if (topic.totalVotes == 0) return 0;
  return std::int64_t{topic.votes[static_cast<std::size_t>(choice - 1)]} * 100 / topic.totalVotes;
}

// The stored form of a caller's name: cut to 36 characters.
std::string_view StoredName(std::string_view userName);

}  // namespace votedata
