// A FileSystem (platform/file_system.h) for tests of crash safety: it passes
// every call on to the system's and, for the files of one directory, records
// every change (a create, a write, a length change, a removal, a rename, a
// link) and every sync, so that afterwards it can rebuild each state a crash
// could have left at any moment of the run; and it can make the n-th call of
// a kind fail with a chosen errno (a full disk, an I/O error).
//
// The crash model is the seam's (file_system.h): after the first k recorded
// events, a write or length change of a file that was synced before event k
// is there, and so is a name change followed by a directory sync; every
// other change of the first k events may be there or not, each on its own,
// and a write may also be torn at 512-byte sector boundaries. A state in
// which all of them are there is what a killed process leaves.
//
// Typical use:
//   RecordingFileSystem fs(dir.Path());
//   files.fileSystem = &fs;           // before the files are opened
//   ... run the operation ...
//   for (std::size_t k = 0; k <= fs.EventCount(); ++k)
//     for (const DirState& state : fs.CrashStates(k)) { WriteDirState(other, state); ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/system_file_calls.h"

namespace testsupport {

// The regular files of a directory: name -> contents.
using DirState = std::map<std::string, std::string>;

// Reads the regular files directly in `dir`.
DirState ReadDirState(const std::string& dir);
// Makes `dir` hold exactly `state` (other regular files are removed).
void WriteDirState(const std::string& dir, const DirState& state);

class RecordingFileSystem final : public platform::FileSystem {
 public:
  enum class Call { kWrite, kSync, kTruncate, kUnlink, kRename, kLink, kSyncDirectory, kOpen };

  // Records the files directly in `dir` (no trailing "/"); their contents now
  // are the state before the first event. Calls on other paths pass unrecorded.
  explicit RecordingFileSystem(std::string dir);

  // The `n`-th call (from 1) of `call` from now on fails with `err`; a failing
  // write first writes its first `partialBytes` bytes, as a disk that fills up
  // in the middle of a record does. Several faults may be set.
  void FailAt(Call call, int n, int err, std::size_t partialBytes = 0);
  // How many calls of `call` were made.
  int Calls(Call call) const;

  std::size_t EventCount() const { return events_.size(); }
  // The states a crash right after the first `events` events may leave: every
  // one when there are few enough, else up to `limit` of them, always with
  // the one of no optional change and the one of all of them.
  std::vector<DirState> CrashStates(std::size_t events, std::size_t limit = 256) const;

  int Open(const std::string& path, int flags, mode_t mode) override;
  void Close(int fd) override;
  ssize_t PRead(int fd, void* buf, std::size_t size, off_t offset) override;
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override;
  off_t Size(int fd) override;
  int Truncate(int fd, off_t length) override;
  int Sync(int fd) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int SyncDirectory(const std::string& dir) override;

 private:
  enum class Kind { kCreate, kWrite, kTruncate, kSync, kUnlink, kRename, kLink, kSyncDirectory };
  struct Event {
    Kind kind;
    int node = -1;         // the file (kCreate, kWrite, kTruncate, kSync)
    std::string name, to;  // the names (kCreate, kUnlink, kRename, kLink)
    off_t offset = 0;      // kWrite; the length for kTruncate
    std::string bytes;     // kWrite
  };
  struct Fault {
    Call call;
    int n;
    int err;
    std::size_t partialBytes;
  };

  // The name of `path` in the recorded directory, or "" for another path.
  std::string NameIn(const std::string& path) const;
  // True (errno set) when this call of `call` is to fail.
  bool Failing(Call call, std::size_t* partialBytes = nullptr);
  int NodeOf(int fd) const;

  platform::FileSystem& system_;
  std::string dir_;
  std::map<int, std::string> initialContents_;  // node -> contents
  std::map<std::string, int> initialNames_;     // name -> node
  std::map<std::string, int> names_;            // as the run left them
  std::map<int, int> fdNodes_;
  int nextNode_ = 0;
  std::vector<Event> events_;
  std::vector<Fault> faults_;
  std::map<Call, int> calls_;
};

}  // namespace testsupport
