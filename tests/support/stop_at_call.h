// A program stopped at every point of what it does to its files: a file
// system that forwards each call to the system's and ends the process right
// after its n-th changing call (a write, a length change, a sync, a creating
// open, a name change, a directory sync), by SIGKILL or by _exit(42). A run
// that is not stopped keeps a list of its changing calls, from which a test
// finds the moments a rewrite through KIVOR.TMP reaches (RewriteMoments): the
// test then stops a run at every call and knows, for each, which of them had
// come.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace testsupport {

struct FileCall {
  enum class Kind { kCreate, kWrite, kTruncate, kSync, kUnlink, kRename, kLink, kSyncDirectory };
  Kind kind;
  std::string name;  // the file's name without its directory
  std::string head;  // a write's first 8 bytes
};

class StopAtCall final : public platform::FileSystem {
 public:
  // Stops after changing call `stopAt` (from 1; 0: never), by SIGKILL when
  // `bySignal`, else by _exit(42).
  explicit StopAtCall(int stopAt = 0, bool bySignal = true)
      : stopAt_(stopAt), bySignal_(bySignal) {}

  const std::vector<FileCall>& Calls() const { return calls_; }

  int Open(const std::string& path, int flags, mode_t mode) override {
    const int fd = System().Open(path, flags, mode);
    if (fd >= 0) names_[fd] = NameOf(path);
    if (fd >= 0 && (flags & O_CREAT) != 0) Changed({FileCall::Kind::kCreate, NameOf(path), {}});
    return fd;
  }
  void Close(int fd) override {
    names_.erase(fd);
    System().Close(fd);
  }
  ssize_t PRead(int fd, void* buf, std::size_t size, off_t offset) override {
    return System().PRead(fd, buf, size, offset);
  }
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override {
    const ssize_t n = System().PWrite(fd, buf, size, offset);
    Changed({FileCall::Kind::kWrite, names_[fd],
             std::string(static_cast<const char*>(buf), size < 8 ? size : 8)});
    return n;
  }
  off_t Size(int fd) override { return System().Size(fd); }
  int Truncate(int fd, off_t length) override {
    const int r = System().Truncate(fd, length);
    Changed({FileCall::Kind::kTruncate, names_[fd], {}});
    return r;
  }
  int Sync(int fd) override {
    const int r = System().Sync(fd);
    Changed({FileCall::Kind::kSync, names_[fd], {}});
    return r;
  }
  int Unlink(const std::string& path) override {
    const int r = System().Unlink(path);
    Changed({FileCall::Kind::kUnlink, NameOf(path), {}});
    return r;
  }
  int Rename(const std::string& from, const std::string& to) override {
    const int r = System().Rename(from, to);
    Changed({FileCall::Kind::kRename, NameOf(to), {}});
    return r;
  }
  int Link(const std::string& from, const std::string& to) override {
    const int r = System().Link(from, to);
    Changed({FileCall::Kind::kLink, NameOf(to), {}});
    return r;
  }
  int SyncDirectory(const std::string& dir) override {
    const int r = System().SyncDirectory(dir);
    Changed({FileCall::Kind::kSyncDirectory, {}, {}});
    return r;
  }

 private:
  static platform::FileSystem& System() { return platform::SystemFileSystem(); }
  static std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  void Changed(FileCall call) {
    calls_.push_back(std::move(call));
    if (stopAt_ == 0 || static_cast<int>(calls_.size()) != stopAt_) return;
    if (bySignal_) raise(SIGKILL);
    _exit(42);
  }

  int stopAt_;
  bool bySignal_;
  std::map<int, std::string> names_;
  std::vector<FileCall> calls_;
};

// The moments of a deletion's or repair's rewrite through KIVOR.TMP, each the
// number of the changing call (from 1) after which it has come; 0 for one the
// calls never reach.
struct RewriteMoments {
  int trailerWritten = 0;     // the journal's trailer is written, not yet durable
  int journalComplete = 0;    // the trailer and the journal's name are durable
  int votesCut = 0;           // KIVOR2.DAT has its new length
  int topicsOverwritten = 0;  // KIVOR1.DAT holds its new records, not yet cut
  int journalRemoved = 0;     // KIVOR.TMP is gone (for a stopped process; not yet durable)
};

// A run that only applies a journal it found (a recovery) has no trailer to
// write: its moments start at the data files.
inline RewriteMoments MomentsOf(const std::vector<FileCall>& calls) {
  using Kind = FileCall::Kind;
  RewriteMoments m;
  bool writesTrailer = false;
  for (const FileCall& c : calls)
    writesTrailer |= c.kind == Kind::kWrite && c.name == "KIVOR.TMP" && c.head == "KIVORDEL";
  if (!writesTrailer) m.trailerWritten = m.journalComplete = -1;
  bool trailerSynced = false;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const FileCall& c = calls[i];
    const int at = static_cast<int>(i + 1);
    if (m.trailerWritten == 0) {
      if (c.kind == Kind::kWrite && c.name == "KIVOR.TMP" && c.head == "KIVORDEL")
        m.trailerWritten = at;
    } else if (m.journalComplete == 0) {
      if (c.kind == Kind::kSync && c.name == "KIVOR.TMP") trailerSynced = true;
      if (c.kind == Kind::kSyncDirectory && trailerSynced) m.journalComplete = at;
    } else if (m.votesCut == 0) {
      if (c.kind == Kind::kTruncate && c.name == "KIVOR2.DAT") m.votesCut = at;
    } else if (m.topicsOverwritten == 0) {
      if (c.kind == Kind::kTruncate && c.name == "KIVOR1.DAT") m.topicsOverwritten = at - 1;
    } else if (m.journalRemoved == 0) {
      if (c.kind == Kind::kUnlink && c.name == "KIVOR.TMP") m.journalRemoved = at;
    }
  }
  return m;
}

}  // namespace testsupport
