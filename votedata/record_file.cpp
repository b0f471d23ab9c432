#include "votedata/record_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/program.h"
#include "votedata/update_journal.h"

namespace votedata {

namespace {

// The status of a failed write: a read-only file system is the write-protected
// disk, everything else a failed write.
int WriteStatus(int err) {
  return err == EROFS ? platform::kStatusWriteProtected : platform::kStatusDiskWrite;
}

}  // namespace

OpenResult RecordFile::Open(const std::string& path, bool create, platform::FileSystem& fs) {
  file_.Close();
  path_ = path;
  if (file_.Open(path, O_RDWR, fs)) return OpenResult::kOpened;
  if (errno != ENOENT) return OpenResult::kFailed;
  if (!create) return OpenResult::kNotFound;
  // No O_TRUNC and no O_EXCL: when another node creates the file at the same
  // moment, both end up with the same, still empty, file.
  if (!file_.Open(path, O_RDWR | O_CREAT, fs)) return OpenResult::kFailed;
  fs.SyncDirectory(platform::DirectoryOf(path));
  return OpenResult::kCreated;
}

OpenResult RecordFile::OpenReadOnly(const std::string& path, platform::FileSystem& fs) {
  file_.Close();
  path_ = path;
  if (file_.Open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, fs)) return OpenResult::kOpened;
  return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kFailed;
}

void RecordFile::CheckOpen(std::string_view operation) const {
  if (!file_.IsOpen()) Fail(platform::kStatusFileNotOpen, operation);
}

void RecordFile::Fail(int status, std::string_view operation) const {
  const int err = errno;
  const std::string place = place_ + " " + std::string(operation);
  // A file that is not open has no reason of the system to tell.
  if (status == platform::kStatusFileNotOpen || path_.empty()) platform::RunError(status, place);
  platform::FileRunError(status, place, path_, err);
}

off_t RecordFile::Offset(std::int32_t n, std::string_view operation) const {
  if (n < 0) {
    errno = EINVAL;
    Fail(platform::DosStatusFromErrno(EINVAL), operation);
  }
  return static_cast<off_t>(n) * static_cast<off_t>(size_);
}

// Runs `read(tail)` between two looks at the journal's end until both looks
// agree: no change began or ended while it read, so what it read is either
// done or, when `tail.pending`, not yet touched outside the records the tail
// names. A writer holds a change for well under a millisecond, so this ends
// at once nearly always; a reader that keeps meeting changes pauses a little
// between its tries.
template <typename ReadFn>
auto RecordFile::Committed(ReadFn read) const {
  JournalTail before, after;
  for (int attempt = 0;; ++attempt) {
    if (!ReadJournalTail(*journal_, &before)) Fail(platform::kStatusDiskRead, "read");
    auto result = read(before);
    if (!ReadJournalTail(*journal_, &after)) Fail(platform::kStatusDiskRead, "read");
    if (before.SameAs(after)) return result;
    if (attempt >= 8) platform::SleepUnlessSignalled(1);
  }
}

