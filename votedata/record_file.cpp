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
  // Only a missing file may lead to creation; a file that exists but cannot be opened is a failure
  // even when create is set.
  if (errno != ENOENT) return OpenResult::kFailed;
  if (!create) return OpenResult::kNotFound;
  // No O_TRUNC and no O_EXCL: when another node creates the file at the same
  // moment, both end up with the same, still empty, file.
  if (!file_.Open(path, O_RDWR | O_CREAT, fs)) return OpenResult::kFailed;
  // The result is not looked at: a failed directory flush does not stop the open.
  fs.SyncDirectory(platform::DirectoryOf(path));
  return OpenResult::kCreated;
}

OpenResult RecordFile::OpenReadOnly(const std::string& path, platform::FileSystem& fs) {
  file_.Close();
  path_ = path;
  // O_NONBLOCK keeps the open from waiting on a pipe standing in the file's place.
  if (file_.Open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, fs)) return OpenResult::kOpened;
  return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kFailed;
}

void RecordFile::CheckOpen(std::string_view operation) const {
  if (!file_.IsOpen()) Fail(platform::kStatusFileNotOpen, operation);
}

void RecordFile::Fail(int status, std::string_view operation) const {
  // Saved first, because building the strings below may change errno.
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
  // Widened before multiplying, so large record numbers do not overflow 32 bits. Record 3 of a
  // file with 39-byte records starts at byte 117.
  return static_cast<off_t>(n) * static_cast<off_t>(size_);
}

// Runs `read(tail)` between two looks at the journal's end until both looks
// agree: no change began, ended or was made void while it read, so what it
// read outside the records the tail's run names is as the run leaves it. A
// writer holds a change for well under a millisecond, so this ends at once
// nearly always; a reader that keeps meeting changes pauses a little between
// its tries.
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

std::int32_t RecordsIn(std::int64_t bytes, std::size_t size) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      bytes / static_cast<std::int64_t>(size), std::numeric_limits<std::int32_t>::max()));
}

// What the journal's run of records not done makes of one data file.
// A reader sees the file as the first of them found it: the records they
// name as they were before the first one naming each, and the count of
// before the first. The holder of the update lock sees it as the waiting
// ones will leave it: the records they name as the last one naming each
// makes them, and the count after the last.
class RunView {
 public:
  RunView(const JournalTail& tail, bool holder, bool topicFile, std::size_t size)
      : tail_(tail), holder_(holder), topicFile_(topicFile), size_(size) {}

  bool Empty() const { return holder_ ? tail_.waiting == 0 : tail_.run.empty(); }

  std::int32_t Count(std::int32_t stored) const {
    if (Empty()) return stored;
    if (!holder_) {
      const UpdateJournalRecord& first = tail_.run.front();
      return std::min(stored, RecordsIn(topicFile_ ? first.topicBytes : first.voteBytes, size_));
    }
    return RecordsIn(BytesAfter(tail_.run[tail_.waiting - 1], topicFile_, size_), size_);
  }

  // Record `n` as the run gives it, or nullptr: the file's.
  const void* Record(std::int32_t n) const {
    if (holder_) {
      for (std::size_t i = tail_.waiting; i > 0; --i)
        if (NumberIn(tail_.run[i - 1]) == n) return After(tail_.run[i - 1]);
      return nullptr;
    }
    for (const UpdateJournalRecord& r : tail_.run)
      if (NumberIn(r) == n) return Before(r);
    return nullptr;
  }

  // Records `first`.. (`got` of them, read from the file into `buffer`) as
  // the run gives them.
  void Overlay(std::int32_t first, std::int32_t got, void* buffer) const {
    auto* out = static_cast<char*>(buffer);
    auto put = [&](std::int32_t n, const void* record) {
      if (n >= first && n < first + got)
        std::memcpy(out + static_cast<std::size_t>(n - first) * size_, record, size_);
    };
    if (holder_) {
      for (std::size_t i = 0; i < tail_.waiting; ++i)
        put(NumberIn(tail_.run[i]), After(tail_.run[i]));
    } else {
      for (std::size_t i = tail_.run.size(); i > 0; --i)
        put(NumberIn(tail_.run[i - 1]), Before(tail_.run[i - 1]));
    }
  }

