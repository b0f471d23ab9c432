#include "votedata/update_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"

namespace votedata {

namespace {

constexpr std::array<char, 8> kMark = {'K', 'I', 'V', 'O', 'R', 'U', 'P', 'D'};
constexpr std::array<char, 8> kDoneMark = {'K', 'I', 'V', 'O', 'R', 'D', 'O', 'N'};
constexpr std::array<char, 8> kVoidMark = {'K', 'I', 'V', 'O', 'R', 'V', 'O', 'D'};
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
static_assert(offsetof(UpdateJournalHeader, reserved) + 4 == kHeaderCheckedBytes);
constexpr off_t kClaimOffset = static_cast<off_t>(offsetof(UpdateJournalHeader, claimed));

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
  return (r.mark == kMark || r.mark == kDoneMark || r.mark == kVoidMark) && r.endMark == kEndMark &&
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
  *header = UpdateJournalHeader{};
  const ssize_t n = journal.ReadSome(header, sizeof *header, 0);
  if (n < 0) return -1;
  return static_cast<std::size_t>(n) == sizeof *header && header->mark == kHeaderMark &&
                 header->version == kVersion && header->endMark == kEndMark &&
                 ChecksumOf(*header) == header->checksum
             ? 1
             : 0;
}

// The header's checked bytes and its checksum, which leave the claim as it
// is.
bool WriteHeader(const platform::FileHandle& journal, std::string_view bootId,
                 std::uint32_t lastSequence) {
  const UpdateJournalHeader h = HeaderFor(bootId, lastSequence);
  constexpr std::size_t kTail = offsetof(UpdateJournalHeader, checksum);
  return journal.WriteAt(&h, kHeaderCheckedBytes, 0) &&
         journal.WriteAt(reinterpret_cast<const char*>(&h) + kTail, sizeof h - kTail,
                         static_cast<off_t>(kTail));
}

bool WriteClaim(const platform::FileHandle& journal, std::uint32_t claimed) {
  return journal.WriteAt(&claimed, sizeof claimed, kClaimOffset);
}

// The claim, 0 when the journal has none.
std::uint32_t ReadClaim(const platform::FileHandle& journal) {
  std::uint32_t claimed = 0;
  if (journal.ReadSome(&claimed, sizeof claimed, kClaimOffset) < 0)
    Fatal(kUpdateJournalFileName, "read", errno);
  return claimed;
}

// The header, read again when it has its mark but not its checksum: a
// writer of it may be in the middle. One that stays so is torn, and the
// ring is searched instead, which finds the same last change.
int ReadHeaderSettled(const platform::FileHandle& journal, UpdateJournalHeader* header) {
  for (int attempt = 0;; ++attempt) {
    const int got = ReadHeader(journal, header);
    if (got != 0 || header->mark != kHeaderMark || attempt == 2) return got;
  }
}

// The journal's end: the header's last change (with a torn header, the
// highest number in the ring), and the run of records not done that ends
// it, oldest first. A journal of version 1 has its one record first.
struct Run {
  bool headerWhole = false;
  std::string bootId;  // the header's
  std::uint32_t last = 0;
  std::uint32_t claimed = 0;  // the header's
  bool single = false;        // a journal of version 1; its record in `records` when not done
  std::vector<UpdateJournalRecord> records;
  std::size_t waiting = 0;  // the records before the first void one
};

// False (errno set) on a read error.
bool ReadRun(const platform::FileHandle& journal, Run* run) {
  *run = Run{};
  UpdateJournalHeader header;
  const int gotHeader = ReadHeaderSettled(journal, &header);
  if (gotHeader < 0) return false;
  UpdateJournalRecord r;
  if (gotHeader == 1) {
    run->headerWhole = true;
    run->bootId.assign(header.bootId.data(), header.bootId.size());
    run->last = header.lastSequence;
    run->claimed = header.claimed;  // read with the rest: a hint for the leader
  } else {
    if (gotHeader == 0 && header.mark == kHeaderMark)
      run->bootId.assign(header.bootId.data(), header.bootId.size());
    const int single = ReadSlot(journal, 0, &r);
    if (single < 0) return false;
    if (single == 1) {
      run->single = true;
      if (r.mark == kMark) run->records.push_back(r);
      run->waiting = run->records.size();
      return true;
    }
    // A torn header: the ring is searched.
    const off_t bytes = journal.Size();
    if (bytes < 0) return false;
    const std::int64_t slots = std::min<std::int64_t>(bytes / kSlotBytes - 1, kJournalSlots);
    for (std::int64_t s = 1; s <= slots; ++s) {
      const int got = ReadSlot(journal, s, &r);
      if (got < 0) return false;
      if (got == 1 && SlotOf(r.sequence) == s) run->last = std::max(run->last, r.sequence);
    }
  }
  // Back from the last: the last alone first (mostly done, so the run is
  // empty), then a block of the slots before it at a time.
  constexpr std::int64_t kBlockSlots = 8;
  std::vector<UpdateJournalRecord> block;
  std::int64_t blockFirst = 0;  // the slot of block[0]
  std::size_t blockWhole = 0;   // the records read whole
  for (std::uint32_t seq = run->last; seq >= 1 && run->last - seq < kJournalSlots; --seq) {
    const std::int64_t slot = SlotOf(seq);
    if (slot < blockFirst || slot >= blockFirst + static_cast<std::int64_t>(block.size())) {
      blockFirst = block.empty() ? slot : std::max<std::int64_t>(1, slot - kBlockSlots + 1);
      block.resize(static_cast<std::size_t>(slot - blockFirst + 1));
      const ssize_t n = journal.ReadSome(block.data(), block.size() * sizeof(UpdateJournalRecord),
                                         SlotOffset(blockFirst));
      if (n < 0) return false;
      blockWhole = static_cast<std::size_t>(n) / sizeof(UpdateJournalRecord);
    }
    const auto at = static_cast<std::size_t>(slot - blockFirst);
    // A record marked done ends the run whatever else it holds: nothing of
    // it is read, so its checksum need not be worked out.
    if (at >= blockWhole || block[at].mark == kDoneMark || !Whole(block[at], slot)) break;
    if (block[at].sequence != seq) break;
    run->records.push_back(block[at]);
  }
  std::reverse(run->records.begin(), run->records.end());
  run->waiting = static_cast<std::size_t>(
      std::find_if(run->records.begin(), run->records.end(),
                   [](const UpdateJournalRecord& x) { return x.mark == kVoidMark; }) -
      run->records.begin());
  return true;
}

// The boot a header written now names: the header's, or this one for a
// journal without a whole header.
std::string_view BootIdOf(const Run& run, const JournalledFiles& files) {
  return run.headerWhole ? std::string_view(run.bootId) : files.bootId;
}

Run ReadRunOrEnd(const platform::FileHandle& journal) {
  Run run;
  if (!ReadRun(journal, &run)) Fatal(kUpdateJournalFileName, "read", errno);
  return run;
}

// Whether a record's numbers fit the files as they are (a record that does
// not is never written into them).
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

// Puts the old records of a change back (cutting an append off again) and
// makes that durable. A failure ends the program; the journal then still
// holds the change.
void PutBack(const JournalledFiles& files, const UpdateJournalRecord& record) {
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
}

bool PutMark(const JournalledFiles& files, std::uint32_t sequence,
             const std::array<char, 8>& mark) {
  return files.journal.WriteAt(mark.data(), mark.size(), SlotOffset(SlotOf(sequence)));
}

void WriteMark(const JournalledFiles& files, std::uint32_t sequence,
               const std::array<char, 8>& mark) {
  if (!PutMark(files, sequence, mark)) Fatal(kUpdateJournalFileName, "write", errno);
}

// The changes `records[from..]` did not happen: each marked void, the last
// first (the first void one is what a holder of the update lock acts on),
// and that made durable.
void MakeVoid(const JournalledFiles& files, const std::vector<UpdateJournalRecord>& records,
              std::size_t from) {
  for (std::size_t i = records.size(); i > from; --i)
    WriteMark(files, records[i - 1].sequence, kVoidMark);
  if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
}

std::string NotStored(std::size_t changes) {
  return changes == 1
             ? "the change was not stored"
             : text::IntToText(static_cast<std::int64_t>(changes)) + " changes were not stored";
}

// Both data files made durable; a failed sync ends the program.
void SyncDataFiles(const JournalledFiles& files) {
  if (!files.topics.TrySync()) Fatal(kTopicFileName, "flush", errno);
  if (!files.votes.TrySync()) Fatal(kVoteFileName, "flush", errno);
}

// A journal of version 1 is done with once its one change is durable in the
// data files; a change of it that cannot be written is undone.
void FinishSingle(const JournalledFiles& files, const UpdateJournalRecord& record) {
  Failure failure{};
  if (RollForward(files, record, &failure)) {
    SyncDataFiles(files);
    LogLine(files.log, std::string(kUpdateJournalFileName) +
                           ": an interrupted change of the data files was finished");
  } else {
    PutBack(files, record);
    LogFailure(files.log, failure.file, failure.operation, failure.err,
               "an interrupted change of the data files was undone");
  }
  if (!files.journal.Truncate(0) || !files.journal.Sync())
    Fatal(kUpdateJournalFileName, "truncate", errno);
}

bool FromAnotherBoot(const Run& run, std::string_view bootId) {
  if (run.single || run.last == 0) return false;  // no change in a ring
  const UpdateJournalHeader now = HeaderFor(bootId, 0);
  if (now.bootId == UpdateJournalHeader{}.bootId) return true;  // no boot id to tell
  // A header whose checksum is not yet written again (its writer is between
  // its two writes) already names the boot it is written in.
  return std::string_view(now.bootId.data(), now.bootId.size()) != run.bootId;
}

// After the machine stopped: the committed run (the records of the ring's
// last round, in number order from its bottom, up to the first that is
// missing, torn or void) made durable and written again, oldest first, and the data files made
// durable; what follows it made void, and this boot named in the header.
void ReplayAfterRestart(const JournalledFiles& files) {
  const off_t bytes = files.journal.Size();
  if (bytes < 0) Fatal(kUpdateJournalFileName, "size", errno);
  const std::int64_t slots =
      std::clamp<std::int64_t>(bytes / kSlotBytes - 1, 0, std::int64_t{kJournalSlots});
  std::vector<UpdateJournalRecord> ring(static_cast<std::size_t>(slots) + 1);
  std::vector<bool> whole(ring.size(), false);
  std::uint32_t top = 0;
  for (std::int64_t s = 1; s <= slots; ++s) {
    UpdateJournalRecord& r = ring[static_cast<std::size_t>(s)];
    const int got = ReadSlot(files.journal, s, &r);
    if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
    whole[static_cast<std::size_t>(s)] = got == 1 && SlotOf(r.sequence) == s;
    if (whole[static_cast<std::size_t>(s)]) top = std::max(top, r.sequence);
  }
  UpdateJournalHeader header;
  if (ReadHeaderSettled(files.journal, &header) == 1) top = std::min(top, header.lastSequence);
  auto at = [&](std::uint32_t seq) -> const UpdateJournalRecord* {
    const auto s = static_cast<std::size_t>(SlotOf(seq));
    return s < ring.size() && whole[s] && ring[s].sequence == seq ? &ring[s] : nullptr;
  };
  // The window of numbers that ends at the top: every one of them was
  // written in the ring's last round, so the committed run starts at its
  // bottom, and a record missing there means nothing after it is durable.
  const std::uint32_t oldest = top > kJournalSlots ? top - kJournalSlots + 1 : 1;
  std::uint32_t end = oldest - 1;
  while (end < top && at(end + 1) != nullptr && at(end + 1)->mark != kVoidMark) ++end;

  if (end >= oldest) {
    if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
    for (std::uint32_t seq = oldest; seq <= end; ++seq) {
      Failure failure{};
      if (Fits(files, *at(seq)) && !RollForward(files, *at(seq), &failure))
        Fatal(failure.file, failure.operation, failure.err);
    }
    SyncDataFiles(files);
    for (std::uint32_t seq = oldest; seq <= end; ++seq)
      if (at(seq)->mark == kMark) WriteMark(files, seq, kDoneMark);
  }
  for (std::size_t s = 1; s < ring.size(); ++s)
    if (whole[s] && ring[s].sequence > end && ring[s].mark != kVoidMark)
      WriteMark(files, ring[s].sequence, kVoidMark);
  if (!WriteHeader(files.journal, files.bootId, end) || !WriteClaim(files.journal, end) ||
      !files.journal.Sync())
    Fatal(kUpdateJournalFileName, "write", errno);
}

}  // namespace

