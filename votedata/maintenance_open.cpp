#include "votedata/maintenance_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/program.h"

namespace votedata {

namespace {

// Opens one file (read-only or read/write, never created) and makes sure it is
// a regular file: a pipe or a device in a data file's place is not taken for one.
bool OpenOne(RecordFile& file, std::string_view dir, const char* name, bool forWriting,
             JobOpenFailure* failure) {
  const std::string path = platform::ResolveFileName(dir, name);
  const OpenResult opened = forWriting ? file.Open(path, false) : file.OpenReadOnly(path);
  std::string reason;
  if (opened == OpenResult::kNotFound) {
    reason = std::strerror(ENOENT);
  } else if (opened != OpenResult::kOpened) {
    reason = std::strerror(errno);
  } else {
    struct stat st;
    if (::fstat(file.Fd(), &st) != 0)
      reason = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
      reason = "not a regular file";
  }
  if (reason.empty()) return true;
  file.Close();
  if (failure != nullptr) *failure = {name, reason};
  return false;
}

JobOpen OpenBoth(DataFiles& files, std::string_view dir, bool forWriting, JobOpenFailure* failure) {
  files.topics.Close();
  files.votes.Close();
  if (!OpenOne(files.topics, dir, kTopicFileName, forWriting, failure) ||
      !OpenOne(files.votes, dir, kVoteFileName, forWriting, failure)) {
    files.topics.Close();
    return JobOpen::kUnreadable;
  }
  const platform::LockKind kind =
      forWriting ? platform::LockKind::kExclusive : platform::LockKind::kShared;
  if (!TakeSessionLock(files, kind)) {
    files.topics.Close();
    files.votes.Close();
    return JobOpen::kBusy;
  }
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
  if (platform::LockRange(fd_, kUpdateLockOffset, 1, platform::LockKind::kShared, false))
    return held_ = true;
  if (errno == EAGAIN || errno == EACCES) return false;
  platform::RunError(platform::DosStatusFromErrno(errno), std::string(kTopicFileName) + " lock");
}

ReadLock::~ReadLock() {
  if (held_) platform::UnlockRange(fd_, kUpdateLockOffset, 1);
}

}  // namespace votedata
