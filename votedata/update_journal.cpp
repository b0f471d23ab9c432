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
constexpr std::array<char, 8> kDoneMark = {'K', 'I', 'V', 'O', 'R', 'D', 'O', 'N'};
constexpr std::array<char, 8> kEndMark = {'K', 'I', 'V', 'O', 'R', 'E', 'N', 'D'};
constexpr std::array<char, 8> kHeaderMark = {'K', 'I', 'V', 'O', 'R', 'J', 'N', 'L'};
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kSingleRecordVersion = 1;
constexpr off_t kRecordBytes = static_cast<off_t>(sizeof(UpdateJournalRecord));

off_t SlotOffset(std::int64_t slot) {
  return static_cast<off_t>(slot) * kRecordBytes;
}

// The checksum covers the record as it was written, with the mark it had then.
std::uint64_t ChecksumOf(const UpdateJournalRecord& record) {
  UpdateJournalRecord written = record;
  written.mark = kMark;
  Checksum sum;
  sum.Add(&written, offsetof(UpdateJournalRecord, checksum));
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

// A whole record that was written completely: its marks, version and
// checksum agree. Records of version 2 follow the header; the one record of
// version 1 stands first.
bool Whole(const UpdateJournalRecord& r, std::int64_t slot) {
  return (r.mark == kMark || r.mark == kDoneMark) && r.endMark == kEndMark &&
         (slot == 0 ? r.version == kSingleRecordVersion : r.version == kVersion) &&
         ChecksumOf(r) == r.checksum;
}

// Record `slot`, when it is whole; -1 on a read error (errno set), 0 when it
// is not there or not whole, 1 when it is.
int ReadSlot(const platform::FileHandle& journal, std::int64_t slot, UpdateJournalRecord* record) {
  const ssize_t n = journal.ReadSome(record, sizeof *record, SlotOffset(slot));
  if (n < 0) return -1;
  return static_cast<std::size_t>(n) == sizeof *record && Whole(*record, slot) ? 1 : 0;
}

std::uint64_t ChecksumOf(const UpdateJournalHeader& header) {
  Checksum sum;
  sum.Add(&header, offsetof(UpdateJournalHeader, checksum));
  return sum.Value();
}

UpdateJournalHeader HeaderFor(const std::string& bootId) {
  UpdateJournalHeader h{};
  h.mark = kHeaderMark;
  h.version = kVersion;
  bootId.copy(h.bootId.data(), h.bootId.size());
  h.endMark = kEndMark;
  h.checksum = ChecksumOf(h);
  return h;
}

// The header, when it is whole.
bool ReadHeader(const platform::FileHandle& journal, UpdateJournalHeader* header) {
  const ssize_t n = journal.ReadSome(header, sizeof *header, 0);
  if (n < 0) Fatal(kUpdateJournalFileName, "read", errno);
  return static_cast<std::size_t>(n) == sizeof *header && header->mark == kHeaderMark &&
         header->version == kVersion && header->endMark == kEndMark &&
         ChecksumOf(*header) == header->checksum;
}

// The journal's last whole record and where it is. Records are written one
// after the other, each only after the one before it is done, so only the
// very last may be torn: the last whole record is the last slot or the one
// before it. A record of the single-record journal (version 1) is only ever
// the first.
struct Last {
  std::int64_t slot = -1;  // -1: none
  UpdateJournalRecord record;
};

Last FindLast(const platform::FileHandle& journal) {
  Last last;
  const off_t bytes = journal.Size();
  if (bytes < 0) Fatal(kUpdateJournalFileName, "size", errno);
  const std::int64_t slots = bytes / kRecordBytes;
  for (std::int64_t s = slots - 1; s >= 0 && s >= slots - 2; --s) {
    const int got = ReadSlot(journal, s, &last.record);
    if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
    if (got == 1) {
      last.slot = s;
      return last;
    }
  }
  last.slot = -1;
  return last;
}

// Whether a record's numbers fit the files as they are (a record that does
// not counts as torn).
bool Fits(const JournalledFiles& files, const UpdateJournalRecord& r) {
  return r.topicNumber >= 0 && r.topicNumber <= files.topics.StoredCount() && r.voteNumber >= -1 &&
         r.voteNumber <= files.votes.StoredCount() && r.topicBytes >= 0 && r.voteBytes >= 0;
}

struct Failure {
  const char* file;
  const char* operation;
  int err;
};

// Writes the new records, not synced; the failed step when one fails.
bool RollForward(const JournalledFiles& files, const UpdateJournalRecord& record,
                 Failure* failure) {
  if (!files.topics.TryPut(record.topicNumber, &record.topicAfter)) {
    *failure = {kTopicFileName, "write", errno};
    return false;
  }
  if (record.voteNumber >= 0 && !files.votes.TryPut(record.voteNumber, &record.voteAfter)) {
    *failure = {kVoteFileName, "write", errno};
    return false;
  }
  return true;
}

// Cuts the journal back to `slot` records and makes that durable: a change
// that did not happen. Nothing here needs room on the disk.
bool CutJournal(const JournalledFiles& files, std::int64_t slot) {
  return files.journal.Truncate(SlotOffset(slot)) && files.journal.Sync();
}

// Puts the old records back (cutting an append off again), makes that durable
// and cuts the record at `slot` off the journal durably. A failure ends the
// program, and the journal then still holds the change.
void RollBack(const JournalledFiles& files, const UpdateJournalRecord& record, std::int64_t slot) {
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
  if (!CutJournal(files, slot)) Fatal(kUpdateJournalFileName, "truncate", errno);
}

// The change is done: its mark says so (not synced: a record left marked
// is only written again).
void MarkDone(const JournalledFiles& files, std::int64_t slot) {
  files.journal.WriteAt(kDoneMark.data(), kDoneMark.size(), SlotOffset(slot));
}

// Both data files made durable and the journal cut back to its header;
// false (nothing cut) when a sync fails.
bool Checkpoint(const JournalledFiles& files, Failure* failure, off_t keep = kRecordBytes) {
  if (!files.topics.TrySync()) {
    *failure = {kTopicFileName, "flush", errno};
    return false;
  }
  if (!files.votes.TrySync()) {
    *failure = {kVoteFileName, "flush", errno};
    return false;
  }
  if (!files.journal.Truncate(keep)) {
    *failure = {kUpdateJournalFileName, "truncate", errno};
    return false;
  }
  return true;
}

// Finishes the record at `slot`, not yet done: its new records written again
// and marked done, or undone when a write fails. True when it was finished.
bool Finish(const JournalledFiles& files, const UpdateJournalRecord& record, std::int64_t slot) {
  Failure failure{};
  if (RollForward(files, record, &failure)) {
    MarkDone(files, slot);
    return true;
  }
  RollBack(files, record, slot);
  LogFailure(files.log, failure.file, failure.operation, failure.err,
             "an interrupted change of the data files was undone");
  return false;
}

}  // namespace