void LogLine(platform::Console* log, std::string_view line) {
  if (log != nullptr)
    log->CopyLineToLocalLog(line);
  else
    platform::WriteLocalMessageWithoutConsole(std::string(line) + "\n");
}

std::int64_t BytesAfter(const UpdateJournalRecord& r, bool topicFile, std::size_t recordSize) {
  const std::int32_t number = topicFile ? r.topicNumber : r.voteNumber;
  const std::int64_t bytes = topicFile ? r.topicBytes : r.voteBytes;
  if (number < 0) return bytes;
  return std::max<std::int64_t>(
      bytes, (static_cast<std::int64_t>(number) + 1) * static_cast<std::int64_t>(recordSize));
}

bool WriteJournalledChange(const JournalledFiles& files, const RecordChange& change,
                           JournalEntry* entry) {
  const Run run = ReadRunOrEnd(files.journal);
  if (run.records.size() >= kMaxWaitingChanges) {
    LogLine(files.log, std::string(kUpdateJournalFileName) + ": " +
                           text::IntToText(static_cast<std::int64_t>(run.records.size())) +
                           " changes wait to be made durable; the change was not stored");
    return false;
  }
  const std::uint32_t sequence = run.last + 1;
  const std::int64_t slot = SlotOf(sequence);
  const std::string_view bootId = BootIdOf(run, files);
  UpdateJournalRecord record{};
  record.mark = kMark;
  record.endMark = kEndMark;
  record.version = kVersion;
  record.sequence = sequence;
  record.topicNumber = change.topicNumber;
  record.voteNumber = change.voteNumber;
  // The lengths as the changes waiting before it leave them.
  if (run.waiting > 0) {
    const UpdateJournalRecord& before = run.records[run.waiting - 1];
    record.topicBytes = BytesAfter(before, true, kTopicRecordSize);
    record.voteBytes = BytesAfter(before, false, kVoteRecordSize);
  } else {
    record.topicBytes = files.topics.Bytes();
    record.voteBytes = files.votes.Bytes();
    if (record.topicBytes < 0 || record.voteBytes < 0)
      Fatal(record.topicBytes < 0 ? kTopicFileName : kVoteFileName, "size", errno);
  }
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
  const bool hadHeader = bytes >= kSlotBytes;
  const bool written = (hadHeader || WriteHeader(files.journal, bootId, 0)) &&
                       files.journal.WriteAt(&record, sizeof record, SlotOffset(slot)) &&
                       WriteHeader(files.journal, bootId, sequence);
  if (!written) {
    const int err = errno;
    // The header names the change before again, and what the journal grew
    // by goes: nothing of it needs room on the disk, so a full disk ends
    // here with the message, not the program.
    const bool undone = hadHeader
                            ? WriteHeader(files.journal, bootId, run.last) &&
                                  (bytes >= SlotOffset(slot + 1) || files.journal.Truncate(bytes))
                            : files.journal.Truncate(bytes);
    if (!undone) Fatal(kUpdateJournalFileName, "write", errno);
    LogFailure(files.log, kUpdateJournalFileName, "write", err, "nothing was changed");
    return false;
  }
  *entry = {sequence, record.checksum};
  return true;
}

