#include "votedata/maintenance_open.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/program.h"
#include "votedata/update_journal.h"

namespace votedata {

namespace {

// Opens one file (read-only or read/write, never created); only a regular file
// opens (files.h): a pipe or a device in a data file's place is not taken for one.
bool OpenOne(RecordFile& file, platform::FileSystem& fs, std::string_view dir, const char* name,
             bool forWriting, JobOpenFailure* failure) {
  const std::string path = platform::ResolveFileName(dir, name);
  const OpenResult opened = forWriting ? file.Open(path, false, fs) : file.OpenReadOnly(path, fs);
  // Stays empty on success. The text is built before Close below, which could change errno.
  std::string reason;
  if (opened == OpenResult::kNotFound) {
    reason = std::strerror(ENOENT);
  } else if (opened != OpenResult::kOpened) {
    reason = platform::FileErrorText(errno);
  }
  if (reason.empty()) return true;
  file.Close();
  if (failure != nullptr) *failure = {name, reason};
  return false;
}

// Opens the update journal when there is one (it is never created here: a
// directory without one has no change to finish).
bool OpenJournal(DataFiles& files, std::string_view dir, bool forWriting, JobOpenFailure* failure) {
  const std::string path = platform::ResolveFileName(dir, kUpdateJournalFileName);
  if (files.journal.Open(path, (forWriting ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK,
                         *files.fileSystem))
    return true;
  // A missing journal is a success that leaves files.journal closed, so later users have to allow
  // for that.
  if (errno == ENOENT) return true;
  if (failure != nullptr) *failure = {kUpdateJournalFileName, platform::FileErrorText(errno)};
  return false;
}

void CloseAll(DataFiles& files) {
  files.topics.FollowJournal(nullptr, true);
  files.votes.FollowJournal(nullptr, false);
  files.topics.Close();
  files.votes.Close();
  files.journal.Close();
}

JobOpen OpenBoth(DataFiles& files, std::string_view dir, bool forWriting, JobOpenFailure* failure) {
  CloseAll(files);
  if (!OpenOne(files.topics, *files.fileSystem, dir, kTopicFileName, forWriting, failure) ||
      !OpenOne(files.votes, *files.fileSystem, dir, kVoteFileName, forWriting, failure) ||
      !OpenJournal(files, dir, forWriting, failure)) {
    CloseAll(files);
    return JobOpen::kUnreadable;
  }
  // Changes written to the journal and not yet done are read as not there.
  if (files.journal.IsOpen()) {
    files.topics.FollowJournal(&files.journal, true);
    files.votes.FollowJournal(&files.journal, false);
  }
  const platform::LockKind kind =
      forWriting ? platform::LockKind::kExclusive : platform::LockKind::kShared;
  if (!TakeSessionLock(files, kind)) {
    CloseAll(files);
    return JobOpen::kBusy;
  }
  files.bootId = platform::BootId();
  return JobOpen::kOpened;
}

}  // namespace

JobOpen OpenForReading(DataFiles& files, std::string_view dir, JobOpenFailure* failure) {
  return OpenBoth(files, dir, false, failure);
}

JobOpen OpenForRepair(DataFiles& files, std::string_view dir, JobOpenFailure* failure) {
  return OpenBoth(files, dir, true, failure);
}

bool ReadLock::TryTake() {
  if (held_) return true;
  auto take = [this](off_t offset) {
    if (platform::LockRange(fd_, offset, 1, platform::LockKind::kShared, false)) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    platform::RunError(platform::DosStatusFromErrno(errno), std::string(kTopicFileName) + " lock");
  };
  if (!take(kUpdateLockOffset)) return false;
  if (!take(kSyncLockOffset)) {
    platform::UnlockRange(fd_, kUpdateLockOffset, 1);
    return false;
  }
  return held_ = true;
}

ReadLock::~ReadLock() {
  if (!held_) return;
  platform::UnlockRange(fd_, kSyncLockOffset, 1);
  platform::UnlockRange(fd_, kUpdateLockOffset, 1);
}

}  // namespace votedata