void LogLine(platform::Console* log, std::string_view line) {
  if (log != nullptr)
    log->CopyLineToLocalLog(line);
  else
    platform::WriteLocalMessageWithoutConsole(std::string(line) + "\n");
}

bool MakeJournalledChange(const JournalledFiles& files, const RecordChange& change) {
  // The holder of the lock has brought the journal up to date: a header,
  // then records that are all done (or none).
  const Last last = FindLast(files.journal);
  const bool first = last.slot < 1;
  const std::int64_t slot = first ? 1 : last.slot + 1;
  UpdateJournalRecord record{};
  record.mark = kMark;
  record.endMark = kEndMark;
  record.version = kVersion;
  record.sequence = first ? 1 : last.record.sequence + 1;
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

  bool written;
  if (first) {
    // A journal without records gets its header (this boot's) with the first.
    struct {
      UpdateJournalHeader header;
      UpdateJournalRecord record;
    } both{HeaderFor(platform::BootId()), record};
    static_assert(sizeof both == 2 * sizeof record);
    written = files.journal.WriteAt(&both, sizeof both, 0);
  } else {
    written = files.journal.WriteAt(&record, sizeof record, SlotOffset(slot));
  }
  if (!written || !files.journal.Sync()) {
    const int err = errno;
    // The data files are untouched. A record cut short is no change; one
    // that got there whole (its sync failed) must not be finished by the
    // next holder of the lock, so it goes, durably. Cutting needs no room
    // on the disk, so a full disk ends here with the message, not the
    // program.
    if (!files.journal.Truncate(SlotOffset(first ? 0 : slot)) ||
        (!files.journal.Sync() && written))
      Fatal(kUpdateJournalFileName, "truncate", errno);
    LogFailure(files.log, kUpdateJournalFileName, "write", err, "nothing was changed");
    return false;
  }
  Failure failure{};
  if (!RollForward(files, record, &failure)) {
    RollBack(files, record, slot);
    LogFailure(files.log, failure.file, failure.operation, failure.err, "the change was undone");
    return false;
  }
  MarkDone(files, slot);
  if (slot + 1 >= kCheckpointRecords && !Checkpoint(files, &failure))
    LogFailure(files.log, failure.file, failure.operation, failure.err,
               "the change is stored, and the journal keeps it until the data files can be made "
               "durable");
  return true;
}

bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record) {
  const Last last = FindLast(files.journal);
  if (last.slot < 0 || last.record.mark != kMark || !Fits(files, last.record)) return false;
  *record = last.record;
  return true;
}

bool RecoverInterruptedUpdate(const JournalledFiles& files) {
  UpdateJournalRecord record;
  if (!FindInterruptedUpdate(files, &record)) return false;
  const std::int64_t slot = FindLast(files.journal).slot;
  if (Finish(files, record, slot))
    LogLine(files.log, std::string(kUpdateJournalFileName) +
                           ": an interrupted change of the data files was finished");
  return true;
}

namespace {

// Writes the new records of every record in the journal again, in order,
// cuts off what follows the last whole one and names this boot in the header.
void ReplayJournal(const JournalledFiles& files) {
  const off_t bytes = files.journal.Size();
  if (bytes < 0) Fatal(kUpdateJournalFileName, "size", errno);
  const std::int64_t slots = bytes / kRecordBytes;
  std::int64_t end = 1;  // the records 1 .. end - 1 follow one another
  UpdateJournalRecord record;
  std::uint32_t previous = 0;
  for (std::int64_t s = 1; s < slots; ++s) {
    const int got = ReadSlot(files.journal, s, &record);
    if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
    if (got == 0 || !Fits(files, record)) break;
    if (s > 1 && record.sequence != previous + 1) break;
    previous = record.sequence;
    end = s + 1;
    if (record.mark == kMark) {
      // The change its program did not finish (only the last can be one).
      if (Finish(files, record, s))
        LogLine(files.log, std::string(kUpdateJournalFileName) +
                               ": an interrupted change of the data files was finished");
      else
        end = s;  // undone and cut off
      break;
    }
    Failure failure{};
    if (!RollForward(files, record, &failure)) Fatal(failure.file, failure.operation, failure.err);
  }
  // What follows the last record was never made durable as a change.
  if (bytes > SlotOffset(end) && !files.journal.Truncate(SlotOffset(end)))
    Fatal(kUpdateJournalFileName, "truncate", errno);
  const UpdateJournalHeader header = HeaderFor(platform::BootId());
  if (!files.journal.WriteAt(&header, sizeof header, 0))
    Fatal(kUpdateJournalFileName, "write", errno);
}

bool SingleRecordJournal(const platform::FileHandle& journal) {
  UpdateJournalRecord record;
  const int got = ReadSlot(journal, 0, &record);
  if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
  return got == 1;
}

}  // namespace

bool JournalFromAnotherBoot(const platform::FileHandle& journal) {
  const off_t bytes = journal.Size();
  if (bytes < 0) Fatal(kUpdateJournalFileName, "size", errno);
  if (bytes < 2 * kRecordBytes) return false;  // no record
  UpdateJournalHeader header;
  if (!ReadHeader(journal, &header)) return true;
  const UpdateJournalHeader now = HeaderFor(platform::BootId());
  return header.bootId != now.bootId || now.bootId == UpdateJournalHeader{}.bootId;
}

void BringJournalUpToDate(const JournalledFiles& files) {
  if (SingleRecordJournal(files.journal)) {
    // A journal left by an older version: its one change finished, and the
    // journal started anew.
    RecoverInterruptedUpdate(files);
    Failure failure{};
    if (!Checkpoint(files, &failure, 0)) Fatal(failure.file, failure.operation, failure.err);
    if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
    return;
  }
  if (JournalFromAnotherBoot(files.journal))
    ReplayJournal(files);
  else
    RecoverInterruptedUpdate(files);
}

void ReplayAndEmptyJournal(const JournalledFiles& files) {
  BringJournalUpToDate(files);
  Failure failure{};
  if (!Checkpoint(files, &failure, 0)) Fatal(failure.file, failure.operation, failure.err);
  if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
}

bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail) {
  *tail = JournalTail{};
  const off_t bytes = journal.Size();
  if (bytes < 0) return false;
  tail->bytes = bytes;
  const std::int64_t slots = bytes / kRecordBytes;
  UpdateJournalRecord record;
  for (std::int64_t s = slots - 1; s >= 0 && s >= slots - 2; --s) {
    const int got = ReadSlot(journal, s, &record);
    if (got < 0) return false;
    if (got == 0) continue;
    tail->checksum = record.checksum;
    tail->pending = record.mark == kMark;
    tail->topicNumber = record.topicNumber;
    tail->voteNumber = record.voteNumber;
    tail->topicBytes = record.topicBytes;
    tail->voteBytes = record.voteBytes;
    tail->topicBefore = record.topicBefore;
    tail->voteBefore = record.voteBefore;
    break;
  }
  return true;
}

}  // namespace votedata
