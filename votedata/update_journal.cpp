#include "votedata/update_journal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/program.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"

namespace votedata {

namespace {

constexpr std::array<char, 8> kMark = {'K', 'I', 'V', 'O', 'R', 'U', 'P', 'D'};
constexpr std::array<char, 8> kEndMark = {'K', 'I', 'V', 'O', 'R', 'E', 'N', 'D'};
constexpr std::uint32_t kVersion = 1;

std::uint64_t ChecksumOf(const UpdateJournalRecord& record) {
  Checksum sum;
  sum.Add(&record, offsetof(UpdateJournalRecord, checksum));
  return sum.Value();
}

// The sysop's log: the file, what failed and why.
void LogFailure(platform::Console* log, std::string_view file, std::string_view operation, int err,
                std::string_view outcome) {
  LogLine(log, std::string(file) + " " + std::string(operation) + ": " + std::strerror(err) + "; " +
                   std::string(outcome));
}

[[noreturn]] void Fatal(std::string_view file, std::string_view operation, int err) {
  const int status = err == EROFS
                         ? platform::kStatusWriteProtected
                         : (err == EIO || err == ENOSPC ? platform::kStatusDiskWrite
                                                        : platform::DosStatusFromErrno(err));
  platform::RunError(status, std::string(file) + " " + std::string(operation));
}

bool WriteRecord(const platform::FileHandle& journal, const UpdateJournalRecord& record) {
  return journal.WriteAt(&record, sizeof record, 0);
}

// Clears the mark; `durable` makes that durable too.
bool Clear(const platform::FileHandle& journal, bool durable) {
  const std::array<char, 8> none{};
  if (!journal.WriteAt(none.data(), none.size(), 0)) return false;
  return !durable || journal.Sync();
}

enum class Found { kNone, kTorn, kPending };

// A complete journal record whose record numbers fit the files as they are
// is pending; one that has the mark and is not is torn.
Found ReadPending(const JournalledFiles& files, UpdateJournalRecord* record) {
  const ssize_t n = files.journal.ReadSome(record, sizeof *record, 0);
  if (n < 0) Fatal(kUpdateJournalFileName, "read", errno);
  if (static_cast<std::size_t>(n) < record->mark.size() || record->mark != kMark)
    return Found::kNone;
  if (static_cast<std::size_t>(n) < sizeof *record || record->endMark != kEndMark ||
      record->version != kVersion || ChecksumOf(*record) != record->checksum)
    return Found::kTorn;
  const bool fits = record->topicNumber >= 0 && record->topicNumber <= files.topics.Count() &&
                    record->voteNumber >= -1 && record->voteNumber <= files.votes.Count() &&
                    record->topicBytes >= 0 && record->voteBytes >= 0;
  return fits ? Found::kPending : Found::kTorn;
}

struct Failure {
  const char* file;
  const char* operation;
  int err;
};

// Writes the new records and makes both files durable; the failed step when
// one fails.
bool RollForward(const JournalledFiles& files, const UpdateJournalRecord& record,
                 Failure* failure) {
  const bool vote = record.voteNumber >= 0;
  if (!files.topics.TryPut(record.topicNumber, &record.topicAfter)) {
    *failure = {kTopicFileName, "write", errno};
    return false;
  }
  if (vote && !files.votes.TryPut(record.voteNumber, &record.voteAfter)) {
    *failure = {kVoteFileName, "write", errno};
    return false;
  }
  if (!files.topics.TrySync()) {
    *failure = {kTopicFileName, "flush", errno};
    return false;
  }
  if (vote && !files.votes.TrySync()) {
    *failure = {kVoteFileName, "flush", errno};
    return false;
  }
  return true;
}

// Puts the old records back (cutting an append off again), makes that durable
// and clears the journal durably. Nothing here needs room on the disk; a
// failure ends the program, and the journal then still holds the change.
void RollBack(const JournalledFiles& files, const UpdateJournalRecord& record) {
  auto restore = [](const RecordFile& file, const char* name, std::int32_t number, off_t bytes,
                    const void* before) {
    const off_t at = static_cast<off_t>(number) * static_cast<off_t>(file.RecordSize());
    const bool appended = at + static_cast<off_t>(file.RecordSize()) > bytes;
    if (appended ? !file.TryTruncateBytes(bytes) : !file.TryPut(number, before))
      Fatal(name, appended ? "truncate" : "write", errno);
    if (!file.TrySync()) Fatal(name, "flush", errno);
  };
  restore(files.topics, kTopicFileName, record.topicNumber, record.topicBytes, &record.topicBefore);
  if (record.voteNumber >= 0)
    restore(files.votes, kVoteFileName, record.voteNumber, record.voteBytes, &record.voteBefore);
  if (!Clear(files.journal, true)) Fatal(kUpdateJournalFileName, "write", errno);
}

}  // namespace

void LogLine(platform::Console* log, std::string_view line) {
  if (log != nullptr)
    log->CopyLineToLocalLog(line);
  else
    platform::WriteLocalMessageWithoutConsole(std::string(line) + "\n");
}

bool MakeJournalledChange(const JournalledFiles& files, const RecordChange& change) {
  UpdateJournalRecord record{};
  record.mark = kMark;
  record.endMark = kEndMark;
  record.version = kVersion;
  record.topicNumber = change.topicNumber;
  record.voteNumber = change.voteNumber;
  record.topicBytes = files.topics.Bytes();
  record.voteBytes = files.votes.Bytes();
  if (record.topicBytes < 0 || record.voteBytes < 0)
    Fatal(record.topicBytes < 0 ? kTopicFileName : kVoteFileName, "size", errno);
  if (change.topicNumber < files.topics.Count())
    files.topics.Read(change.topicNumber, &record.topicBefore);
  if (change.voteNumber >= 0 && change.voteNumber < files.votes.Count())
    files.votes.Read(change.voteNumber, &record.voteBefore);
  record.topicAfter = change.topic;
  record.voteAfter = change.vote;
  record.checksum = ChecksumOf(record);

  if (!WriteRecord(files.journal, record) || !files.journal.Sync()) {
    const int err = errno;
    // The data files are untouched; a journal record that got there (its
    // flush failed) must not be finished by the next holder of the lock.
    if (!Clear(files.journal, true)) Fatal(kUpdateJournalFileName, "write", errno);
    LogFailure(files.log, kUpdateJournalFileName, "write", err, "nothing was changed");
    return false;
  }
  Failure failure{};
  if (!RollForward(files, record, &failure)) {
    RollBack(files, record);
    LogFailure(files.log, failure.file, failure.operation, failure.err, "the change was undone");
    return false;
  }
  // Not made durable: the next change puts its own record durably over it.
  Clear(files.journal, false);
  return true;
}

bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record) {
  return ReadPending(files, record) == Found::kPending;
}

bool RecoverInterruptedUpdate(const JournalledFiles& files) {
  UpdateJournalRecord record;
  switch (ReadPending(files, &record)) {
    case Found::kNone:
      return false;
    case Found::kTorn:
      // Its program stopped while writing it: the data files were not
      // touched. Cleared, so that a mark always means a pending change.
      if (!Clear(files.journal, false)) Fatal(kUpdateJournalFileName, "write", errno);
      return false;
    case Found::kPending:
      break;
  }
  Failure failure{};
  if (RollForward(files, record, &failure)) {
    if (!Clear(files.journal, true)) Fatal(kUpdateJournalFileName, "write", errno);
    LogLine(files.log, std::string(kUpdateJournalFileName) +
                           ": an interrupted change of the data files was finished");
  } else {
    RollBack(files, record);
    LogFailure(files.log, failure.file, failure.operation, failure.err,
               "an interrupted change of the data files was undone");
  }
  return true;
}

}  // namespace votedata
