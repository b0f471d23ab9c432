// Files: the lookup of the programs' fixed file names, an owned file handle with
// positioned whole-block access, open-file-description record locks, and text
// files with CR LF lines.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// The path of `name` in `dir` (empty or ending in "/"): the name as spelled when
// such a file exists, else the first entry of the directory whose name matches
// it case-insensitively, else the name as spelled (for a file to be created).
std::string ResolveFileName(std::string_view dir, std::string_view name);

// The errno of a file that is there but is no regular file (a FIFO, a
// device, a socket): it exists and cannot be opened as a file.
inline constexpr int kErrNotRegularFile = ENOTSUP;

// The reason of a failed file operation for messages: the system's text of
// `err`, or "not a regular file".
std::string FileErrorText(int err);

// An owned file descriptor, closed when the handle goes. Every access goes
// through the FileSystem that opened it (file_system.h).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_), fs_(o.fs_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept;
  ~FileHandle() { Close(); }

  // open(2) with `flags` (and mode 0666 less the umask when creating) through
  // `fs`; false with errno set on failure. Only a regular file opens (a
  // directory too with O_DIRECTORY): a directory gives EISDIR, and a FIFO, a
  // device or a socket kErrNotRegularFile, so that none is taken for a missing
  // file (which would be created) or read, written or waited on as if it were
  // a file. The open itself never waits on a FIFO and never takes a terminal.
  bool Open(const std::string& path, int flags, FileSystem& fs = SystemFileSystem());
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  FileSystem& Files() const { return *fs_; }

  // The whole of `size` bytes at `offset`; false on an error or a short read
  // (errno 0 for a short read).
  bool ReadAt(void* buf, std::size_t size, off_t offset) const;
  // Up to `size` bytes at `offset`; the count read, or -1 on an error.
  ssize_t ReadSome(void* buf, std::size_t size, off_t offset) const;
  // The whole block at `offset`, partial writes completed; each write is
  // handed to the kernel before this returns.
  bool WriteAt(const void* buf, std::size_t size, off_t offset) const;
  // The file's length, or -1.
  off_t Size() const;
  bool Truncate(off_t length) const;
  // Makes the bytes and the length durable.
  bool Sync() const;

 private:
  int fd_ = -1;
  FileSystem* fs_ = &SystemFileSystem();
};

// Open-file-description locks (fcntl F_OFD_SETLK / F_OFD_SETLKW) on a byte
// range; they belong to the open file, so every open of a file locks for
// itself, and they work on NFS-shared directories too.
enum class LockKind { kShared, kExclusive };
// Takes (or converts) the lock; with `wait` false it fails at once when another
// holder conflicts, with `wait` true it waits as WaitForLock does with a
// BreakOnlyWatch. False with errno set on failure.
bool LockRange(int fd, off_t start, off_t length, LockKind kind, bool wait);
bool UnlockRange(int fd, off_t start, off_t length);

// What a program keeps watching while it waits for a lock that another holder
// keeps, perhaps for good (a node stopped with SIGSTOP while it held it).
class LockWatch {
 public:
  // Looks at what ends the waiting program (a signal to end, its caller gone,
  // its time up) and ends it then; returns true to go on waiting, false to
  // give the wait up. `waitedMs`: how long the wait has lasted so far (0 at
  // the first call of a wait). Called before the wait blocks, after every
  // signal and at least every kLockWatchIntervalMs.
  virtual bool KeepWaiting(std::int64_t waitedMs) = 0;

 protected:
  ~LockWatch() = default;
};
inline constexpr int kLockWatchIntervalMs = 50;

// The watch of a program without a caller: a noted Ctrl-Break or SIGTERM ends it
// (CheckBreak); it never gives up.
class BreakOnlyWatch final : public LockWatch {
 public:
  bool KeepWaiting(std::int64_t waitedMs) override;
};

enum class LockWait {
  kTaken,
  kGivenUp,  // the watch gave the wait up; the lock is not held
  kFailed,   // a failure other than the wait (errno set)
};

// Takes (or converts) the lock, waiting for it as long as another holder
// keeps it and `watch` wants to. The wait blocks in the kernel (F_OFD_SETLKW,
// so the lock passes to a waiter the moment its holder lets go) and is cut
// short by every signal, as the handlers have no SA_RESTART, and by a timer
// (SIGALRM) every kLockWatchIntervalMs, which a nested timer (a tty write's)
// does not stop; `watch` is asked before each block, and so looks at the
// caller's line itself (its end, a key) at least that often, and sees a
// signal that came just before the wait blocked at the next tick.
// `waitedMs`, when given, receives how long it waited.
LockWait WaitForLock(int fd, off_t start, off_t length, LockKind kind, LockWatch& watch,
                     std::int64_t* waitedMs = nullptr);

// The machine's boot id (/proc/sys/kernel/random/boot_id: a new one each
// time the machine starts), or "" when it cannot be read.
std::string BootId();

// Puts `bytes` in place as the file `path`, whole or not at all, also for a
// program or a machine that stops in the middle: they are written to a
// temporary file beside it ("<path>.<pid>.tmp") and synced, which is then
// renamed over `path` (`replace`), or linked to it, which never replaces a
// file that is there (false with errno EEXIST then, the file as it was); the
// directory is synced last. A reader meanwhile finds the old file or the new
// one, never a part of it. False with errno set on a failure; the temporary
// file is gone again then.
bool PutFileInPlace(const std::string& path, std::string_view bytes, bool replace,
                    FileSystem& fs = SystemFileSystem());

// Reads a text file's lines (CR LF or LF ends; a last line without an end
// counts). nullopt with errno set when the file cannot be opened; a read error
// ends the program with the run-time error report at `place`.
std::optional<std::vector<std::string>> ReadTextFile(const std::string& path,
                                                     std::string_view place);

// Line n (from 1) of `lines`, cut to `capacity`; a line past the end is empty.
std::string LineOf(const std::vector<std::string>& lines, std::size_t n,
                   std::size_t capacity = 255);

}  // namespace platform