EntryState StateOf(const JournalledFiles& files, const JournalEntry& entry) {
  UpdateJournalRecord r;
  const int got = ReadSlot(files.journal, SlotOf(entry.sequence), &r);
  if (got < 0) Fatal(kUpdateJournalFileName, "read", errno);
  // The ring went round since (its writer was stopped meanwhile): a change
  // that old was done, or else made void, which a failed sync alone does.
  if (got == 1 && r.sequence > entry.sequence) return EntryState::kDone;
  if (got == 0 || r.sequence != entry.sequence || r.checksum != entry.checksum)
    return EntryState::kVoid;
  if (r.mark == kDoneMark) return EntryState::kDone;
  if (r.mark == kVoidMark) return EntryState::kVoid;
  const Run run = ReadRunOrEnd(files.journal);
  if (entry.sequence > run.last) return EntryState::kVoid;
  for (std::size_t i = 0; i < run.waiting; ++i)
    if (run.records[i].sequence == entry.sequence) return EntryState::kWaiting;
  return EntryState::kVoid;
}

std::vector<UpdateJournalRecord> ClaimWaitingChanges(const JournalledFiles& files, bool* claimed) {
  *claimed = true;
  Run run = ReadRunOrEnd(files.journal);
  if (run.single || run.waiting == 0) return {};
  const std::uint32_t through = run.records[run.waiting - 1].sequence;
  if (through > run.claimed && !WriteClaim(files.journal, through)) {
    LogFailure(files.log, kUpdateJournalFileName, "write", errno,
               "the sync is made holding the update lock");
    *claimed = false;
  }
  // A change given up before the claim was written is void now: the marks
  // are read again after it.
  run = ReadRunOrEnd(files.journal);
  std::vector<UpdateJournalRecord> group;
  for (std::size_t i = 0; i < run.waiting && run.records[i].sequence <= through; ++i)
    group.push_back(run.records[i]);
  return group;
}

