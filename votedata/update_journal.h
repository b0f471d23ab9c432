// The update journal KIVOR.JNL: every change a door makes to the data files (a
// vote, a changed vote, an own choice, a new topic) is one change of at most
// one topic record and one vote record, and is made so that a program stopped
// at any moment, or a machine that stops at any moment, leaves the files
// either as before the change or as after it, once the next program has taken
// the update lock. The journal is a row of change records, each
// sizeof(UpdateJournalRecord) bytes, one after the other since the journal
// was last emptied (a checkpoint); each carries the number of the one before
// it plus one. Before the first record stands a header of the same size
// (UpdateJournalHeader) that names the machine's boot (its boot id) in which
// the journal was last found in order. The protocol (see also
// data_files.h):
//
//  1. Under the update lock, the change's record is written after the last
//     one (the records as they were and as they are to become, where they
//     go, and the lengths of both files before the change), with the mark
//     "KIVORUPD", and the journal is made durable: the one durable sync of a
//     change, and the moment it is stored.
//  2. The topic record and then the vote record are written in place (or
//     appended), not synced: the journal holds them until a checkpoint.
//  3. The record's mark becomes "KIVORDON" (written, not synced).
//  4. Once the journal holds kCheckpointRecords records, the change that
//     reached the count makes both data files durable and cuts the journal
//     back to its header (not synced: the next change's sync makes that
//     durable along with its own record).
//  Should step 1 fail (a full disk), the record is cut off again and nothing
//  else is written; should step 2 fail, the old records are written back, an
//  append is cut off again, both made durable, and the record is cut off the
//  journal durably: the change did not happen and the caller is told so.
//
// Recovery:
//  - Whoever takes the update lock finds the last record still "KIVORUPD"
//    when its program stopped between steps 1 and 3 (a program holds the lock
//    for the whole change, and loses it when it ends). It is finished by
//    writing its new records again (or, when that fails, undone as above) and
//    marked done. Writing the new records again is harmless when they are
//    there already, so a recovery that is itself stopped is simply repeated.
//  - A machine that stopped lost what the data files had not made durable
//    since the last checkpoint, and the journal has all of it. So whoever
//    finds the header naming another boot than the machine's (or no whole
//    header) writes the new records of every record in the journal again,
//    in order, under the update lock, and then names this boot in the
//    header: every program that opens the files (waiting for the lock only
//    then), and every holder of the update lock. Within one boot the data
//    files' writes are never lost, and the journal is not replayed: data
//    files put back from a backup without their KIVOR.JNL are not changed by
//    an old journal until the machine starts again. The editor and the
//    repair make the data files durable and empty the journal durably
//    before they change anything.
//  - A record that is torn (its end mark, version or checksum do not agree),
//    or whose number does not follow the one before it, ends the journal: it
//    was never made durable, so the data files were not touched by it. The
//    next change writes over it.
//
// What a reader sees (data_files.h): the files as they are, except the
// records that the last record names while it is "KIVORUPD"-marked (not yet
// done): those read as they were before it, and an append it made is not
// counted. RecordFile asks JournalTail for that, before and after each read.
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
  std::uint64_t checksum;       // 64-bit FNV-1a of everything before it, the mark as "KIVORUPD"
  std::array<char, 8> endMark;  // "KIVOREND"
};
static_assert(offsetof(UpdateJournalRecord, topicBefore) == 40);
static_assert(offsetof(UpdateJournalRecord, voteBefore) == 40 + 2 * kTopicRecordSize);
static_assert(offsetof(UpdateJournalRecord, checksum) == 3264);
static_assert(sizeof(UpdateJournalRecord) == 3280);

// The journal's first slot (the single-record journal of version 1 has its
// record there instead).
struct UpdateJournalHeader {
  std::array<char, 8> mark;     // "KIVORJNL"
  std::uint32_t version;        // 2
  std::array<char, 36> bootId;  // the boot in which the journal was last found in order
  std::array<char, 3264 - 48> unused;  // 0
  std::uint64_t checksum;              // 64-bit FNV-1a of everything before it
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
  platform::Console* log;  // see DataFiles::log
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

// The journal holds at most this many records before a change empties it.
inline constexpr std::int64_t kCheckpointRecords = 256;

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
bool JournalFromAnotherBoot(const platform::FileHandle& journal);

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
// any lock: the journal's length, and the last record when it is not yet
// done. Two looks that are equal saw no change begin or end between them.
struct JournalTail {
  off_t bytes = 0;
  std::uint64_t checksum = 0;  // of the last whole record (0: none)
  bool pending = false;        // the last record is not yet done
  std::int32_t topicNumber = -1, voteNumber = -1;
  std::int64_t topicBytes = 0, voteBytes = 0;
  TopicRecord topicBefore{};
  VoteRecord voteBefore{};
  bool SameAs(const JournalTail& o) const {
    return bytes == o.bytes && checksum == o.checksum && pending == o.pending;
  }
};
// False (errno set) when the journal cannot be read.
bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail);

}  // namespace votedata
