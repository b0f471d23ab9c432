#include "votedata/data_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "platform/calendar.h"
#include "platform/console.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/deletion.h"
#include "votedata/update_journal.h"

namespace votedata {

namespace {

void CloseBoth(DataFiles& files) {
  files.topics.FollowJournal(nullptr, true);
  files.votes.FollowJournal(nullptr, false);
  files.topics.Close();
  files.votes.Close();
  files.journal.Close();
  files.callerVotes.Forget();
}

// Opens (creating it when missing) the update journal at `path`; false with
// errno set when it cannot be opened (a read-only directory, say).
bool OpenUpdateJournal(DataFiles& files, const std::string& path) {
  platform::FileSystem& fs = *files.fileSystem;
  if (files.journal.Open(path, O_RDWR, fs)) return true;
  if (errno == ENOENT && files.journal.Open(path, O_RDWR | O_CREAT, fs)) {
    fs.SyncDirectory(platform::DirectoryOf(path));
    return true;
  }
  return false;
}

// A lock request refused because another open of the file holds a conflicting
// lock; every other failure is an error of the lock itself.
bool Refused(int err) {
  return err == EAGAIN || err == EACCES;
}

// Takes (or converts) the session lock on both files without waiting. False
// when another session holds a conflicting lock; then neither file keeps a
// session lock taken here.
bool LockSession(const DataFiles& files, platform::LockKind kind) {
  const RecordFile* both[] = {&files.topics, &files.votes};
  for (std::size_t i = 0; i < 2; ++i) {
    if (platform::LockRange(both[i]->Fd(), kSessionLockOffset, 1, kind, false)) continue;
    int err = errno;
    for (std::size_t j = 0; j < i; ++j) platform::UnlockRange(both[j]->Fd(), kSessionLockOffset, 1);
    if (!Refused(err)) {
      const char* name = i == 0 ? kTopicFileName : kVoteFileName;
      platform::RunError(platform::DosStatusFromErrno(err), std::string(name) + " lock");
    }
    return false;
  }
  return true;
}

void UnlockSession(const DataFiles& files) {
  platform::UnlockRange(files.topics.Fd(), kSessionLockOffset, 1);
  platform::UnlockRange(files.votes.Fd(), kSessionLockOffset, 1);
}

// Brings the session's index of the caller's votes up to date, without the
// update lock: the vote file's reads never see a change that is not done
// (data_files.h), so every record they count is final in its topic and its
// voter. Nothing is read when the file has not grown.
void Look(DataFiles& files, std::string_view storedName) {
  if (files.callerVotes.Current(storedName, files.votes.Count())) return;
  files.callerVotes.Refresh(files.votes, storedName);
}

// The record number of the caller's first vote on topic record `topic`,
// read anew into `found`. Each record the index names is read again and
// checked to be the caller's vote on that topic; one that is not (the file
// was changed by other means than a door's vote) has the whole file read
// again.
std::optional<std::int32_t> CallersVote(DataFiles& files, std::int32_t topic,
                                        std::string_view userName, VoteRecord* found) {
  const std::string_view name = StoredName(userName);
  for (int look = 0; look < 2; ++look) {
    Look(files, name);
    const std::int32_t n = files.callerVotes.RecordOf(topic);
    if (n < 0) return std::nullopt;
    VoteRecord vote{};
    if (files.votes.ReadBlock(n, 1, &vote) == 1 && vote.topicIndex == topic &&
        SameVoter(vote, name)) {
      if (found != nullptr) *found = vote;
      return n;
    }
    files.callerVotes.Forget();
  }
  return std::nullopt;
}

}  // namespace

JournalledFiles Journalled(const DataFiles& files) {
  return {files.topics, files.votes, files.journal, files.log, files.bootId};
}

bool TakeSessionLock(const DataFiles& files, platform::LockKind kind) {
  return LockSession(files, kind);
}

SessionOpen OpenDataFiles(DataFiles& files, std::string_view dir, bool exclusive,
                          std::string* failedPath) {
  CloseBoth(files);
  const std::string topicPath = platform::ResolveFileName(dir, kTopicFileName);
  const std::string votePath = platform::ResolveFileName(dir, kVoteFileName);

  // Both files are opened before either is created, so that a file that exists
  // but cannot be opened leaves the directory exactly as it was.
  auto unavailable = [&files, failedPath](const std::string& path) {
    int err = errno;
    CloseBoth(files);
    if (failedPath != nullptr) *failedPath = path;
    errno = err;
    return SessionOpen::kUnavailable;
  };
  platform::FileSystem& fs = *files.fileSystem;
  const OpenResult topicOpen = files.topics.Open(topicPath, false, fs);
  if (topicOpen == OpenResult::kFailed) return unavailable(topicPath);
  const OpenResult voteOpen = files.votes.Open(votePath, false, fs);
  if (voteOpen == OpenResult::kFailed) return unavailable(votePath);
  if (topicOpen == OpenResult::kNotFound &&
      files.topics.Open(topicPath, true, fs) == OpenResult::kFailed)
    return unavailable(topicPath);
  if (voteOpen == OpenResult::kNotFound &&
      files.votes.Open(votePath, true, fs) == OpenResult::kFailed)
    return unavailable(votePath);

  const platform::LockKind kind =
      exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared;
  if (!LockSession(files, kind)) {
    CloseBoth(files);
    return SessionOpen::kLocked;
  }
  // The lock is held now, so no deletion is running; a journal left behind is
  // that of an editor that stopped in the middle of one. Only a sole holder of
  // the files may finish or undo it.
  if (DeletionJournalExists(dir)) {
    if (!exclusive) {
      UnlockSession(files);
      if (!LockSession(files, platform::LockKind::kExclusive)) {
        CloseBoth(files);
        return SessionOpen::kLocked;
      }
    }
    RecoverInterruptedDeletion(files, dir);
    // Turning the exclusive lock into a shared one never conflicts.
    if (!exclusive) LockSession(files, platform::LockKind::kShared);
  }
  const std::string journalPath = platform::ResolveFileName(dir, kUpdateJournalFileName);
  if (!OpenUpdateJournal(files, journalPath)) return unavailable(journalPath);
  files.topics.FollowJournal(&files.journal, true);
  files.votes.FollowJournal(&files.journal, false);
  // Start-up never waits for a writer: with the update lock held, its holder
  // has brought the journal up to date, and a change it is stopped in is
  // finished by the next holder. Only a journal from before the machine
  // last started (its changes perhaps not all in the data files; see
  // update_journal.h) is waited for and replayed first. The editor, about to
  // change the files by other ways than the journal, makes them durable and
  // empties the journal first.
  files.bootId = platform::BootId();
  const bool replay = JournalFromAnotherBoot(files.journal, files.bootId);
  UpdateLock lock(files, replay ? UpdateLock::kWait : UpdateLock::kTry);
  if (exclusive && lock.Held()) ReplayAndEmptyJournal(Journalled(files));
  return SessionOpen::kOpened;
}

namespace {

// Waits (watched by `watch`) for the exclusive lock of `offset`; the log
// names a wait of kWaitWorthLoggingMs or more, for `what`.
platform::LockWait WaitForDataLock(const DataFiles& files, off_t offset, platform::LockWatch& watch,
                                   std::string_view what) {
  std::int64_t waitedMs = 0;
  const platform::LockWait got = platform::WaitForLock(
      files.topics.Fd(), offset, 1, platform::LockKind::kExclusive, watch, &waitedMs);
  if (got == platform::LockWait::kFailed)
    platform::RunError(platform::DosStatusFromErrno(errno), std::string(kTopicFileName) + " lock");
  if (waitedMs >= kWaitWorthLoggingMs || got == platform::LockWait::kGivenUp)
    LogLine(files.log, "Waited " + text::IntToText(waitedMs / 1000) + "." +
                           text::IntToText(waitedMs % 1000 / 100) + " s for " + std::string(what) +
                           (got == platform::LockWait::kGivenUp ? "; the caller gave up" : ""));
  return got;
}

// A wait that looks at what ends the session, as a wait's first look does,
// and never tells the caller the booth is busy nor gives up: for a change
// that can no longer be given up.
class NoGivingUpWatch final : public platform::LockWatch {
 public:
  explicit NoGivingUpWatch(platform::LockWatch& watch) : watch_(watch) {}
  bool KeepWaiting(std::int64_t) override {
    watch_.KeepWaiting(0);
    return true;
  }

