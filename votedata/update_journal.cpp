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
constexpr off_t kSlotBytes = static_cast<off_t>(sizeof(UpdateJournalRecord));

off_t SlotOffset(std::int64_t slot) {
  return static_cast<off_t>(slot) * kSlotBytes;
}

std::int64_t SlotOf(std::uint32_t sequence) {
  return 1 + static_cast<std::int64_t>((sequence - 1) % kJournalSlots);
}

// The checksum covers the record as it was written, with the mark it had
// then: byte by byte in version 1, 8 bytes at a time in version 2.
std::uint64_t ChecksumOf(const UpdateJournalRecord& record) {
  Checksum sum;
  sum.Add(kMark.data(), kMark.size());
  const auto* rest = reinterpret_cast<const char*>(&record) + kMark.size();
  const std::size_t restSize = offsetof(UpdateJournalRecord, checksum) - kMark.size();
  if (record.version == kSingleRecordVersion)
    sum.Add(rest, restSize);
  else
    sum.AddWords(rest, restSize);
  return sum.Value();
}

// The header's checksum covers what it says (the rest is zeros).
constexpr std::size_t kHeaderCheckedBytes = 56;
static_assert(offsetof(UpdateJournalHeader, lastSequence) + 4 <= kHeaderCheckedBytes);