void CommitClaimedChanges(const JournalledFiles& files,
                          const std::vector<UpdateJournalRecord>& group, std::uint32_t* through) {
  if (through != nullptr) *through = 0;
  if (group.empty()) return;
  // The records were read before the sync: it makes them durable.
  if (!files.journal.Sync()) {
    const int err = errno;
    MakeVoid(files, group, 0);
    LogFailure(files.log, kUpdateJournalFileName, "flush", err, NotStored(group.size()));
    return;
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    const UpdateJournalRecord& r = group[i];
    Failure failure{};
    if (!Fits(files, r)) {
      MakeVoid(files, group, i);
      LogLine(files.log, std::string(kUpdateJournalFileName) +
                             ": a change does not fit the data files; " +
                             NotStored(group.size() - i));
      return;
    }
    if (!RollForward(files, r, &failure)) {
      PutBack(files, r);
      MakeVoid(files, group, i);
      LogFailure(files.log, failure.file, failure.operation, failure.err,
                 NotStored(group.size() - i));
      return;
    }
    if (r.sequence % kCheckpointChanges == 0) SyncDataFiles(files);
    if (through != nullptr) *through = r.sequence;
    // A mark that cannot be written leaves the change waiting: the next
    // leader writes it again, harmlessly, and marks it.
    if (!PutMark(files, r.sequence, kDoneMark))
      LogFailure(files.log, kUpdateJournalFileName, "write", errno,
                 "the change is stored, and marked done by the next one");
  }
}