 private:
  platform::LockWatch& watch_;
};

// A waiting change whose caller gave up, or whose session ended, taken back
// under the update lock (update_journal.h). The lock is not waited for on
// the caller's behalf, only tried every 50 ms for a moment: kClaimed when
// another node keeps it.
Withdrawal Withdraw(const DataFiles& files, const JournalEntry& entry) {
  for (int i = 0; i < 5; ++i) {
    if (i > 0) platform::SleepUnlessSignalled(platform::kLockWatchIntervalMs);
    const UpdateLock lock(files, UpdateLock::kTry);
    if (lock.Held()) return WithdrawChange(Journalled(files), entry);
  }
  return Withdrawal::kClaimed;
}

// Makes a written change durable (update_journal.h's step 2): waits for the
// sync lock, watched as the update lock's wait is, and then leads the sync
// when another node's sync did not take the change.
StoreOutcome CommitChange(const DataFiles& files, const JournalEntry& entry) {
  const JournalledFiles journalled = Journalled(files);
  // Another node's sync may have made it durable already; nothing else is
  // final without the sync lock.
  if (StateOf(journalled, entry) == EntryState::kDone) return StoreOutcome::kStored;
  platform::BreakOnlyWatch breakOnly;
  platform::LockWatch& watch = files.lockWatch != nullptr ? *files.lockWatch : breakOnly;
  NoGivingUpWatch noGivingUp(watch);
  const std::string_view what = "another node's change of the data files";
  platform::LockWait got;
  try {
    got = WaitForDataLock(files, kSyncLockOffset, watch, what);
  } catch (const platform::ProgramEnd&) {
    // A session that ended while it waited stores nothing, where it can.
    Withdraw(files, entry);
    throw;
  }
  if (got == platform::LockWait::kGivenUp) {
    switch (Withdraw(files, entry)) {
      case Withdrawal::kWithdrawn:
        return StoreOutcome::kGivenUp;
      case Withdrawal::kDone:
        return StoreOutcome::kStored;
      case Withdrawal::kClaimed:
        // That sync's end tells whether it took the change.
        WaitForDataLock(files, kSyncLockOffset, noGivingUp, what);
        break;
    }
  }
  const bool gaveUp = got == platform::LockWait::kGivenUp;
  platform::DeferBreak deferBreak;
  struct Unlock {
    int fd;
    ~Unlock() { platform::UnlockRange(fd, kSyncLockOffset, 1); }
  } unlock{files.topics.Fd()};

  EntryState state = StateOf(journalled, entry);
  if (state == EntryState::kVoid) {
    if (gaveUp) return StoreOutcome::kGivenUp;
    LogLine(files.log, std::string(kUpdateJournalFileName) +
                           ": a change before it was not stored; the change was not stored");
    return StoreOutcome::kNotStored;
  }
  if (state == EntryState::kDone) return StoreOutcome::kStored;
  // This node leads: it claims what waits, and makes it durable. Without a
  // claim it holds the update lock meanwhile (a node that holds that lock
  // never waits for this one), which keeps every withdrawal out.
  bool claimed = false;
  std::vector<UpdateJournalRecord> group = ClaimWaitingChanges(journalled, &claimed);
  if (!claimed) {
    WaitForDataLock(files, kUpdateLockOffset, noGivingUp, "another node's change");
    group = ClaimWaitingChanges(journalled, &claimed);
  }
  std::uint32_t through = 0;
  CommitClaimedChanges(journalled, group, &through);  // a failure is logged there
  if (!claimed) platform::UnlockRange(files.topics.Fd(), kUpdateLockOffset, 1);
  state = StateOf(journalled, entry);
  // A change written whose done mark could not be written is stored too.
  return state == EntryState::kDone || (state == EntryState::kWaiting && through >= entry.sequence)
             ? StoreOutcome::kStored
             : StoreOutcome::kNotStored;
}

}  // namespace

UpdateLock::UpdateLock(const DataFiles& files) : UpdateLock(files, kWait) {}

UpdateLock::UpdateLock(const DataFiles& files, How how) : fd_(files.topics.Fd()), files_(files) {
  const std::string place = std::string(kTopicFileName) + " lock";
  if (!files.topics.IsOpen()) platform::RunError(platform::kStatusFileNotOpen, place);
  if (how == kTry) {
    if (!platform::LockRange(fd_, kUpdateLockOffset, 1, platform::LockKind::kExclusive, false)) {
      if (!Refused(errno)) platform::RunError(platform::DosStatusFromErrno(errno), place);
      return;
    }
  } else {
    platform::BreakOnlyWatch breakOnly;
    platform::LockWatch& watch = files.lockWatch != nullptr ? *files.lockWatch : breakOnly;
    if (WaitForDataLock(files, kUpdateLockOffset, watch,
                        "another node's change of the data files") != platform::LockWait::kTaken)
      return;
  }
  held_ = true;
  deferBreak_.emplace();
  if (!files.journal.IsOpen()) return;
  BringJournalUpToDate(Journalled(files));
  // With the journal up to date, the holder reads what its change is built on.
  if (!ReadJournalTail(files.journal, &tail_))
    platform::FileRunError(platform::kStatusDiskRead, std::string(kUpdateJournalFileName) + " read",
                           kUpdateJournalFileName, errno);
  files.topics.ReadAsHolder(&tail_);
  files.votes.ReadAsHolder(&tail_);
}

void UpdateLock::Release() {
  if (!held_) return;
  held_ = false;
  files_.topics.ReadAsHolder(nullptr);
  files_.votes.ReadAsHolder(nullptr);
  platform::UnlockRange(fd_, kUpdateLockOffset, 1);
  deferBreak_.reset();
}

StoreOutcome StoreChange(const DataFiles& files, UpdateLock& lock, const RecordChange& change) {
  JournalEntry entry;
  const bool written = WriteJournalledChange(Journalled(files), change, &entry);
  lock.Release();
  if (!written) return StoreOutcome::kNotStored;
  return CommitChange(files, entry);
}

std::optional<std::int32_t> FindVote(DataFiles& files, std::int32_t topic,
                                     std::string_view userName, VoteRecord* found) {
  if (topic < 0 || topic >= kMaxVotableTopics) return std::nullopt;
  return CallersVote(files, topic, userName, found);
}

std::bitset<kMaxVotableTopics> TopicsVotedBy(DataFiles& files, std::string_view userName) {
  Look(files, StoredName(userName));
  return files.callerVotes.Topics();
}

StoreResult StoreVote(DataFiles& files, std::int32_t topic, int choice, std::string_view ownChoice,
                      std::string_view userName, TopicRecord* topicOut,
                      const TopicRecord* asShown) {
  if (topic < 0) return StoreResult::kNoSuchTopic;
  UpdateLock lock(files);
  if (!lock.Held()) return StoreResult::kGivenUp;
  if (topic >= files.topics.Count()) return StoreResult::kNoSuchTopic;
  if (topic >= kMaxVotableTopics) return StoreResult::kTopicNotVotable;

  TopicRecord record;
  files.topics.Read(topic, &record);
  const int listed = UsableChoices(record);
  const bool own = choice == 0;
  // The rules as they are now: the sysop may have closed it meanwhile.
  const TopicRules rules = ReadTopicRules(files, topic);
  const std::int64_t now = files.calendar != nullptr ? files.calendar->NowUtcMinutes() : 0;
  if (rules.closed || (files.calendar != nullptr && IsClosed(rules, now)))
    return StoreResult::kTopicClosed;
  if (own && !rules.ownChoices) return StoreResult::kNoOwnChoices;
  if (asShown != nullptr) {
    const int shown = UsableChoices(*asShown);
    bool changed = listed < shown;
    for (int i = 0; i < std::min(shown, listed) && !changed; ++i)
      changed = asShown->choices[static_cast<std::size_t>(i)].View() !=
                record.choices[static_cast<std::size_t>(i)].View();
    if (changed) {
      if (topicOut != nullptr) *topicOut = record;
      return StoreResult::kChoicesChanged;
    }
  }
  if (own) {
    if (ownChoice.empty()) return StoreResult::kBadChoice;
    if (listed >= kMaxChoices) return StoreResult::kTopicFull;
  } else if (choice < 1 || choice > listed) {
    return StoreResult::kBadChoice;
  }

  // What was appended since the last look, and the caller's own record read
  // anew: the same caller on another node may have changed it.
  VoteRecord earlier;
  const std::optional<std::int32_t> earlierNumber = CallersVote(files, topic, userName, &earlier);

  if (own) {
    choice = listed + 1;
    record.choiceCount = static_cast<std::int16_t>(choice);
    record.choices[static_cast<std::size_t>(choice - 1)].Assign(ownChoice);
  }
  const int old = earlierNumber ? earlier.choiceNumber : 0;
  const bool moved = old >= 1 && old <= kMaxChoices;
  std::int16_t& count = record.votes[static_cast<std::size_t>(choice - 1)];
  // A count is 16 bits wide: a vote that would carry it past the top is
  // refused rather than stored as a negative count.
  const bool sameChoice = moved && old == choice;
  if ((!sameChoice && count == std::numeric_limits<std::int16_t>::max()) ||
      (!earlierNumber && record.totalVotes == std::numeric_limits<std::int16_t>::max())) {
    LogLine(files.log, std::string(kTopicFileName) + ": topic " + std::to_string(topic + 1) +
                           " cannot count more votes; the vote was not stored");
    return StoreResult::kCountFull;
  }
  if (moved) --record.votes[static_cast<std::size_t>(old - 1)];
  if (!earlierNumber) ++record.totalVotes;
  ++count;

  RecordChange change;
  change.topicNumber = topic;
  change.topic = record;
  change.voteNumber = earlierNumber ? *earlierNumber : files.votes.Count();
  change.vote.topicIndex = static_cast<std::uint8_t>(topic);
  change.vote.choiceNumber = static_cast<std::uint8_t>(choice);
  change.vote.voterName.Assign(StoredName(userName));
  switch (StoreChange(files, lock, change)) {
    case StoreOutcome::kStored:
      break;
    case StoreOutcome::kNotStored:
      return StoreResult::kNotStored;
    case StoreOutcome::kGivenUp:
      return StoreResult::kGivenUp;
  }
  if (!earlierNumber) files.callerVotes.NoteAppended(topic, change.voteNumber);
  if (topicOut != nullptr) *topicOut = record;
  return StoreResult::kStored;
}

AppendResult AppendTopic(const DataFiles& files, const TopicRecord& topic,
                         std::int32_t* recordNumber, const TopicRules& rules) {
  UpdateLock lock(files);
  if (!lock.Held()) return AppendResult::kGivenUp;
  const std::int32_t n = files.topics.Count();
  if (n >= kMaxVotableTopics) return AppendResult::kListFull;
  // Its rules first: a topic never exists without them.
  if (!PutRulesOfNewTopic(files, n, rules)) return AppendResult::kNotStored;
  RecordChange change;
  change.topicNumber = n;
  change.topic = topic;
  const StoreOutcome stored = StoreChange(files, lock, change);
  if (stored != StoreOutcome::kStored) {
    // Its rules go again, unless another topic has the number by now.
    UpdateLock again(files, UpdateLock::kTry);
    if (again.Held() && files.topics.Count() <= n) CutRules(files, n);
    return stored == StoreOutcome::kGivenUp ? AppendResult::kGivenUp : AppendResult::kNotStored;
  }
  if (recordNumber != nullptr) *recordNumber = n;
  return AppendResult::kAppended;
}

}  // namespace votedata
