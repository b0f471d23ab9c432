// The system's file calls passed on as they are: the base of the tests' and
// benchmarks' file layers that change one or two calls (a sync that does
// nothing, a signal at each write, a write that waits for the test).
// Header-only, on platform/file_system.h alone.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace testsupport {

class SystemFileCalls : public platform::FileSystem {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override {
    return sys_.Open(path, flags, mode);
  }
  void Close(int fd) override { sys_.Close(fd); }
  ssize_t PRead(int fd, void* buf, std::size_t size, off_t offset) override {
    return sys_.PRead(fd, buf, size, offset);
  }
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override {
    return sys_.PWrite(fd, buf, size, offset);
  }
  off_t Size(int fd) override { return sys_.Size(fd); }
  int Truncate(int fd, off_t length) override { return sys_.Truncate(fd, length); }
  int Sync(int fd) override { return sys_.Sync(fd); }
  int Unlink(const std::string& path) override { return sys_.Unlink(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return sys_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override { return sys_.Link(from, to); }
  int SyncDirectory(const std::string& dir) override { return sys_.SyncDirectory(dir); }

 private:
  platform::FileSystem& sys_ = platform::SystemFileSystem();
};

// The system's file calls, with syncs and directory syncs that do nothing:
// for the program that opens a crash state (crash_files.h) to see what it
// makes of it, where no later crash is looked at, and for the benchmarks of
// what a store costs without the disk.
class UnsyncedFileSystem final : public SystemFileCalls {
 public:
  int Sync(int) override { return 0; }
  int SyncDirectory(const std::string&) override { return 0; }
};

}  // namespace testsupport
