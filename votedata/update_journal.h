// The update journal KIVOR.JNL: every change a door makes to the data files (a
// vote, a changed vote, an own choice, a new topic) is one change of at most
// one topic record and one vote record, and is made so that a program stopped
// at any moment, or a machine that stops at any moment, leaves the files
// either as before the change or as after it, once the next program has taken
// the update lock. The journal is a header (UpdateJournalHeader) and a ring of
// kJournalSlots change records after it, each the size of the header; change
// number s (from 1) has slot 1 + (s - 1) % kJournalSlots, and the header names
// the last change's number and the machine's boot (its boot id) in which the
// journal was last found in order. The file grows slot by slot to its full
// size and is then only written over, so a sync of it is one of its data
// alone. The protocol (see also data_files.h):
//
//  1. Under the update lock, the change's record (the records as they were
//     and as they are to become, where they go, and the lengths of both files
//     before the change) is written to its slot with the mark "KIVORUPD", the
//     header is written naming it, and the journal is made durable: the one
//     durable sync of a change, and the moment it is stored.
//  2. The topic record and then the vote record are written in place (or
//     appended), not synced: the journal holds them.
//  3. The record's mark becomes "KIVORDON" (written, not synced).
//  4. Every kCheckpointChanges changes (half the ring), the change that
//     reaches the count makes both data files durable: a slot is written over
//     only once what its old record changed is durable.
//  Should step 1 fail (a full disk), the header is put back and nothing else
//  is written; should step 2 fail, the old records are written back, an
//  append is cut off again, both made durable, and the header put back
//  durably: the change did not happen and the caller is told so.
//
// Recovery:
//  - Whoever takes the update lock finds the last record still "KIVORUPD"
//    when its program stopped between steps 1 and 3 (a program holds the lock
//    for the whole change, and loses it when it ends). It is finished by
//    writing its new records again (or, when that fails, undone as above) and
//    marked done. Writing the new records again is harmless when they are
//    there already, so a recovery that is itself stopped is simply repeated.
//  - A machine that stopped lost what the data files had not made durable
//    since the last checkpoint, and the ring has all of it. So whoever finds
//    the header naming another boot than the machine's (or torn) writes the
//    new records of every record in the ring again, oldest first, under the
//    update lock, and then names this boot in the header: every program that
//    opens the files (waiting for the lock only then), and every holder of
//    the update lock. Within one boot the data files' writes are never lost
//    and the ring is not replayed: data files put back from a backup without
//    their KIVOR.JNL are not changed by an old journal until the machine
//    starts again. The editor and the repair make the data files durable and
//    empty the journal durably before they change anything.
//  - The last change is the one the header names when its record is whole
//    and carries that number; else the one before it (a header made durable
//    without its record by a machine that stopped: that change was never
//    stored). A torn header has the ring searched for the highest number.
//
// What a reader sees (data_files.h): the files as they are, except the
// records that the last record names while it is "KIVORUPD"-marked (not yet
// done): those read as they were before it, and an append it made is not
// counted. RecordFile asks ReadJournalTail for that, before and after each
// read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "votedata/record_file.h"
#include "votedata/records.h"

namespace platform {
class Console;
}

