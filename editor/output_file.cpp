/*
 * Bytes go from a memory buffer to a temporary file, which Commit renames to the target. The
 * constructor registers the temporary name for removal at the program's exit, and Commit or the
 * destructor withdraws it. An object destroyed without a successful Commit leaves the target
 * untouched.
 */
#include "editor/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_system.h"
#include "platform/program.h"

namespace editor {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

int WriteStatus(int err) {
  return err == EROFS ? platform::kStatusWriteProtected : platform::kStatusDiskWrite;
}

}  // namespace

OutputFile::OutputFile(platform::Program& program, std::string path)
    : program_(program), path_(std::move(path)) {
  // ".<name>.XXXXXX" beside it (npos + 1 is 0: a path without a directory).
  const std::size_t slash = path_.rfind('/');
  // Sharing the directory keeps both names on one file system, which rename needs.
  std::string pattern = path_.substr(0, slash + 1) + "." + path_.substr(slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) platform::RunError(platform::DosStatusFromErrno(errno), path_ + " create");
  file_ = platform::FileHandle(fd);
  // mkostemp has replaced the X characters in place, so the pattern now holds the real name.
  temporary_ = pattern;
  program_.RemoveAtExit(temporary_);
  buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  file_.Close();
  ::unlink(temporary_.c_str());
  program_.RemoveAtExit({});
}

void OutputFile::Write(std::string_view bytes) {
  // A piece larger than the buffer size is still appended whole after the flush; the string grows
  // to hold it.
  if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
  buffer_.append(bytes);
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  if (!file_.WriteAt(buffer_.data(), buffer_.size(), offset_))
    platform::RunError(WriteStatus(errno), path_ + " write");
  offset_ += static_cast<off_t>(buffer_.size());
  buffer_.clear();
}

void OutputFile::Commit() {
  Flush();
  // mkstemp makes the file private; a bulletin is for others to read.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // A umask of 022 gives mode 0644. The sync comes before the rename so that the target's name
  // never refers to contents not yet durable.
  if (::fchmod(file_.Fd(), 0666 & ~mask) != 0 || !file_.Sync())
    platform::RunError(WriteStatus(errno), path_ + " write");
  file_.Close();
  if (::rename(temporary_.c_str(), path_.c_str()) != 0)
    platform::RunError(platform::DosStatusFromErrno(errno), path_ + " rename");
  committed_ = true;
  program_.RemoveAtExit({});
  // The rename itself lasts through a crash only once the directory is synced.
  platform::SystemFileSystem().SyncDirectory(platform::DirectoryOf(path_));
}

}  // namespace editor
