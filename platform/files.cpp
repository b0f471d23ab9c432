/*
 * Finds, opens, reads, writes, locks and replaces files. FileHandle sends its reads, writes and
 * syncs through the FileSystem it was opened with, repeating calls that a signal interrupts; the
 * text reader, the boot id and the replacement of whole files are built on it. Locks act on the
 * bare descriptor instead: one attempt without blocking comes first, then blocking ones, before
 * each of which the caller's watch decides whether to go on. Replacement writes and syncs a
 * temporary file, changes the name, then syncs the directory, and durability rests on that order.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/descriptors.h"
#include "platform/program.h"
#include "platform/wake_timer.h"

namespace platform {

std::string ResolveFileName(std::string_view dir, std::string_view name) {
  std::string spelled = std::string(dir) + std::string(name);
  struct stat st;
  if (stat(spelled.c_str(), &st) == 0) return spelled;
  std::string d = dir.empty() ? std::string(".") : std::string(dir);
  DIR* dp = opendir(d.c_str());
  if (dp == nullptr) return spelled;
  std::string found;
  std::string wanted(name);
  while (struct dirent* e = readdir(dp)) {
    if (strcasecmp(e->d_name, wanted.c_str()) == 0) {
      // Built from `dir` rather than `d`, so an empty `dir` yields the bare entry name without
      // "./".
      found = std::string(dir) + e->d_name;
      break;
    }
  }
  closedir(dp);
  return found.empty() ? spelled : found;
}

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    // Closes through the old fs_, so this must come before fs_ is overwritten.
    Close();
    fd_ = o.fd_;
    fs_ = o.fs_;
    o.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Open(const std::string& path, int flags, FileSystem& fs) {
  Close();
  fs_ = &fs;
  // O_NONBLOCK: a FIFO in a file's place must not hold the open until a
  // writer comes; O_NOCTTY: a terminal device never becomes the program's.
  int fd;
  do {
    fd = fs_->Open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if ((flags & O_DIRECTORY) == 0) {
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
      err = errno;
    else if (S_ISDIR(st.st_mode))
      err = EISDIR;
    else if (!S_ISREG(st.st_mode))
      err = kErrNotRegularFile;
    if (err != 0) {
      // The reason waits in `err`, since closing may change errno; fd_ is still -1, so the handle
      // stays closed.
      fs_->Close(fd);
      errno = err;
      return false;
    }
    // A regular file reads and writes as it always does.
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  fd_ = fd;
  return true;
}

std::string FileErrorText(int err) {
  if (err == kErrNotRegularFile) return "not a regular file";
  return std::strerror(err);
}

void FileHandle::Close() {
  if (fd_ >= 0) fs_->Close(fd_);
  fd_ = -1;
}

ssize_t FileHandle::ReadSome(void* buf, std::size_t size, off_t offset) const {
  ssize_t n;
  do {
    n = fs_->PRead(fd_, buf, size, offset);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool FileHandle::ReadAt(void* buf, std::size_t size, off_t offset) const {
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < size) {
    // A partial read is continued: if 1000 of 4096 bytes come, the next call asks for 3096 at
    // offset + 1000.
    ssize_t n = ReadSome(p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) return false;
    if (n == 0) {
      errno = 0;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::WriteAt(const void* buf, std::size_t size, off_t offset) const {
  const std::string_view bytes(static_cast<const char*>(buf), size);
  return WriteEverything(bytes, [&](const char* data, std::size_t left) {
           return fs_->PWrite(fd_, data, left, offset + (data - bytes.data()));
         }) == size;
}

off_t FileHandle::Size() const {
  return fs_->Size(fd_);
}

bool FileHandle::Truncate(off_t length) const {
  int rc;
  do {
    rc = fs_->Truncate(fd_, length);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool FileHandle::Sync() const {
  int rc;
  do {
    rc = fs_->Sync(fd_);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

namespace {

struct flock LockOf(off_t start, off_t length, LockKind kind) {
  struct flock fl {};
  fl.l_type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // Open-file-description locks need a zero pid; fcntl rejects any other with EINVAL.
  fl.l_pid = 0;
  return fl;
}

}  // namespace

bool LockRange(int fd, off_t start, off_t length, LockKind kind, bool wait) {
  if (wait) {
    BreakOnlyWatch breakOnly;
    // This watch never gives the wait up, so false here means kFailed, with errno set.
    return WaitForLock(fd, start, length, kind, breakOnly) == LockWait::kTaken;
  }
  struct flock fl = LockOf(start, length, kind);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool BreakOnlyWatch::KeepWaiting(std::int64_t) {
  CheckBreak();
  return true;
}

LockWait WaitForLock(int fd, off_t start, off_t length, LockKind kind, LockWatch& watch,
                     std::int64_t* waitedMs) {
  if (waitedMs != nullptr) *waitedMs = 0;
  // Without a conflict the lock is there at once, and no timer is needed.
  struct flock fl = LockOf(start, length, kind);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockWait::kTaken;
  // Either of these two means that another holder conflicts; other errors would not go away by
  // waiting.
  if (errno != EAGAIN && errno != EACCES) return LockWait::kFailed;
  const std::int64_t began = MonotonicMs();
  // Its signal makes the blocking fcntl below fail with EINTR, which leads back to the watch.
  WakeTimer ticks(kLockWatchIntervalMs);
  for (bool first = true;; first = false) {
    const std::int64_t waited = first ? 0 : MonotonicMs() - began;
    if (waitedMs != nullptr) *waitedMs = waited;
    if (!watch.KeepWaiting(waited)) return LockWait::kGivenUp;
    fl = LockOf(start, length, kind);
    const int rc = fcntl(fd, F_OFD_SETLKW, &fl);
    if (waitedMs != nullptr) *waitedMs = MonotonicMs() - began;
    if (rc == 0) return LockWait::kTaken;
    if (errno != EINTR) return LockWait::kFailed;
  }
}

bool UnlockRange(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string BootId() {
  FileHandle f;
  if (!f.Open("/proc/sys/kernel/random/boot_id", O_RDONLY)) return {};
  char buf[64];
  // ReadSome, as the id is shorter than the buffer and ReadAt would count that as a failed short
  // read.
  const ssize_t n = f.ReadSome(buf, sizeof buf, 0);
  if (n <= 0) return {};
  std::string id(buf, static_cast<std::size_t>(n));
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool PutFileInPlace(const std::string& path, std::string_view bytes, bool replace, FileSystem& fs) {
  // The pid keeps two processes that write the same path from sharing a temporary file; O_TRUNC
  // below empties one left behind under the same name.
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  int err = 0;
  {
    FileHandle file;
    if (!file.Open(temp, O_WRONLY | O_CREAT | O_TRUNC, fs)) return false;
    // Synced before the name changes: otherwise a machine crash could leave `path` naming a file
    // whose bytes never reached the disk.
    if (!file.WriteAt(bytes.data(), bytes.size(), 0) || !file.Sync()) err = errno ? errno : EIO;
  }
  if (err == 0) {
    if (replace) {
      if (fs.Rename(temp, path) != 0) err = errno;
    } else if (fs.Link(temp, path) != 0) {
      err = errno;
    }
  }
  // After a rename the temporary name is gone already; after a link or a
  // failure it goes now.
  if (err != 0 || !replace) fs.Unlink(temp);
  // A failure here returns false although `path` already names the new file: only the durability
  // of the name is in doubt.
  if (err == 0 && fs.SyncDirectory(DirectoryOf(path)) != 0) err = errno;
  // Unlink may have changed errno, so the kept reason is put back; success leaves 0.
  errno = err;
  return err == 0;
}

std::optional<std::vector<std::string>> ReadTextFile(const std::string& path,
                                                     std::string_view place) {
  FileHandle f;
  if (!f.Open(path, O_RDONLY)) return std::nullopt;
  std::string data;
  char buf[65536];
  off_t off = 0;
  for (;;) {
    ssize_t n = f.ReadSome(buf, sizeof buf, off);
    if (n < 0) FileRunError(kStatusDiskRead, place, path, errno);
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    off += n;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\n\nb" gives "a", "" and "b". A closing line end adds no empty line, and an empty file
  // gives an empty list, not nullopt.
  while (start < data.size()) {
    std::size_t nl = data.find('\n', start);
    std::size_t end = nl == std::string::npos ? data.size() : nl;
    std::size_t textEnd = end;
    // Without the bound, an empty first line would look at the character before the start of
    // `data`.
    if (textEnd > start && data[textEnd - 1] == '\r') --textEnd;
    lines.push_back(data.substr(start, textEnd - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string LineOf(const std::vector<std::string>& lines, std::size_t n, std::size_t capacity) {
  if (n < 1 || n > lines.size()) return {};
  return lines[n - 1].substr(0, capacity);
}

}  // namespace platform
