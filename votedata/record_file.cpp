/*
 * Gives access by record number to a file of fixed-size records. The plain operations check that
 * the file is open, turn the number into a byte offset and end the program through Fail when the
 * system reports an error. The Try variants return false for a failed write, cut or sync and leave
 * the decision to the caller. Opening reports its outcome as a value and must come first.
 */
#include "votedata/record_file.h"

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "platform/program.h"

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

std::int32_t RecordFile::Count() const {
  CheckOpen("size");
  off_t bytes = file_.Size();
  if (bytes < 0) Fail(platform::DosStatusFromErrno(errno), "size");
  // An incomplete record at the end is not counted: 100 bytes of 39-byte records make 2.
  off_t records = bytes / static_cast<off_t>(size_);
  if (records > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(records);
}

void RecordFile::Read(std::int32_t n, void* record) const {
  CheckOpen("read");
  if (!file_.ReadAt(record, size_, Offset(n, "read"))) Fail(platform::kStatusDiskRead, "read");
}

void RecordFile::Put(std::int32_t n, const void* record) const {
  CheckOpen("write");
  if (!file_.WriteAt(record, size_, Offset(n, "write"))) Fail(WriteStatus(errno), "write");
}

std::int32_t RecordFile::ReadBlock(std::int32_t first, std::int32_t count, void* buffer) const {
  CheckOpen("read");
  if (count <= 0) return 0;
  const off_t start = Offset(first, "read");
  const std::size_t want = static_cast<std::size_t>(count) * size_;
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the block is full or
  // the file ends.
  while (done < want) {
    ssize_t n = file_.ReadSome(p + done, want - done, start + static_cast<off_t>(done));
    if (n < 0) Fail(platform::kStatusDiskRead, "read");
    if (n == 0) break;  // the end of the file
    done += static_cast<std::size_t>(n);
  }
  // Counts whole records: if 117 bytes were wanted and 100 came, the result is 2. Callers detect
  // the end of the file by a result below count.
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
