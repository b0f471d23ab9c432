/*
 * Converts ballot rules between a fixed 32-byte file record and the TopicRules form, answers
 * permission questions from that form, and does the reads and durable writes of the rules file. A
 * record is found by its topic number alone, so reading one topic needs a single positioned read.
 * RulesOf and RecordOf stand between bytes and decisions: readers get defaults for whatever is
 * absent or unknown, and writers store known values. The write functions take no lock themselves
 * and rely on the caller holding the update lock, since they measure the file first and then write
 * according to that length.
 */
#include "votedata/topic_rules.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "platform/program.h"
#include "votedata/data_files.h"
#include "votedata/update_journal.h"

namespace votedata {

namespace {

// The record number is widened before the multiplication, so the product is worked out in off_t.
// Given a count instead of a number, the result is the length of a file with that many records,
// which is how the truncations use it.
off_t OffsetOf(std::int32_t record) {
  return static_cast<off_t>(record) * static_cast<off_t>(kRulesRecordSize);
}

// The error number is passed in rather than read here, so that a caller can save errno before
// clean-up calls overwrite it.
void LogFailure(const DataFiles& files, std::string_view operation, int err) {
  LogLine(files.log, std::string(kRulesFileName) + " " + std::string(operation) + ": " +
                         platform::FileErrorText(err) + "; the rules were not changed");
}

// Opens KIVOR3.DAT; false when it does not exist. Any other failure ends
// the program with the run-time error report.
bool OpenRules(const DataFiles& files, platform::FileHandle& file, int flags) {
  const std::string path = RulesPath(files);
  if (file.Open(path, flags, *files.fileSystem)) return true;
  // No writer passes O_CREAT, so a missing file arrives here as ENOENT and each caller decides
  // what absence means.
  if (errno == ENOENT) return false;
  platform::FileRunError(platform::DosStatusFromErrno(errno), std::string(kRulesFileName) + " open",
                         path, errno);
}

// The whole file as bytes.
std::string ReadWhole(const DataFiles& files, const platform::FileHandle& file) {
  const off_t size = file.Size();
  if (size < 0)
    platform::FileRunError(platform::DosStatusFromErrno(errno),
                           std::string(kRulesFileName) + " size", RulesPath(files), errno);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const ssize_t got = file.ReadSome(bytes.data(), bytes.size(), 0);
  if (got < 0)
    platform::FileRunError(platform::kStatusDiskRead, std::string(kRulesFileName) + " read",
                           RulesPath(files), errno);
  // The read may return less than the size measured before it; cutting to what arrived keeps
  // filler zeros from passing as stored records.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// What a write of record `topic` into a file of `size` bytes puts there: the
// defaults from the first record missing or torn before it (a short file),
// as they read already, then `record`; `first` is where the run starts.
struct RecordRun {
  std::int32_t first;
  std::vector<TopicRulesRecord> records;
};
RecordRun RunUpTo(off_t size, std::int32_t topic, const TopicRulesRecord& record) {
  // The division drops a torn tail. With 100 bytes there are 3 whole records, so a write for topic
  // 5 starts at record 3 and holds defaults for 3 and 4, then the new record; it begins at byte 96
  // and covers the 4 torn bytes. For topic 1 the run is that one record.
  const auto whole = static_cast<std::int32_t>(size / static_cast<off_t>(kRulesRecordSize));
  RecordRun run{std::min(whole, topic), {}};
  // The added records are value-initialized to zeros, which read as the default rules, so filling
  // a gap changes no topic's rules.
  run.records.resize(static_cast<std::size_t>(topic - run.first + 1));
  run.records.back() = record;
  return run;
}

std::string RecordsAsBytes(const std::vector<TopicRulesRecord>& records) {
  std::string bytes(records.size() * kRulesRecordSize, '\0');
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  return bytes;
}

}  // namespace

TopicRules RulesOf(const TopicRulesRecord& record) {
  TopicRules rules;
  rules.closed = record.closed == 1;
  rules.closesAt = record.closesAt > 0 ? record.closesAt : 0;
  // The range is checked before the cast, so a stored 7 leaves the default in place instead of
  // becoming a value outside the enumeration.
  if (record.resultsShown <= static_cast<std::uint8_t>(ResultsShown::kClosed))
    rules.resultsShown = static_cast<ResultsShown>(record.resultsShown);
  rules.ownChoices = record.ownChoices != 1;
  return rules;
}

TopicRulesRecord RecordOf(const TopicRules& rules) {
  TopicRulesRecord record{};
  record.closed = rules.closed ? 1 : 0;
  record.resultsShown = static_cast<std::uint8_t>(rules.resultsShown);
  record.ownChoices = rules.ownChoices ? 0 : 1;
  // The file has 32 bits for the time: a negative one becomes 0, meaning never, and one too large
  // becomes the highest that fits instead of wrapping to a negative number.
  record.closesAt = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(rules.closesAt, 0, std::numeric_limits<std::int32_t>::max()));
  return record;
}

// Stricter than RulesOf, which reads an odd value as its default and ignores the flags and
// reserved bytes; a record can therefore be readable and still fail here.
bool IsKnownRecord(const TopicRulesRecord& record) {
  return record.closed <= 1 && record.resultsShown <= 2 && record.ownChoices <= 1 &&
         record.flags == 0 && record.closesAt >= 0 &&
         std::all_of(record.reserved.begin(), record.reserved.end(),
                     [](std::uint8_t b) { return b == 0; });
}

bool IsClosed(const TopicRules& rules, std::int64_t nowUtcMinutes) {
  // The closing minute itself counts as closed: with closesAt 1000 the topic is open at 999 and
  // closed at 1000. Zero has to be excluded first, or each topic without a closing time would be
  // closed.
  return rules.closed || (rules.closesAt != 0 && nowUtcMinutes >= rules.closesAt);
}

bool MayShowResults(const TopicRules& rules, std::int64_t nowUtcMinutes, bool hasVoted) {
  switch (rules.resultsShown) {
    case ResultsShown::kAlways:
      return true;
    case ResultsShown::kVoted:
      return hasVoted || IsClosed(rules, nowUtcMinutes);
    case ResultsShown::kClosed:
      return IsClosed(rules, nowUtcMinutes);
  }
  return true;
}

bool MayAddOwnChoice(const TopicRules& rules, std::int64_t nowUtcMinutes) {
  return rules.ownChoices && !IsClosed(rules, nowUtcMinutes);
}

bool MayAddTopics(const BallotSettings& settings, int securityLevel) {
  return securityLevel >= settings.addTopicsLevel;
}

bool MayVote(const BallotSettings& settings, int securityLevel) {
  return securityLevel >= settings.voteLevel;
}

std::string RulesPath(const DataFiles& files) {
  const std::string dir = platform::DirectoryOf(files.topics.Path());
  // The slash is added only to a directory that is not empty; otherwise the name would point to
  // the root directory.
  return platform::ResolveFileName(dir.empty() ? std::string() : dir + "/", kRulesFileName);
}

std::optional<RulesFileContents> ReadRulesFile(const DataFiles& files) {
  platform::FileHandle file;
  // O_NONBLOCK keeps the open from hanging should the name belong to a pipe.
  if (!OpenRules(files, file, O_RDONLY | O_NOCTTY | O_NONBLOCK)) return std::nullopt;
  const std::string bytes = ReadWhole(files, file);
  RulesFileContents contents;
  contents.bytes = static_cast<std::int64_t>(bytes.size());
  // Only whole records are counted, while the byte length keeps the tail: 100 bytes give 3
  // records, and the caller can see the 4 left over.
  contents.records.resize(bytes.size() / kRulesRecordSize);
  if (!contents.records.empty())
    std::memcpy(contents.records.data(), bytes.data(), contents.records.size() * kRulesRecordSize);
  return contents;
}

TopicRules ReadTopicRules(const DataFiles& files, std::int32_t topic) {
  platform::FileHandle file;
  if (topic < 0 || !OpenRules(files, file, O_RDONLY | O_NOCTTY | O_NONBLOCK)) return {};
  TopicRulesRecord record{};
  const ssize_t got = file.ReadSome(&record, sizeof record, OffsetOf(topic));
  if (got < 0)
    platform::FileRunError(platform::kStatusDiskRead, std::string(kRulesFileName) + " read",
                           RulesPath(files), errno);
  // Zero bytes mean the file ends before this topic, fewer than 32 a torn record; neither is
  // decoded, and both give the defaults.
  if (static_cast<std::size_t>(got) < sizeof record) return {};
  return RulesOf(record);
}

std::vector<TopicRules> ReadAllTopicRules(const DataFiles& files, std::int32_t count) {
  std::vector<TopicRules> rules(static_cast<std::size_t>(std::max(count, 0)));
  const auto contents = ReadRulesFile(files);
  if (!contents) return rules;
  // The smaller count bounds the copy: topics past the end of the file keep their defaults, and
  // records past the last topic are left out.
  const std::size_t known = std::min(rules.size(), contents->records.size());
  for (std::size_t i = 0; i < known; ++i) rules[i] = RulesOf(contents->records[i]);
  return rules;
}

bool WriteTopicRules(const DataFiles& files, std::int32_t topic, std::int32_t topicCount,
                     const TopicRules& rules) {
  if (topic < 0) return false;
  const TopicRulesRecord record = RecordOf(rules);
  platform::FileHandle file;
  if (!OpenRules(files, file, O_RDWR)) {
    // The first rules of the board: the whole file at once, or none of it.
    std::vector<TopicRulesRecord> all(static_cast<std::size_t>(std::max(topicCount, topic + 1)));
    // The other records stay zero, the defaults. With 10 topics and topic 3 changed, the new file
    // has 10 records, 320 bytes.
    all[static_cast<std::size_t>(topic)] = record;
    if (!platform::PutFileInPlace(RulesPath(files), RecordsAsBytes(all), /*replace=*/false,
                                  *files.fileSystem)) {
      LogFailure(files, "create", errno);
      return false;
    }
    return true;
  }
  const off_t size = file.Size();
  if (size < 0) {
    LogFailure(files, "size", errno);
    return false;
  }
  // A torn record at the end is overwritten.
  const RecordRun run = RunUpTo(size, topic, record);
  TopicRulesRecord before{};
  // True only when the whole old record lies in the file, so there is something to save and put
  // back. A write that fills a gap or covers a torn tail is undone by cutting the file to its old
  // length instead.
  const bool inPlace = run.first == topic && OffsetOf(topic + 1) <= size;
  if (inPlace && !file.ReadAt(&before, sizeof before, OffsetOf(topic))) {
    LogFailure(files, "read", errno);
    return false;
  }
  // A failed sync counts as a failed write, because the change is reported as made only once it is
  // durable.
  if (!file.WriteAt(run.records.data(), run.records.size() * kRulesRecordSize,
                    OffsetOf(run.first)) ||
      !file.Sync()) {
    // Saved now, since the undo steps below may change errno before the log line is written.
    const int err = errno;
    // Put back what was there, so that the rules are as before.
    if (inPlace)
      file.WriteAt(&before, sizeof before, OffsetOf(topic));
    else
      file.Truncate(size);
    file.Sync();
    LogFailure(files, "write", err);
    return false;
  }
  return true;
}

bool PutRulesOfNewTopic(const DataFiles& files, std::int32_t topic, const TopicRules& rules) {
  platform::FileHandle file;
  if (!OpenRules(files, file, O_RDWR)) {
    // An absent file already reads as defaults for this topic, so default rules need no file.
    if (rules == TopicRules{}) return true;
    return WriteTopicRules(files, topic, topic + 1, rules);
  }
  const TopicRulesRecord record = RecordOf(rules);
  const off_t size = file.Size();
  if (size < 0) {
    LogFailure(files, "size", errno);
    return false;
  }
  // With the file present even default rules are written, because an old record may still stand at
  // this number and would otherwise become the new topic's rules.
  const RecordRun run = RunUpTo(size, topic, record);
  if (!file.WriteAt(run.records.data(), run.records.size() * kRulesRecordSize,
                    OffsetOf(run.first)) ||
      !file.Truncate(OffsetOf(topic + 1)) || !file.Sync()) {
    LogFailure(files, "write", errno);
    return false;
  }
  return true;
}

void CutRules(const DataFiles& files, std::int32_t count) {
  platform::FileHandle file;
  if (!OpenRules(files, file, O_RDWR)) return;
  const off_t size = file.Size();
  // The file is only ever shortened here: truncating a shorter one would lengthen it. A failed
  // size query gives a negative number, which also skips the cut.
  if (size > OffsetOf(count) && file.Truncate(OffsetOf(count))) file.Sync();
}

}  // namespace votedata