 private:
  std::int32_t NumberIn(const UpdateJournalRecord& r) const {
    return topicFile_ ? r.topicNumber : r.voteNumber;
  }
  const void* Before(const UpdateJournalRecord& r) const {
    return topicFile_ ? static_cast<const void*>(&r.topicBefore)
                      : static_cast<const void*>(&r.voteBefore);
  }
  const void* After(const UpdateJournalRecord& r) const {
    return topicFile_ ? static_cast<const void*>(&r.topicAfter)
                      : static_cast<const void*>(&r.voteAfter);
  }

  const JournalTail& tail_;
  bool holder_;
  bool topicFile_;
  std::size_t size_;
};

}  // namespace

std::int32_t RecordFile::Count() const {
  if (holderTail_ != nullptr)
    return RunView(*holderTail_, true, topicFile_, size_).Count(StoredCount());
  if (journal_ == nullptr || !journal_->IsOpen()) return StoredCount();
  return Committed([this](const JournalTail& tail) {
    return RunView(tail, false, topicFile_, size_).Count(StoredCount());
  });
}

void RecordFile::Read(std::int32_t n, void* record) const {
  CheckOpen("read");
  const off_t at = Offset(n, "read");
  if (journal_ == nullptr || !journal_->IsOpen()) {
    if (!file_.ReadAt(record, size_, at)) Fail(platform::kStatusDiskRead, "read");
    return;
  }
  auto read = [&](const JournalTail& tail, bool holder) {
    const RunView view(tail, holder, topicFile_, size_);
    if (!view.Empty() && n >= view.Count(StoredCount())) {
      // A record that only a change not done appends is not there yet.
      errno = 0;
      Fail(platform::kStatusDiskRead, "read");
    }
    if (const void* given = view.Record(n)) {
      std::memcpy(record, given, size_);
      return 0;
    }
    if (!file_.ReadAt(record, size_, at)) Fail(platform::kStatusDiskRead, "read");
    return 0;
  };
  if (holderTail_ != nullptr)
    read(*holderTail_, true);
  else
    Committed([&](const JournalTail& tail) { return read(tail, false); });
}

void RecordFile::Put(std::int32_t n, const void* record) const {
  CheckOpen("write");
  if (!file_.WriteAt(record, size_, Offset(n, "write"))) Fail(WriteStatus(errno), "write");
}

std::int32_t RecordFile::ReadBlock(std::int32_t first, std::int32_t count, void* buffer) const {
  CheckOpen("read");
  if (count <= 0) return 0;
  if (journal_ == nullptr || !journal_->IsOpen()) return StoredBlock(first, count, buffer);
  auto read = [&](const JournalTail& tail, bool holder) {
    const RunView view(tail, holder, topicFile_, size_);
    if (view.Empty()) return StoredBlock(first, count, buffer);
    const std::int32_t want = std::clamp<std::int32_t>(view.Count(StoredCount()) - first, 0, count);
    // What a waiting change appends is not in the file yet: it comes from
    // the run.
    std::int32_t got = want > 0 ? StoredBlock(first, want, buffer) : 0;
    if (holder && got < want) {
      std::memset(static_cast<char*>(buffer) + static_cast<std::size_t>(got) * size_, 0,
                  static_cast<std::size_t>(want - got) * size_);
      got = want;
    }
    view.Overlay(first, got, buffer);
    return got;
  };
  if (holderTail_ != nullptr) return read(*holderTail_, true);
  return Committed([&](const JournalTail& tail) { return read(tail, false); });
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
  // The count becomes the byte length, so record count itself is the first one cut off; 0 empties
  // the file.
  if (!file_.Truncate(Offset(count, "truncate"))) Fail(WriteStatus(errno), "truncate");
}

void RecordFile::Sync() const {
  CheckOpen("flush");
  if (!file_.Sync()) Fail(WriteStatus(errno), "flush");
}

bool RecordFile::TryPut(std::int32_t n, const void* record) const {
  CheckOpen("write");
  // Just the write failure is returned; a closed file or a negative record number still ends the
  // program.
  return file_.WriteAt(record, size_, Offset(n, "write"));
}

bool RecordFile::TryTruncateBytes(off_t length) const {
  CheckOpen("truncate");
  // Takes bytes, not records, so the length need not fall on a record boundary.
  return file_.Truncate(length);
}

bool RecordFile::TrySync() const {
  CheckOpen("flush");
  return file_.Sync();
}

}  // namespace votedata
