// The file-system seam: every open, positioned read and write, length change,
// sync and name change of the data files, their journals and the string table
// goes through a FileSystem. Programs use SystemFileSystem(), the system calls
// themselves; tests hand in their own (tests/support/crash_files.h records
// every change and sync, rebuilds each state a crash could leave, and fails
// the n-th write, sync or name change with a chosen errno).
//
// Each operation behaves as its system call: -1 with errno set on failure
// (EINTR is passed back too; FileHandle retries it). A file is known by the
// descriptor Open returned, and that descriptor is a real one, so that record
// locks (files.h) and fstat work on it whatever FileSystem opened it.
//
// What is durable, as the seam's users rely on it:
//  - the bytes written to a file and its length, once Sync(fd) returned 0;
//  - a created, removed, renamed or linked name, once SyncDirectory of its
//    directory returned 0.
// Anything not yet durable may, after a crash of the machine, be there or not,
// each write and name change on its own. After the end of a process alone
// (a kill), everything its calls completed is there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // open(2); `mode` when creating.
  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  virtual void Close(int fd) = 0;
  virtual ssize_t PRead(int fd, void* buf, std::size_t size, off_t offset) = 0;
  virtual ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) = 0;
  // The file's length, or -1.
  virtual off_t Size(int fd) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  // Makes the file's bytes and length durable (fdatasync).
  virtual int Sync(int fd) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // link(2): fails with EEXIST when `to` is there, so a file put in place
  // this way never replaces another.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Makes the entries of directory `dir` ("" or "." for the current one)
  // durable (fsync of the directory). 0 also when the file system cannot
  // sync a directory (it keeps its entries anyway).
  virtual int SyncDirectory(const std::string& dir) = 0;
};

// The system calls themselves. It holds no state.
FileSystem& SystemFileSystem();

// The directory part of `path` ("" when it has none), for SyncDirectory.
std::string DirectoryOf(const std::string& path);

}  // namespace platform
