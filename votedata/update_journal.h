// The update journal KIVOR.JNL: every change a door makes to the data files (a
// vote, a changed vote, an own choice, a new topic) is one change of at most
// one topic record and one vote record, and is made so that a program stopped
// at any moment, or a machine that stops at any moment, leaves the files
// either as before the change or as after it. The journal is a header
// (UpdateJournalHeader) and a ring of kJournalSlots change records after it,
// each the size of the header; change number s (from 1) has slot
// 1 + (s - 1) % kJournalSlots, and the header names the last change written
// and the machine's boot (its boot id) in which the journal was last found in
// order. The file grows slot by slot to its full size and is then only
// written over. The protocol (see also data_files.h):
//
//  1. Under the update lock, the change is built on the files as they will be
//     once every change written before it is in them (the holder's view:
//     the data files with the new records of the changes still waiting put
//     over them). Its record (the records as they were and are to become,
//     where they go, the lengths of both files before it) is written to its
//     slot marked "KIVORUPD", then the header naming it; nothing is synced,
//     and the update lock is let go. A change written is a change waiting.
//  2. Under the sync lock, the first of the waiting nodes to get it (the
//     leader) reads the header's last change and the waiting records up to
//     it, makes the journal durable with one sync, which holds every one of
//     them (group commit: the nodes that wrote while the sync before ran
//     share this one), and writes their new records into the data files in
//     order, not synced, each record's mark turned to "KIVORDON" once its
//     records are in. The others find their records done and are told so.
//     The data files are never written before a change's record is durable.
//  3. A change whose number is a multiple of kCheckpointChanges (half the
//     ring) makes both data files durable before it is marked done: a slot is
//     written over only once what its old record changed is durable, since
//     at most kMaxWaitingChanges changes wait at once.
//  Should step 1 fail (a full disk), the header is put back and the slot cut
//  off: nothing happened. Should the sync of step 2 fail, or a data file's
//  write, the records not yet in the data files are marked "KIVORVOD"
//  (void), last first, and the journal synced: the records of the one that
//  failed put back first, an append cut off again, both made durable. A void
//  change did not happen, and neither did any change written after it, which
//  was built on it: their callers are told so. The next holder of the update
//  lock names the change before the first void one in the header again, and
//  the next change takes its number.
//
// Recovery:
//  - A program stopped after step 1 left a change waiting; the next leader
//    (the next change's commit, or the start of the editor or the repair)
//    makes it durable and writes it. A leader stopped in the middle of step 2
//    leaves the rest to the next: writing a change's new records again is
//    harmless.
//  - A machine that stopped lost what the data files had not made durable
//    since the last checkpoint, and the ring has all of it; it may also have
//    lost records, or the header, never made durable. So whoever finds the
//    header naming another boot than the machine's (or torn) finds the
//    committed run: the records of the ring's last round (the numbers up to
//    the header's, kJournalSlots of them at most), in order from the oldest,
//    up to the first missing, torn or void one (a change is told to its
//    caller as stored only once it and all before it were durable), makes it
//    durable, writes the new records of all of it again, oldest first,
//    makes the data files durable, marks what follows void and names this
//    boot in the header: every program that opens the files (waiting for the
//    update lock only then), and every holder of the update lock. Within one
//    boot the data files' writes are never lost and the ring is not
//    replayed: data files put back from a backup without their KIVOR.JNL are
//    not changed by an old journal until the machine starts again. The
//    editor and the repair commit what waits, make the data files durable
//    and empty the journal durably before they change anything.
//
// What a reader sees (data_files.h): the files as they are, except the
// records that the records not done (waiting or void) name: those read as
// the first of them found them, and an append any of them made is not
// counted. The holder of the update lock sees the files as the waiting
// changes will leave them. RecordFile asks ReadJournalTail for the run of
// records not done, before and after each read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "votedata/record_file.h"
#include "votedata/records.h"

namespace platform {
class Console;
}

