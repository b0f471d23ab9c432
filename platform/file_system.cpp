#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class SystemFiles final : public FileSystem {
 public:
  constexpr SystemFiles() = default;
  constexpr ~SystemFiles() override {}
  int Open(const std::string& path, int flags, mode_t mode) override {
    return ::open(path.c_str(), flags, mode);
  }
  void Close(int fd) override { ::close(fd); }
  ssize_t PRead(int fd, void* buf, std::size_t size, off_t offset) override {
    return ::pread(fd, buf, size, offset);
  }
  ssize_t PWrite(int fd, const void* buf, std::size_t size, off_t offset) override {
    return ::pwrite(fd, buf, size, offset);
  }
  off_t Size(int fd) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
  }
  int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  int Sync(int fd) override { return ::fdatasync(fd); }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int Link(const std::string& from, const std::string& to) override {
    return ::link(from.c_str(), to.c_str());
  }
  int SyncDirectory(const std::string& dir) override {
    const std::string path = dir.empty() ? std::string(".") : dir;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // A file system that cannot sync a directory keeps its entries anyway.
    if (rc != 0 && (err == EINVAL || err == EROFS)) return 0;
    errno = err;
    return rc;
  }
};

// The system calls hold no state, so one instance serves every program and
// every handle. It is constant (read-only memory, like any other table):
// nothing is ever written to it, its operations only call the kernel.
constexpr SystemFiles kSystemFiles{};

}  // namespace

FileSystem& SystemFileSystem() {
  return const_cast<SystemFiles&>(kSystemFiles);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace platform