std::int32_t RecordFile::StoredCount() const {
  CheckOpen("size");
  off_t bytes = file_.Size();
  if (bytes < 0) Fail(platform::DosStatusFromErrno(errno), "size");
  off_t records = bytes / static_cast<off_t>(size_);
  if (records > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(records);
}

namespace {

// The records of the file as the journal's unfinished last change found them:
// a count cut to the length before it, and its record's old contents.
struct Unfinished {
  std::int32_t count = -1;   // -1: the file as it is
  std::int32_t number = -1;  // the record it changes in place, or -1
  const void* before = nullptr;
};

Unfinished UnfinishedOf(const JournalTail& tail, bool topicFile, std::size_t size) {
  Unfinished u;
  if (!tail.pending) return u;
  const std::int32_t number = topicFile ? tail.topicNumber : tail.voteNumber;
  const std::int64_t bytes = topicFile ? tail.topicBytes : tail.voteBytes;
  if (number < 0) return u;
  u.count = static_cast<std::int32_t>(std::min<std::int64_t>(
      bytes / static_cast<std::int64_t>(size), std::numeric_limits<std::int32_t>::max()));
  if (number < u.count) {
    u.number = number;
    u.before = topicFile ? static_cast<const void*>(&tail.topicBefore)
                         : static_cast<const void*>(&tail.voteBefore);
  }
  return u;
}

}  // namespace

std::int32_t RecordFile::Count() const {
  if (journal_ == nullptr || holder_ || !journal_->IsOpen()) return StoredCount();
  return Committed([this](const JournalTail& tail) {
    const std::int32_t stored = StoredCount();
    const Unfinished u = UnfinishedOf(tail, topicFile_, size_);
    return u.count >= 0 ? std::min(stored, u.count) : stored;
  });
}

void RecordFile::Read(std::int32_t n, void* record) const {
  CheckOpen("read");
  const off_t at = Offset(n, "read");
  if (journal_ == nullptr || holder_ || !journal_->IsOpen()) {
    if (!file_.ReadAt(record, size_, at)) Fail(platform::kStatusDiskRead, "read");
    return;
  }
  Committed([&](const JournalTail& tail) {
    const Unfinished u = UnfinishedOf(tail, topicFile_, size_);
    if (u.count >= 0 && n >= u.count) {
      // A record that only the unfinished change appends is not there yet.
      errno = 0;
      Fail(platform::kStatusDiskRead, "read");
    }
    if (n == u.number) {
      std::memcpy(record, u.before, size_);
      return 0;
    }
    if (!file_.ReadAt(record, size_, at)) Fail(platform::kStatusDiskRead, "read");
    return 0;
  });
}

void RecordFile::Put(std::int32_t n, const void* record) const {
  CheckOpen("write");
  if (!file_.WriteAt(record, size_, Offset(n, "write"))) Fail(WriteStatus(errno), "write");
}

std::int32_t RecordFile::ReadBlock(std::int32_t first, std::int32_t count, void* buffer) const {
  CheckOpen("read");
  if (count <= 0) return 0;
  if (journal_ == nullptr || holder_ || !journal_->IsOpen())
    return StoredBlock(first, count, buffer);
  return Committed([&](const JournalTail& tail) {
    const Unfinished u = UnfinishedOf(tail, topicFile_, size_);
    std::int32_t want = count;
    if (u.count >= 0) want = std::clamp<std::int32_t>(u.count - first, 0, count);
    const std::int32_t got = want > 0 ? StoredBlock(first, want, buffer) : 0;
    if (u.number >= first && u.number < first + got)
      std::memcpy(static_cast<char*>(buffer) + static_cast<std::size_t>(u.number - first) * size_,
                  u.before, size_);
    return got;
  });
}

std::int32_t RecordFile::StoredBlock(std::int32_t first, std::int32_t count, void* buffer) const {
  const off_t start = Offset(first, "read");
  const std::size_t want = static_cast<std::size_t>(count) * size_;
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < want) {
    ssize_t n = file_.ReadSome(p + done, want - done, start + static_cast<off_t>(done));
    if (n < 0) Fail(platform::kStatusDiskRead, "read");
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int32_t>(done / size_);
}

void RecordFile::WriteBlock(std::int32_t first, std::int32_t count, const void* buffer) const {
  CheckOpen("write");
  if (count <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(count) * size_;
  if (!file_.WriteAt(buffer, bytes, Offset(first, "write"))) Fail(WriteStatus(errno), "write");
}

void RecordFile::Truncate(std::int32_t count) const {
  CheckOpen("truncate");
  if (!file_.Truncate(Offset(count, "truncate"))) Fail(WriteStatus(errno), "truncate");
}

void RecordFile::Sync() const {
  CheckOpen("flush");
  if (!file_.Sync()) Fail(WriteStatus(errno), "flush");
}

bool RecordFile::TryPut(std::int32_t n, const void* record) const {
  CheckOpen("write");
  return file_.WriteAt(record, size_, Offset(n, "write"));
}

bool RecordFile::TryTruncateBytes(off_t length) const {
  CheckOpen("truncate");
  return file_.Truncate(length);
}

bool RecordFile::TrySync() const {
  CheckOpen("flush");
  return file_.Sync();
}

}  // namespace votedata
