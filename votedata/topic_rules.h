// The ballot rules of each topic, kept in KIVOR3.DAT beside the record files:
// one TopicRulesRecord per topic record, in the same order (record n holds the
// rules of topic record n), no header, little-endian integers. The record
// files keep their format; a board without KIVOR3.DAT has every topic open
// with its results always shown.
//
// Readers take a record that is missing (the file absent or shorter than the
// topic file) as the default rules, and a value they do not know as its
// default too; records past the last topic are ignored. `/CHECK` reports
// each of these and `/REPAIR` brings the file to one known record per topic.
//
// Writers, always under the update lock (data_files.h):
//  - a rules change of one topic writes its one record in place and makes it
//    durable. A record is 32 bytes at a multiple of 32, so it never spans a
//    sector: a crash leaves it old or new;
//  - the first change on a board without the file writes the whole file under
//    a temporary name, makes it durable and links it into place, then makes
//    the directory durable (platform::PutFileInPlace): absent or whole;
//  - a new topic first puts its rules record at its record number (cutting
//    off what lay past it), then appends the topic record: a topic never
//    exists without its rules, and a new topic that did not happen leaves at
//    most a record past the last topic, which readers ignore and the next new
//    topic overwrites;
//  - a deletion or a repair rewrites the file inside its journal (deletion.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace votedata {

struct DataFiles;

inline constexpr const char* kRulesFileName = "KIVOR3.DAT";

// Who sees a topic's results.
enum class ResultsShown : std::uint8_t {
  kAlways = 0,  // everyone, at any time
  kVoted = 1,   // a caller who has voted on the topic, and everyone once it is closed
  kClosed = 2,  // everyone, once the topic is closed
};

// The file form. Every field's zero is its default, so an all-zero record is
// the rules of a topic nobody has set rules for.
struct TopicRulesRecord {
  std::uint8_t closed;        // 1: closed by the sysop; 0 open (unless past closesAt)
  std::uint8_t resultsShown;  // ResultsShown
  std::uint8_t ownChoices;    // 0: callers may add their own choice; 1: they may not
  std::uint8_t flags;         // 0 (kept for later rules, a shared topic say)
  std::int32_t closesAt;      // UTC minutes since 1970-01-01 00:00 at which it closes; 0: never
  std::array<std::uint8_t, 24> reserved;  // 0
};
inline constexpr std::size_t kRulesRecordSize = 32;
static_assert(sizeof(TopicRulesRecord) == kRulesRecordSize);
static_assert(offsetof(TopicRulesRecord, closesAt) == 4);
static_assert(512 % kRulesRecordSize == 0, "a record never spans a sector");

// The rules as the programs use them.
struct TopicRules {
  bool closed = false;
  std::int64_t closesAt = 0;  // UTC minutes; 0: never
  ResultsShown resultsShown = ResultsShown::kAlways;
  bool ownChoices = true;

  bool operator==(const TopicRules&) const = default;
};

// The rules a record holds, read as every reader reads it: a value outside
// the known ones as that field's default.
TopicRules RulesOf(const TopicRulesRecord& record);
TopicRulesRecord RecordOf(const TopicRules& rules);
// True when every field of `record` holds a known value (and the reserved
// bytes are 0): what /CHECK asks of each record.
bool IsKnownRecord(const TopicRulesRecord& record);

// The rules themselves, given the time as UTC minutes.
//
// A topic is closed when the sysop closed it or its closing time has come.
bool IsClosed(const TopicRules& rules, std::int64_t nowUtcMinutes);
// Whether a caller sees the topic's counts: `hasVoted` on that topic.
bool MayShowResults(const TopicRules& rules, std::int64_t nowUtcMinutes, bool hasVoted);
// Whether a caller may add an own choice (the topic must be open to vote at all).
bool MayAddOwnChoice(const TopicRules& rules, std::int64_t nowUtcMinutes);

// The board-wide rules of the door's settings.
struct BallotSettings {
  int addTopicsLevel = 0;    // the lowest security level that may add topics
  int voteLevel = 0;         // the lowest security level that may vote
  TopicRules newTopicRules;  // what a topic a caller adds starts with
};
bool MayAddTopics(const BallotSettings& settings, int securityLevel);
bool MayVote(const BallotSettings& settings, int securityLevel);

// Access to KIVOR3.DAT beside the open topic file of `files`, through its
// FileSystem. A file that exists but cannot be read ends the program with the
// run-time error report.
//
// The rules of topic record `topic`.
TopicRules ReadTopicRules(const DataFiles& files, std::int32_t topic);
// The rules of topic records 0 to `count` - 1.
std::vector<TopicRules> ReadAllTopicRules(const DataFiles& files, std::int32_t count);

// What the file holds: nullopt when there is none; else its length in bytes
// and its whole records, as stored.
struct RulesFileContents {
  std::int64_t bytes = 0;
  std::vector<TopicRulesRecord> records;
};
std::optional<RulesFileContents> ReadRulesFile(const DataFiles& files);

// Writes the rules of topic record `topic` (of `topicCount`) as above; the
// caller holds the update lock. False, with the log told the file and the
// reason, when a step failed: the rules are then as before.
bool WriteTopicRules(const DataFiles& files, std::int32_t topic, std::int32_t topicCount,
                     const TopicRules& rules);

// For a new topic at record `topic`: puts its rules there and cuts the file
// there, creating the file only when `rules` are not the defaults. The caller
// holds the update lock. False as above.
bool PutRulesOfNewTopic(const DataFiles& files, std::int32_t topic, const TopicRules& rules);
// Cuts the file back to `count` records (a new topic that was not stored).
void CutRules(const DataFiles& files, std::int32_t count);

// The path of KIVOR3.DAT beside the topic file.
std::string RulesPath(const DataFiles& files);

}  // namespace votedata