std::uint64_t ChecksumOf(const UpdateJournalHeader& header) {
  Checksum sum;
  sum.AddWords(&header, kHeaderCheckedBytes);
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
// checksum agree. Records of version 2 stand in the ring; the one record of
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

UpdateJournalHeader HeaderFor(std::string_view bootId, std::uint32_t lastSequence) {
  UpdateJournalHeader h{};
  h.mark = kHeaderMark;
  h.version = kVersion;
  bootId.copy(h.bootId.data(), h.bootId.size());
  h.lastSequence = lastSequence;
  h.endMark = kEndMark;
  h.checksum = ChecksumOf(h);
  return h;
}

// The header, when it is whole; -1 on a read error.
int ReadHeader(const platform::FileHandle& journal, UpdateJournalHeader* header) {
  const ssize_t n = journal.ReadSome(header, sizeof *header, 0);
  if (n < 0) return -1;
  return static_cast<std::size_t>(n) == sizeof *header && header->mark == kHeaderMark &&
                 header->version == kVersion && header->endMark == kEndMark &&
                 ChecksumOf(*header) == header->checksum
             ? 1
             : 0;
}

bool WriteHeader(const platform::FileHandle& journal, std::string_view bootId,
                 std::uint32_t lastSequence) {
  const UpdateJournalHeader h = HeaderFor(bootId, lastSequence);
  return journal.WriteAt(&h, sizeof h, 0);
}

// The journal's last change: the header's, when its record is there; else
// the one before it; with a torn header, the highest number in the ring. A
// journal of version 1 has its one record first.
struct Last {
  std::int64_t slot = -1;  // -1: none
  std::uint32_t sequence = 0;
  bool headerWhole = false;
  std::string bootId;  // the header's
  UpdateJournalRecord record;
};

// False (errno set) on a read error.
bool FindLast(const platform::FileHandle& journal, Last* last) {
  *last = Last{};
  UpdateJournalHeader header;
  const int gotHeader = ReadHeader(journal, &header);
  if (gotHeader < 0) return false;
  if (gotHeader == 0) {
    const int single = ReadSlot(journal, 0, &last->record);
    if (single < 0) return false;
    if (single == 1) {
      last->slot = 0;
      return true;
    }
    // A torn header: the ring is searched.
    const off_t bytes = journal.Size();
    if (bytes < 0) return false;
    const std::int64_t slots = std::min<std::int64_t>(bytes / kSlotBytes - 1, kJournalSlots);
    UpdateJournalRecord r;
    for (std::int64_t s = 1; s <= slots; ++s) {
      const int got = ReadSlot(journal, s, &r);
      if (got < 0) return false;
      if (got == 1 && SlotOf(r.sequence) == s && r.sequence > last->sequence) {
        last->sequence = r.sequence;
        last->slot = s;
        last->record = r;
      }
    }
    return true;
  }
  last->headerWhole = true;
  last->bootId.assign(header.bootId.data(), header.bootId.size());
  for (std::uint32_t seq = header.lastSequence; seq >= 1 && seq + 1 >= header.lastSequence; --seq) {
    const int got = ReadSlot(journal, SlotOf(seq), &last->record);
    if (got < 0) return false;
    if (got == 1 && last->record.sequence == seq) {
      last->slot = SlotOf(seq);
      last->sequence = seq;
      return true;
    }
  }
  return true;
}

Last FindLastOrEnd(const platform::FileHandle& journal) {
  Last last;
  if (!FindLast(journal, &last)) Fatal(kUpdateJournalFileName, "read", errno);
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

// The change numbered `sequence` did not happen: the header names the one
// before it again, durably. Nothing here needs room on the disk. A journal
// of version 1 is emptied instead.
bool ForgetChange(const JournalledFiles& files, std::int64_t slot, std::uint32_t sequence,
                  std::string_view bootId) {
  if (slot == 0) return files.journal.Truncate(0) && files.journal.Sync();
  return WriteHeader(files.journal, bootId, sequence - 1) && files.journal.Sync();
}

// Puts the old records back (cutting an append off again), makes that durable
// and forgets the change durably. A failure ends the program, and the journal
// then still holds the change.
void RollBack(const JournalledFiles& files, const UpdateJournalRecord& record, std::int64_t slot,
              std::string_view bootId) {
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
  if (!ForgetChange(files, slot, record.sequence, bootId))
    Fatal(kUpdateJournalFileName, "write", errno);
}

// The change is done: its mark says so (not synced: a record left marked
// is only written again).
void MarkDone(const JournalledFiles& files, std::int64_t slot) {
  files.journal.WriteAt(kDoneMark.data(), kDoneMark.size(), SlotOffset(slot));
}

// Both data files made durable; false when a sync fails.
bool SyncDataFiles(const JournalledFiles& files, Failure* failure) {
  if (!files.topics.TrySync()) {
    *failure = {kTopicFileName, "flush", errno};
    return false;
  }
  if (!files.votes.TrySync()) {
    *failure = {kVoteFileName, "flush", errno};
    return false;
  }
  return true;
}

// Finishes the record at `slot`, not yet done: its new records written again
// and marked done, or undone when a write fails. True when it was finished.
bool Finish(const JournalledFiles& files, const Last& last) {
  Failure failure{};
  if (RollForward(files, last.record, &failure)) {
    if (last.slot == 0) {
      // A journal of version 1 is done with once its change is durable.
      if (!SyncDataFiles(files, &failure)) Fatal(failure.file, failure.operation, failure.err);
      if (!files.journal.Truncate(0) || !files.journal.Sync())
        Fatal(kUpdateJournalFileName, "truncate", errno);
    } else {
      MarkDone(files, last.slot);
    }
    LogLine(files.log, std::string(kUpdateJournalFileName) +
                           ": an interrupted change of the data files was finished");
    return true;
  }
  RollBack(files, last.record, last.slot, last.bootId);
  LogFailure(files.log, failure.file, failure.operation, failure.err,
             "an interrupted change of the data files was undone");
  return false;
}

// Writes the new records of every record in the ring again, oldest first,
// finishes a last one not done, and names this boot in the header.
void ReplayRing(const JournalledFiles& files, const Last& last) {
  if (last.slot > 0) {
    // The oldest record of the run of numbers that ends at the last.
    std::uint32_t oldest = last.sequence;
    UpdateJournalRecord r;
    while (oldest > 1 && last.sequence - (oldest - 1) < kJournalSlots) {
      const int got = ReadSlot(files.journal, SlotOf(oldest - 1), &r);
      if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
      if (got == 0 || r.sequence != oldest - 1) break;
      --oldest;
    }
    for (std::uint32_t seq = oldest; seq < last.sequence; ++seq) {
      if (ReadSlot(files.journal, SlotOf(seq), &r) != 1)
        Fatal(kUpdateJournalFileName, "read", errno);
      Failure failure{};
      if (!Fits(files, r)) continue;
      if (!RollForward(files, r, &failure)) Fatal(failure.file, failure.operation, failure.err);
    }
    if (!Fits(files, last.record)) {
      // Its numbers do not fit: the files were not changed by it.
    } else if (last.record.mark == kMark) {
      Finish(files, last);
    } else {
      Failure failure{};
      if (!RollForward(files, last.record, &failure))
        Fatal(failure.file, failure.operation, failure.err);
    }
  }
  // Found now (a change undone meanwhile names its predecessor).
  const Last now = FindLastOrEnd(files.journal);
  if (!WriteHeader(files.journal, files.bootId, now.sequence))
    Fatal(kUpdateJournalFileName, "write", errno);
}

}  // namespace

void LogLine(platform::Console* log, std::string_view line) {
  if (log != nullptr)
    log->CopyLineToLocalLog(line);
  else
    platform::WriteLocalMessageWithoutConsole(std::string(line) + "\n");
}

bool MakeJournalledChange(const JournalledFiles& files, const RecordChange& change) {
  // The holder of the lock has brought the journal up to date: its last
  // change is done.
  const Last last = FindLastOrEnd(files.journal);
  const std::uint32_t sequence = last.sequence + 1;
  const std::int64_t slot = SlotOf(sequence);
  const std::string_view bootId = last.headerWhole ? std::string_view(last.bootId) : files.bootId;
  UpdateJournalRecord record{};
  record.mark = kMark;
  record.endMark = kEndMark;
  record.version = kVersion;
  record.sequence = sequence;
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

  const off_t bytes = files.journal.Size();
  if (bytes < 0) Fatal(kUpdateJournalFileName, "size", errno);
  // A journal without its header gets it first, naming no change yet, so
  // that a reader never finds a record without a header before it.
  const bool written = (bytes >= kSlotBytes || WriteHeader(files.journal, bootId, 0)) &&
                       files.journal.WriteAt(&record, sizeof record, SlotOffset(slot)) &&
                       WriteHeader(files.journal, bootId, sequence);
  if (!written || !files.journal.Sync()) {
    const int err = errno;
    // The data files are untouched. The header names the change before
    // again, and a slot the journal grew by goes: nothing of it needs room
    // on the disk, so a full disk ends here with the message, not the
    // program.
    const bool undone = WriteHeader(files.journal, bootId, last.sequence) &&
                        (bytes >= SlotOffset(slot + 1) || files.journal.Truncate(bytes)) &&
                        files.journal.Sync();
    if (!undone) {
      // A journal still without a change of its own is simply emptied.
      if (last.sequence != 0 || !files.journal.Truncate(0) || (!files.journal.Sync() && written))
        Fatal(kUpdateJournalFileName, "write", errno);
    }
    LogFailure(files.log, kUpdateJournalFileName, "write", err, "nothing was changed");
    return false;
  }
  Failure failure{};
  if (!RollForward(files, record, &failure)) {
    RollBack(files, record, slot, bootId);
    LogFailure(files.log, failure.file, failure.operation, failure.err, "the change was undone");
    return false;
  }
  MarkDone(files, slot);
  if (sequence % kCheckpointChanges == 0 && !SyncDataFiles(files, &failure))
    Fatal(failure.file, failure.operation, failure.err);
  return true;
}

bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record) {
  const Last last = FindLastOrEnd(files.journal);
  if (last.slot < 0 || last.record.mark != kMark || !Fits(files, last.record)) return false;
  *record = last.record;
  return true;
}

