// The two data files together, the lock protocol that lets many door nodes and
// the editor share them, and the vote scans.
//
// Lock protocol (open-file-description locks, see platform/files.h):
//  - Session lock: a one-byte range far past the records of both KIVOR1.DAT and
//    KIVOR2.DAT. Every door holds it shared on both files for its whole session,
//    and so does the interactive editor, whose saved texts are changes under
//    the update lock (topic_change.h); the editor turns it exclusive, without
//    waiting, only for a topic deletion or the statistics export, and /REPAIR
//    takes it exclusive. So those never run under a running door, and a door
//    never starts while they work. Neither program waits for it: a door that
//    is refused tries again, five attempts 200 ms apart, then tells the caller
//    and the local console that the voting booth is closed for maintenance and
//    ends with exit code 0; the editor that is refused asks the sysop to quit
//    the door sessions and ends with exit code 0. Neither has changed anything.
//  - Deletion journal: a topic deletion interrupted in the middle (KIVOR.TMP,
//    see deletion.h) is finished or undone by the next program that gets the
//    session lock, under the exclusive lock (a door takes it for that moment).
//  - Update lock: a second one-byte range of KIVOR1.DAT, held exclusive
//    while a change (a topic together with its vote record, or an append) is
//    built and written to the journal, so no node loses another node's vote
//    or topic. Under it a vote reads the topic anew and looks up the
//    caller's earlier vote again, as the changes still waiting for their
//    sync will leave them (RecordFile::ReadAsHolder). It is never held while
//    the program waits for a caller's key, nor during a sync, and the
//    editor, holding the files alone, does not need it. Only changes take
//    it: no read ever does, and start-up does not wait for it.
//  - Sync lock: a third one-byte range, held exclusive by the leader of a
//    sync (update_journal.h's step 2): it claims the changes waiting, makes
//    the journal durable with one sync and writes them into the data files.
//    Every node that wrote a change takes it after letting the update lock
//    go, unless its change is done already, and finds it done or leads the
//    next sync; so the changes written while one sync runs share the next.
//    The data files are written only under it. A holder of the sync lock may
//    wait for the update lock (a leader that could not write its claim);
//    a holder of the update lock never waits for the sync lock.
//  - The read rule: reads never wait for a writer, and never see a change
//    that is not done. Every change is one journalled change (below): its
//    record names the records it changes and the files' lengths before it,
//    and its mark turns from "KIVORUPD" (waiting) to "KIVORDON" only once
//    both records are in the data files. RecordFile::Count, Read and
//    ReadBlock of the open data files (DataFiles follows the journal with
//    them) look at the journal's end, the run of records not done, before
//    and after they read: when the two looks differ, a change began, ended
//    or was made void meanwhile and the read is made again; when they
//    agree, each record the run names reads as it was before the first
//    record of the run naming it, and what the run appends is not counted.
//    So a reader sees each change whole or not at all: not a torn append,
//    not a record half-written, not a change whose sync has not yet
//    happened or failed, not one a stopped or killed writer left. The
//    moment of storing alone reads otherwise, under the update lock.
//  - What a door session keeps of the vote file (caller_votes.h: the
//    caller's own votes by record number, and how far it has read) relies on
//    this: while doors run, the vote file only grows by appended records, and
//    a record is changed in place only by a changed vote, which keeps its
//    topic and its voter (the topic's counts change with it, so topic records
//    are always read anew). So every vote record a read counts is final in
//    its topic and its voter, and the session reads what was appended (its
//    first look: the whole file) without any lock. A deletion renumbers and
//    shortens the file, but only under the exclusive session lock, with no
//    door running. A file shorter than what a session has read, or a record
//    that is no longer the caller's vote on its topic, has the session read
//    the whole file again.
//  - Waiting for the update lock: its holder may never let go (a node stopped
//    with SIGSTOP in the middle of a vote keeps its locks). The wait blocks
//    in F_OFD_SETLKW, so the lock passes to a waiter as soon as its holder
//    lets go, cut short by every signal (no SA_RESTART) and by a timer
//    signal every 50 ms (platform::WaitForLock; a timer of a write within
//    puts it back), and at each wake-up asks the files' lockWatch: a door's
//    looks at the caller's line itself and ends the session, as its key wait
//    would, on SIGTERM or Ctrl-Break, a lost carrier (the line's end read on
//    its descriptor, or SIGHUP), the caller's time up and the idle limit; so
//    a waiting node never outlives its caller or its time. After 10 s it tells
//    the caller the booth is busy, and a key then gives the wait up. Nothing
//    has been written when a wait ends so; a wait of a second or more is
//    logged with its length. The wait for the sync lock is watched the same
//    way; a change given up there, or whose session ends there, is taken
//    back (made void, under the update lock) unless the sync under way has
//    claimed it, and then the node waits on for that sync without giving up
//    (a session that ends then leaves its change to it).
//  - The ballot rules (KIVOR3.DAT, topic_rules.h) are written only under the
//    update lock, or inside a deletion's or repair's journal; they are read
//    without it, since each rules change is one record written whole.
//  - While the update lock is held, and during a deletion, Ctrl-Break and
//    SIGTERM are acted on only once the change is over (platform::DeferBreak):
//    a program never ends between the writes of one change by its own hand.
//
// Recovery protocol (crash safety; details in update_journal.h and deletion.h):
//  - Every change a door makes (a vote, a changed vote, an own choice, a new
//    topic) is one journalled change: its record is written to its slot of
//    KIVOR.JNL's ring and the header names it, under the update lock; then a
//    leader under the sync lock makes the journal durable (one sync for
//    every change waiting), writes the topic and vote records, not synced,
//    and marks each record done. Every 256 changes (half the ring) the data
//    files are made durable.
//  - A change whose program stopped before its sync waits in the journal
//    and is made durable and written by the next leader; one whose leader
//    stopped in the middle of writing it is written again by the next.
//  - After the machine stopped (the journal's header names an earlier boot),
//    the first holder of the update lock, and every program's start-up,
//    which waits for the lock only then, finds the committed run (the
//    records in number order up to the first missing, torn or void one: a
//    change is told stored only once it and every one before it are
//    durable), writes its new records again, oldest first, and makes the
//    rest void: what the data files lost since the last checkpoint comes back
//    whole, and no change comes back without those before it.
//  - A change whose sync or data write fails is made void with every change
//    written after it, which were built on it (a data file's half-written
//    records put back and made durable first); their callers are told the
//    vote or topic was not stored, the log names the file and the reason.
//    A full disk while a record is written needs nothing written to undo, so
//    it is a message, not the run-time error.
//  - The editor and the repair commit what waits, make the data files
//    durable and empty the journal durably before they change the files. A
//    topic deletion has its own journal, KIVOR.TMP (deletion.h), finished or
//    undone under the exclusive lock before KIVOR.JNL is looked at.
//  - A file created by either program (a data file, KIVOR.JNL) has its
//    directory entry made durable.
// So, for a checker: the records of KIVOR.JNL after the last one marked
// "KIVORDON" and up to the one its header names are changes waiting for their
// sync ("KIVORUPD") or void ("KIVORVOD", and every one after a void one);
// the data files hold every change marked done, or, after a machine stopped,
// every change of the committed run once it is written again.
// The ranges lie beyond any record, and the locks are advisory: they order
// the programs among themselves and never block a read or write. They belong
// to the open file, so a forked child shares its parent's. A lock refused
// because another session holds it is reported to the code that asked for it
// (SessionOpen::kLocked); any other lock failure ends the program with the
// run-time error report.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/program.h"
#include "votedata/caller_votes.h"
#include "votedata/record_file.h"
#include "votedata/records.h"
#include "votedata/topic_rules.h"
#include "votedata/update_journal.h"