namespace votedata {

inline constexpr const char* kUpdateJournalFileName = "KIVOR.JNL";

struct UpdateJournalRecord {
  std::array<char, 8> mark;  // "KIVORUPD" waiting, "KIVORDON" done, "KIVORVOD" void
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
  std::array<char, 8> mark;     // "KIVORJNL"
  std::uint32_t version;        // 2
  std::array<char, 36> bootId;  // the boot in which the journal was last found in order
  std::uint32_t lastSequence;   // the number of the last change (0: none yet)
  std::uint32_t reserved;       // 0
  // The last change a sync took (0: none yet). Not under the checksum: the
  // leader of a sync writes it alone, and a header write leaves it as it is.
  std::uint32_t claimed;
  std::array<char, 3264 - 60> unused;  // 0
  std::uint64_t checksum;              // 64-bit FNV-1a, 8 bytes at a time, of the first 56
  std::array<char, 8> endMark;         // "KIVOREND"
};
static_assert(offsetof(UpdateJournalHeader, bootId) == 12);
static_assert(offsetof(UpdateJournalHeader, claimed) == 56);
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

// The byte length of a data file (the topic file when `topicFile`, of
// records of `recordSize` bytes) once the change `r` is made.
std::int64_t BytesAfter(const UpdateJournalRecord& r, bool topicFile, std::size_t recordSize);

// The ring's slots, how often the data files are made durable, and how many
// changes may wait at once (a change that would pass it is not stored).
inline constexpr std::uint32_t kJournalSlots = 512;
inline constexpr std::uint32_t kCheckpointChanges = kJournalSlots / 2;
inline constexpr std::uint32_t kMaxWaitingChanges = kCheckpointChanges - 1;

// A change written to the journal, as its writer knows it.
struct JournalEntry {
  std::uint32_t sequence = 0;
  std::uint64_t checksum = 0;
};

// Step 1 of the protocol: writes `change`, built on the holder's view, and
// the header naming it, not synced; the caller holds the update lock and lets
// it go afterwards. False when a write failed (the log has a line naming the
// file and the reason, and nothing happened) or too many changes wait.
bool WriteJournalledChange(const JournalledFiles& files, const RecordChange& change,
                           JournalEntry* entry);

enum class EntryState {
  kDone,     // its records are in the data files
  kWaiting,  // written, not yet durable
  kVoid,     // it did not happen (its sync or a write failed, or one before it)
};
// What became of `entry`. Only kDone is final without the sync lock; under
// it, nothing changes the answer.
EntryState StateOf(const JournalledFiles& files, const JournalEntry& entry);

// Step 2 in two parts, under the sync lock. First the leader reads the
// waiting changes and claims them for its sync (the header's `claimed` names
// the last it took), then reads their marks again: one that a waiting node
// made void meanwhile (WithdrawChange) is left out, and so is every change
// after it. `claimed` is false when the claim could not be written (the log
// says why): the leader then holds the update lock until its sync is over,
// which keeps every withdrawal out.
std::vector<UpdateJournalRecord> ClaimWaitingChanges(const JournalledFiles& files, bool* claimed);
// Then: the journal made durable, the claimed
// changes written into the data files in order and marked done; on a
// failure they are made void (the log says why). A failure to make that
// durable ends the program with the run-time error report. `through`, when
// given, receives the number of the last change written into the data
// files (0: none).
void CommitClaimedChanges(const JournalledFiles& files,
                          const std::vector<UpdateJournalRecord>& group,
                          std::uint32_t* through = nullptr);
// Both at once, for a program that holds the files alone (or both locks).
void CommitWaitingChanges(const JournalledFiles& files);

enum class Withdrawal {
  kWithdrawn,  // it is void now (or was): it will never be stored
  kDone,       // it is stored
  kClaimed,    // a sync under way may have taken it: that sync's end tells
};
// Under the update lock: a waiting change whose caller gave up waiting for
// the sync lock made void, durably, and so every change written after it,
// unless a sync has claimed it. The mark is written before the claim is read
// again, as the leader writes its claim before it reads the marks again, so
// that one of the two always sees the other's.
Withdrawal WithdrawChange(const JournalledFiles& files, const JournalEntry& entry);

// Whether the journal's header names another boot than this one (or there is
// no whole header while records follow): its changes are then written again
// by BringJournalUpToDate. Read without any lock.
bool JournalFromAnotherBoot(const platform::FileHandle& journal, std::string_view bootId);

// What every holder of the update lock does first: after a machine stopped
// (JournalFromAnotherBoot), the committed run written again, what follows it
// made void and this boot named in the header; else, after a void change, the
// change before it named in the header again. A journal of version 1 (one
// record, left by an older version) has its change finished and is emptied.
// The caller holds the update lock or the files alone.
void BringJournalUpToDate(const JournalledFiles& files);

// BringJournalUpToDate and CommitWaitingChanges, then the data files made
// durable and the journal emptied durably: for the programs that change the
// files by other ways than the journal (the editor, the repair), before they
// do, holding the files alone. A failed sync ends the program with the
// run-time error report.
void ReplayAndEmptyJournal(const JournalledFiles& files);

// BringJournalUpToDate and CommitWaitingChanges, for a program that holds
// the files alone: true when a change was waiting or left half done.
bool RecoverInterruptedUpdate(const JournalledFiles& files);

// The change of a journal of version 1 left to finish, or, with
// `waitingToo`, the first change still waiting (for a program that holds the
// files alone: one whose program stopped), found without writing anything:
// false when there is none.
bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record,
                           bool waitingToo = true);

// What a reader of the data files needs of the journal's end, read without
// any lock: the header's last change and the run of records not done that
// ends it, oldest first. Two looks that are equal saw no change begin or end
// between them.
struct JournalTail {
  off_t bytes = 0;
  std::uint32_t last = 0;  // the header's last change (0: none)
  std::vector<UpdateJournalRecord> run;
  // The waiting changes at the run's start, before the first void one.
  std::size_t waiting = 0;
  bool SameAs(const JournalTail& o) const;
};
// False (errno set) when the journal cannot be read.
bool ReadJournalTail(const platform::FileHandle& journal, JournalTail* tail);

}  // namespace votedata
