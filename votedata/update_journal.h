// The update journal KIVOR.JNL: every change a door makes to the data files (a
// vote, a changed vote, an own choice, a new topic) is one change of at most
// one topic record and one vote record, and is made so that a program stopped
// at any moment, or a machine that stops at any moment, leaves the files
// either as before the change or as after it, once the next program has taken
// the update lock. The protocol (see also data_files.h):
//
//  1. Under the update lock, the change's record is written to KIVOR.JNL (at
//     offset 0, over whatever was there) and made durable: the records as
//     they were and as they are to become, where they go, and the lengths of
//     both files before the change.
//  2. The topic record and then the vote record are written in place (or
//     appended) and both files are made durable.
//  3. The journal's mark is cleared (not made durable: see below).
//  Should step 1 fail, nothing else is written; should step 2 fail (a full
//  disk, an I/O error), the old records are written back, an append is cut
//  off again, and the journal is cleared durably: the change did not happen
//  and the caller is told so.
//
// Recovery: whoever takes the update lock (every change does, and so does
// every program that opens the files) first reads the journal. A journal
// record whose marks, version and checksum agree is a change that its program
// did not finish (a program holds the update lock for the whole change, and
// a program that ends for any reason loses its locks): it is finished by
// writing the new records again and making both files durable (or, when that
// fails, undone as above), and the journal is cleared durably. A torn or
// cleared record is no change: the data files were not touched by it (a torn
// one has its mark cleared then, so a mark always means a change to finish;
// a record whose numbers do not fit the files counts as torn). Writing
// the new records again is harmless when they are there already, so a
// recovery that is itself stopped is simply repeated, and a journal whose
// clearing (step 3) was lost in a machine crash only writes once more what the
// files hold: every later change first puts its own record durably over it,
// and the editor makes the cleared journal durable before it changes
// anything.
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
  std::array<char, 8> mark;  // "KIVORUPD"; cleared once the change is over
  std::uint32_t version;     // 1
  std::int32_t topicNumber;  // the topic record changed (= the old count: appended)
  std::int32_t voteNumber;   // the vote record changed (= the old count: appended), or -1
  std::int32_t reserved;     // 0
  std::int64_t topicBytes;   // KIVOR1.DAT's length before the change
  std::int64_t voteBytes;    // KIVOR2.DAT's length before the change
  TopicRecord topicBefore;   // as it was (meaningless for an append)
  TopicRecord topicAfter;    // as it is to become
  VoteRecord voteBefore;
  VoteRecord voteAfter;
  std::array<char, 2> padding;  // 0
  std::uint64_t checksum;       // 64-bit FNV-1a of everything before it
  std::array<char, 8> endMark;  // "KIVOREND"
};
static_assert(offsetof(UpdateJournalRecord, topicBefore) == 40);
static_assert(offsetof(UpdateJournalRecord, voteBefore) == 40 + 2 * kTopicRecordSize);
static_assert(offsetof(UpdateJournalRecord, checksum) == 3264);
static_assert(sizeof(UpdateJournalRecord) == 3280);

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

// Makes `change` by the protocol above; the caller holds the update lock.
// False when a step failed: the files are then as before, and the log
// (`files.log`) has a line naming the file and the reason. A failure to
// undo ends the program with the run-time error report; the journal then
// still holds the change, which the next holder of the update lock finishes.
bool MakeJournalledChange(const JournalledFiles& files, const RecordChange& change);

// Finishes (or undoes) a change that its program did not finish; the caller
// holds the update lock or the files alone. True when there was one.
bool RecoverInterruptedUpdate(const JournalledFiles& files);

// The change that RecoverInterruptedUpdate would finish, found without
// writing anything: false when there is none (a cleared, torn or empty
// journal). The caller holds the update lock, either side of it.
bool FindInterruptedUpdate(const JournalledFiles& files, UpdateJournalRecord* record);

}  // namespace votedata