namespace platform {
class Calendar;
class Console;
}  // namespace platform

namespace votedata {

inline constexpr off_t kSessionLockOffset = 0x7FFFFFFF00LL;
inline constexpr off_t kUpdateLockOffset = 0x7FFFFFFF01LL;
inline constexpr off_t kSyncLockOffset = 0x7FFFFFFF02LL;

inline constexpr const char* kTopicFileName = "KIVOR1.DAT";
inline constexpr const char* kVoteFileName = "KIVOR2.DAT";

struct DataFiles {
  RecordFile topics{kTopicRecordSize, kTopicFileName};
  RecordFile votes{kVoteRecordSize, kVoteFileName};
  platform::FileHandle journal;  // KIVOR.JNL, see update_journal.h
  // Every file access of the data files and their journals goes through it.
  platform::FileSystem* fileSystem = &platform::SystemFileSystem();
  // What this session has read of the vote file; emptied whenever the files
  // are opened or closed here, or a topic is deleted.
  CallerVotes callerVotes;
  // The sysop's log of what went wrong with the files: the local console of
  // the program that holds them (see platform::Console::CopyLineToLocalLog);
  // none: standard error, unless that is standard input or output.
  platform::Console* log = nullptr;
  // What a wait for the update lock watches (a door's: signals, its caller,
  // its time); none: only Ctrl-Break and SIGTERM end the wait.
  platform::LockWatch* lockWatch = nullptr;
  // This boot's id (platform::BootId), read as the files are opened.
  std::string bootId;
  // The time a vote's topic is closed by (topic_rules.h); none: only a topic
  // the sysop closed counts as closed.
  platform::Calendar* calendar = nullptr;
};

// The open files as the update journal's functions take them.
JournalledFiles Journalled(const DataFiles& files);

enum class SessionOpen {
  kOpened,
  kLocked,       // the other kind of session holds the lock (a door, or the editor)
  kUnavailable,  // a file cannot be opened or created (errno tells why)
};

// Opens (creating what is missing) KIVOR1.DAT and KIVOR2.DAT in `dir` (empty or
// ending in "/") and takes the session lock: shared for a door, exclusive
// for the editor, never waiting for it (a door that wants to try again calls
// this again). An interrupted topic deletion is finished or undone first (see
// deletion.h): a door that finds one takes the lock exclusive for that, then
// shared, and reports kLocked when another session holds the files. A file
// that exists but cannot be opened is never created anew, nor is the other
// file created then; on kLocked and kUnavailable both files are closed. On
// kUnavailable `failedPath`, when given, receives the path of the file that
// could not be opened or created.
SessionOpen OpenDataFiles(DataFiles& files, std::string_view dir, bool exclusive,
                          std::string* failedPath = nullptr);

// Takes (or converts) the session lock on both open files without waiting.
// False when another session holds a conflicting lock; then neither file keeps
// a session lock taken here. Any other lock failure ends the program with the
// run-time error report.
bool TakeSessionLock(const DataFiles& files, platform::LockKind kind);

// RAII holder of the update lock; waits for it (watched by the files'
// lockWatch), then brings the journal up to date (update_journal.h: after a
// machine restart, the committed run written again; after a void change,
// its number given back) and has both files read as the holder reads them.
// While it is held, a Ctrl-Break or SIGTERM is acted on only after it
// (platform::DeferBreak): no change is cut in the middle.
// The wait is logged (how long, and whether the caller gave up) once it
// lasted kWaitWorthLoggingMs or more. With kTry it does not wait at all.
// Held() is false when the lock was not taken: the watch gave the wait up,
// or, with kTry, another program holds it.
class UpdateLock {
 public:
  enum How { kWait, kTry };
  explicit UpdateLock(const DataFiles& files);
  UpdateLock(const DataFiles& files, How how);
  ~UpdateLock() { Release(); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  bool Held() const { return held_; }
  // Lets the lock go before its end (StoreChange does, once its change is
  // written to the journal).
  void Release();

 private:
  int fd_;
  const DataFiles& files_;
  bool held_ = false;
  std::optional<platform::DeferBreak> deferBreak_;
  JournalTail tail_;  // what the holder's reads are built on
};
inline constexpr std::int64_t kWaitWorthLoggingMs = 1000;

// The vote scans, for the caller `userName` (compared cut to 36 characters,
// byte for byte, a stored name without the control bytes an older record may
// hold), through the session's index of the caller's votes: a look reads only
// what was appended since the last one (the first look the whole file, in
// large blocks), by the read rule above, without any lock.
//
// FindVote: the record number of the caller's first vote on topic record
// `topic`, nullopt when there is none. `found`, when given, receives that
// record, read anew.
std::optional<std::int32_t> FindVote(DataFiles& files, std::int32_t topic,
                                     std::string_view userName, VoteRecord* found = nullptr);

// TopicsVotedBy: bit t is set when the caller has voted on topic t.
std::bitset<kMaxVotableTopics> TopicsVotedBy(DataFiles& files, std::string_view userName);

enum class StoreOutcome {
  kStored,
  kNotStored,  // a write or sync failed (the log says which and why)
  kGivenUp,    // the caller gave up waiting for another node's sync; nothing stored
};
// Stores `change`, built under `lock` (held) on what the holder reads: its
// record is written to the journal, the lock let go, and then the change is
// made durable under the sync lock, together with every change written
// meanwhile (update_journal.h), by this program, or by another that got the
// sync lock first. kStored once it is in the data files. The wait for the
// sync lock is watched as the update lock's wait is (the files'
// lockWatch): when the caller gives up, or the session ends, the change is
// taken back (made void) under the update lock, unless a sync under way
// has it already; then the wait goes on without giving up, and a session
// that ends leaves it to that sync. A wait of kWaitWorthLoggingMs or more
// is logged.
StoreOutcome StoreChange(const DataFiles& files, UpdateLock& lock, const RecordChange& change);

enum class StoreResult {
  kStored,
  kNotStored,        // a write failed (the log says which and why); the files are as before
  kCountFull,        // a count of the topic would pass 32767
  kTopicNotVotable,  // the topic's record number is above 255: a vote cannot name it
  kTopicFull,        // an own choice was asked for a topic that has 20 choices
  kNoSuchTopic,      // no topic record of that number
  kBadChoice,        // no listed choice of that number, or an empty own choice
  kGivenUp,          // the caller gave up waiting for another node's change; nothing written
  kTopicClosed,      // the topic is closed (topic_rules.h)
  kNoOwnChoices,     // an own choice was asked for a topic that takes none
  kChoicesChanged,   // a choice the caller was shown has another text now
};

// A whole vote, stored under the update lock as one journalled change
// (update_journal.h): the topic record is read anew, the caller's earlier
// vote on it looked up again (what was appended since the session's last
// look is read, and the caller's own record read anew), the counts changed,
// the topic written and the vote appended or overwritten. `choice` is a listed
// choice (1..choiceCount), or 0 with `ownChoice` the text of a new choice
// (cut to 70 characters; it becomes choice choiceCount + 1). A new vote adds
// one to its choice and to totalVotes and appends a vote record; an earlier
// vote of the caller on the topic is replaced instead (its record overwritten
// in place, one vote moved from the old choice to the new, totalVotes
// unchanged), so a caller never holds two votes on one topic. On any refusal
// nothing is written; a topic closed by its rules, read anew under the lock,
// takes no vote, and one that takes no own choices no own choice; a vote that
// would carry its choice's count or the topic's
// total past 32767 is refused (kCountFull, and the log says so). `topicOut`
// receives the topic as stored.
// With `asShown`, the topic as the caller was shown it: when one of the
// choices shown (and still there) reads differently under the lock, or a
// shown choice is gone, the vote is refused (kChoicesChanged; `topicOut`
// receives the topic as it is now), so that nobody votes on a choice whose
// text the sysop changed meanwhile.
StoreResult StoreVote(DataFiles& files, std::int32_t topic, int choice, std::string_view ownChoice,
                      std::string_view userName, TopicRecord* topicOut = nullptr,
                      const TopicRecord* asShown = nullptr);

enum class AppendResult {
  kAppended,
  kListFull,   // 256 topics exist already (more could not carry votes)
  kNotStored,  // a write failed (the log says which and why); the files are as before
  kGivenUp,    // the caller gave up waiting for another node's change; nothing written
};

// Appends a new topic under the update lock as one journalled change, its
// rules `rules` put in KIVOR3.DAT first (topic_rules.h). `recordNumber`
// receives its record number. (A trailing partial record is overwritten by
// the new topic.)
AppendResult AppendTopic(const DataFiles& files, const TopicRecord& topic,
                         std::int32_t* recordNumber = nullptr, const TopicRules& rules = {});

}  // namespace votedata