void CommitWaitingChanges(const JournalledFiles& files) {
  bool claimed = false;
  CommitClaimedChanges(files, ClaimWaitingChanges(files, &claimed));
}

Withdrawal WithdrawChange(const JournalledFiles& files, const JournalEntry& entry) {
  switch (StateOf(files, entry)) {
    case EntryState::kDone:
      return Withdrawal::kDone;
    case EntryState::kVoid:
      return Withdrawal::kWithdrawn;
    case EntryState::kWaiting:
      break;
  }
  if (entry.sequence <= ReadClaim(files.journal)) return Withdrawal::kClaimed;
  WriteMark(files, entry.sequence, kVoidMark);
  // A leader that claimed it meanwhile either saw the mark or not.
  if (entry.sequence <= ReadClaim(files.journal)) return Withdrawal::kClaimed;
  if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
  return Withdrawal::kWithdrawn;
}

bool JournalFromAnotherBoot(const platform::FileHandle& journal, std::string_view bootId) {
  return FromAnotherBoot(ReadRunOrEnd(journal), bootId);
}

void BringJournalUpToDate(const JournalledFiles& files) {
  const Run run = ReadRunOrEnd(files.journal);
  if (run.single) {
    // A journal left by an older version: its one change finished (the
    // journal then emptied), or forgotten when it does not fit.
    if (!run.records.empty() && Fits(files, run.records.front()))
      FinishSingle(files, run.records.front());
    return;
  }
  if (FromAnotherBoot(run, files.bootId)) {
    ReplayAfterRestart(files);
  } else if (run.waiting < run.records.size()) {
    // A void change: the one before it is the last again, so the next
    // change takes its number (and its slot).
    const std::uint32_t last = run.records[run.waiting].sequence - 1;
    if (!WriteHeader(files.journal, BootIdOf(run, files), last))
      Fatal(kUpdateJournalFileName, "write", errno);
  }
}

void ReplayAndEmptyJournal(const JournalledFiles& files) {
  BringJournalUpToDate(files);
  CommitWaitingChanges(files);
  SyncDataFiles(files);
  if (!files.journal.Truncate(0)) Fatal(kUpdateJournalFileName, "truncate", errno);
  if (!files.journal.Sync()) Fatal(kUpdateJournalFileName, "flush", errno);
}

bool RecoverInterruptedUpdate(const JournalledFiles& files) {
  const Run run = ReadRunOrEnd(files.journal);
  const bool pending = FromAnotherBoot(run, files.bootId) ||
                       (!run.records.empty() && (!run.single || Fits(files, run.records.front())));
  BringJournalUpToDate(files);
  CommitWaitingChanges(files);
  return pending;
}

bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record,
                           bool waitingToo) {
  const Run run = ReadRunOrEnd(files.journal);
  if (run.waiting == 0 || (!run.single && !waitingToo) || !Fits(files, run.records.front()))
    return false;
  *record = run.records.front();
  return true;
}

bool JournalTail::SameAs(const JournalTail& o) const {
  if (bytes != o.bytes || last != o.last || run.size() != o.run.size()) return false;
  for (std::size_t i = 0; i < run.size(); ++i)
    if (run[i].sequence != o.run[i].sequence || run[i].checksum != o.run[i].checksum ||
        run[i].mark != o.run[i].mark)
      return false;
  return true;
}

bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail) {
  tail->bytes = journal.Size();
  if (tail->bytes < 0) return false;
  Run run;
  if (!ReadRun(journal, &run)) return false;
  tail->last = run.last;
  tail->run = std::move(run.records);
  tail->waiting = run.waiting;
  return true;
}

}  // namespace votedata