bool RecoverInterruptedUpdate(const JournalledFiles& files) {
  const Last last = FindLastOrEnd(files.journal);
  if (last.slot < 0 || last.record.mark != kMark || !Fits(files, last.record)) return false;
  Finish(files, last);
  return true;
}

namespace {

bool FromAnotherBoot(const Last& last, std::string_view bootId) {
  if (last.slot <= 0) return false;  // no change in a ring
  if (!last.headerWhole) return true;
  const UpdateJournalHeader now = HeaderFor(bootId, 0);
  return std::string_view(now.bootId.data(), now.bootId.size()) != last.bootId ||
         now.bootId == UpdateJournalHeader{}.bootId;
}

}  // namespace

bool JournalFromAnotherBoot(const platform::FileHandle& journal, std::string_view bootId) {
  return FromAnotherBoot(FindLastOrEnd(journal), bootId);
}

void BringJournalUpToDate(const JournalledFiles& files) {
  const Last last = FindLastOrEnd(files.journal);
  if (last.slot == 0) {
    // A journal left by an older version: its one change finished (the
    // journal then emptied), or forgotten when it is torn.
    if (last.record.mark == kMark && Fits(files, last.record)) Finish(files, last);
    return;
  }
  if (FromAnotherBoot(last, files.bootId))
    ReplayRing(files, last);
  else if (last.slot > 0 && last.record.mark == kMark && Fits(files, last.record))
    Finish(files, last);
}

void ReplayAndEmptyJournal(const JournalledFiles& files) {
  BringJournalUpToDate(files);
  Failure failure{};
  if (!SyncDataFiles(files, &failure)) Fatal(failure.file, failure.operation, failure.err);
  if (!files.journal.Truncate(0)) Fatal(kUpdateJournalFileName, "truncate", errno);
  if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
}

bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail) {
  *tail = JournalTail{};
  const off_t bytes = journal.Size();
  if (bytes < 0) return false;
  tail->bytes = bytes;
  Last last;
  if (!FindLast(journal, &last)) return false;
  if (last.slot < 0) return true;
  const UpdateJournalRecord& record = last.record;
  tail->sequence = last.sequence;
  tail->checksum = record.checksum;
  tail->pending = record.mark == kMark;
  tail->topicNumber = record.topicNumber;
  tail->voteNumber = record.voteNumber;
  tail->topicBytes = record.topicBytes;
  tail->voteBytes = record.voteBytes;
  tail->topicBefore = record.topicBefore;
  tail->voteBefore = record.voteBefore;
  return true;
}

}  // namespace votedata