namespace votedata {

inline constexpr const char* kUpdateJournalFileName = "KIVOR.JNL";

struct UpdateJournalRecord {
  std::array<char, 8> mark;  // "KIVORUPD" until the change is done, then "KIVORDON"
  std::uint32_t version;     // 2 (1: a journal of one record, without numbers)
  std::int32_t topicNumber;  // the topic record changed (= the old count: appended)
  std::int32_t voteNumber;   // the vote record changed (= the old count: appended), or -1
  std::uint32_t sequence;    // the record before it plus one; the first is 1
  std::int64_t topicBytes;   // KIVOR1.DAT's length before the change
  std::int64_t voteBytes;    // KIVOR2.DAT's length before the change
  TopicRecord topicBefore;   // as it was (meaningless for an append)
  TopicRecord topicAfter;    // as it is to become
  VoteRecord voteBefore;
  VoteRecord voteAfter;
  std::array<char, 2> padding;  // 0
  // 64-bit FNV-1a of everything before it, the mark as "KIVORUPD" (version
  // 2: after the mark, 8 bytes at a time)
  std::uint64_t checksum;
  std::array<char, 8> endMark;  // "KIVOREND"
};
static_assert(offsetof(UpdateJournalRecord, topicBefore) == 40);
static_assert(offsetof(UpdateJournalRecord, voteBefore) == 40 + 2 * kTopicRecordSize);
static_assert(offsetof(UpdateJournalRecord, checksum) == 3264);
static_assert(sizeof(UpdateJournalRecord) == 3280);

// The journal's first slot (the single-record journal of version 1 has its
// record there instead).
struct UpdateJournalHeader {
  std::array<char, 8> mark;            // "KIVORJNL"
  std::uint32_t version;               // 2
  std::array<char, 36> bootId;         // the boot in which the journal was last found in order
  std::uint32_t lastSequence;          // the number of the last change (0: none yet)
  std::array<char, 3264 - 52> unused;  // 0
  std::uint64_t checksum;              // 64-bit FNV-1a, 8 bytes at a time, of the first 56
  std::array<char, 8> endMark;         // "KIVOREND"
};
static_assert(offsetof(UpdateJournalHeader, bootId) == 12);
static_assert(offsetof(UpdateJournalHeader, checksum) == 3264);
static_assert(sizeof(UpdateJournalHeader) == sizeof(UpdateJournalRecord));

// The files a journalled change works on.
struct JournalledFiles {
  const RecordFile& topics;
  const RecordFile& votes;
  const platform::FileHandle& journal;
  platform::Console* log;   // see DataFiles::log
  std::string_view bootId;  // this boot's (platform::BootId)
};

// A line for the sysop's log `log` (see DataFiles::log).
void LogLine(platform::Console* log, std::string_view line);

// One change: topic record `topicNumber` becomes `topic` (appended when the
// number is the topic count); when `voteNumber` is not -1, vote record
// `voteNumber` becomes `vote` likewise.
struct RecordChange {
  std::int32_t topicNumber = 0;
  TopicRecord topic{};
  std::int32_t voteNumber = -1;
  VoteRecord vote{};
};

// The ring's slots, and how often the data files are made durable.
inline constexpr std::uint32_t kJournalSlots = 512;
inline constexpr std::uint32_t kCheckpointChanges = kJournalSlots / 2;

// Makes `change` by the protocol above; the caller holds the update lock.
// False when a step failed: the files are then as before, and the log
// (`files.log`) has a line naming the file and the reason. A failure to
// undo ends the program with the run-time error report; the journal then
// still holds the change, which the next holder of the update lock finishes.
bool MakeJournalledChange(const JournalledFiles& files, const RecordChange& change);

// Finishes (or undoes) a change that its program did not finish; the caller
// holds the update lock or the files alone. True when there was one.
bool RecoverInterruptedUpdate(const JournalledFiles& files);

// Whether the journal's header names another boot than this one (or there is
// no whole header while records follow): its changes are then written again
// by BringJournalUpToDate. Read without any lock.
bool JournalFromAnotherBoot(const platform::FileHandle& journal, std::string_view bootId);

// What every holder of the update lock does first: after a machine stopped
// (JournalFromAnotherBoot), the new records of every record in the journal
// written again in order, what follows the last whole record cut off, and
// this boot named in the header; else the change a program stopped in
// finished (RecoverInterruptedUpdate). A journal of version 1 is finished
// and then emptied. The caller holds the update lock or the files alone.
void BringJournalUpToDate(const JournalledFiles& files);

// BringJournalUpToDate, then the data files made durable and the journal
// emptied durably: for the programs that change the files by other ways
// than the journal (the editor, the repair), before they do. A failed sync
// ends the program with the run-time error report.
void ReplayAndEmptyJournal(const JournalledFiles& files);

// The change that RecoverInterruptedUpdate would finish, found without
// writing anything: false when there is none. The caller holds the update
// lock, either side of it.
bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record);

// What a reader of the data files needs of the journal's end, read without
// any lock: the last change's number, and its record when it is not yet
// done. Two looks that are equal saw no change begin or end between them.
struct JournalTail {
  off_t bytes = 0;
  std::uint32_t sequence = 0;  // of the last change (0: none)
  std::uint64_t checksum = 0;  // of its record
  bool pending = false;        // the last record is not yet done
  std::int32_t topicNumber = -1, voteNumber = -1;
  std::int64_t topicBytes = 0, voteBytes = 0;
  TopicRecord topicBefore{};
  VoteRecord voteBefore{};
  bool SameAs(const JournalTail& o) const {
    return bytes == o.bytes && sequence == o.sequence && checksum == o.checksum &&
           pending == o.pending;
  }
};
// False (errno set) when the journal cannot be read.
bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail);

}  // namespace votedata
