// A library the tests preload into a real kivor or kivored (LD_PRELOAD) to
// make the file layer fail: the n-th write, sync or name change of a file in
// one directory fails with a chosen errno, as a full disk or a failing disk
// would. Nothing in the programs knows of it; it stands between them and
// the C library.
//
// Set in the environment:
//   KIVOR_FAULT_DIR    the directory whose files are watched (an absolute path)
//   KIVOR_FAULT_CALL   write, sync or rename (rename counts link too), or
//                      change (writes and syncs counted together)
//   KIVOR_FAULT_AT     which call of that kind fails, from 1 (0: none, count only)
//   KIVOR_FAULT_ERRNO  the errno it fails with (ENOSPC when unset)
//   KIVOR_FAULT_COUNTS a file that receives, at the end, how many calls of
//                      the kind were made (for a first run that counts)
//   KIVOR_FAULT_TRACE  when set, each counted call is written to standard
//                      error (number, kind, file), to find which one failed
//   KIVOR_FAULT_STOP   when set, the chosen call does not fail: the program
//                      stops itself (SIGSTOP) just before it, and makes it
//                      once it is continued: a program stopped at that step
// A failing write writes nothing. The programs are single-threaded.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Watch {
  std::string dir;  // ends in "/"
  std::string call;
  long at = 0;
  int err = ENOSPC;
  std::string countsFile;
  bool trace = false;
  bool stop = false;
  long calls = 0;
};

// The one piece of state: this library lives beside a program it cannot
// reach, so what it counts can only live here.
Watch* watch = nullptr;

void WriteCounts() {
  if (watch == nullptr || watch->countsFile.empty()) return;
  if (FILE* f = std::fopen(watch->countsFile.c_str(), "w")) {
    std::fprintf(f, "%ld\n", watch->calls);
    std::fclose(f);
  }
}

__attribute__((constructor)) void StartWatching() {
  const char* dir = std::getenv("KIVOR_FAULT_DIR");
  const char* call = std::getenv("KIVOR_FAULT_CALL");
  if (dir == nullptr || call == nullptr) return;
  watch = new Watch;
  watch->dir = std::string(dir) + (std::string(dir).ends_with("/") ? "" : "/");
  watch->call = call;
  if (const char* at = std::getenv("KIVOR_FAULT_AT")) watch->at = std::atol(at);
  if (const char* err = std::getenv("KIVOR_FAULT_ERRNO")) watch->err = std::atoi(err);
  if (const char* counts = std::getenv("KIVOR_FAULT_COUNTS")) watch->countsFile = counts;
  watch->trace = std::getenv("KIVOR_FAULT_TRACE") != nullptr;
  watch->stop = std::getenv("KIVOR_FAULT_STOP") != nullptr;
  std::atexit(WriteCounts);
}

bool Watched(const std::string& path) {
  return path.compare(0, watch->dir.size(), watch->dir) == 0 || path + "/" == watch->dir;
}

std::string PathOf(int fd) {
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string Absolute(const char* path) {
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  return std::string(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") + "/" + path;
}

// True when this call, of kind `kind` on `path`, is the one to fail (errno
// is then set).
bool Fails(const char* kind, const std::string& path) {
  const bool counted =
      watch != nullptr &&
      (watch->call == kind || (watch->call == "change" && (std::strcmp(kind, "write") == 0 ||
                                                           std::strcmp(kind, "sync") == 0)));
  if (!counted || !Watched(path)) return false;
  ++watch->calls;
  WriteCounts();
  if (watch->trace) std::fprintf(stderr, "[fault %ld: %s %s]\n", watch->calls, kind, path.c_str());
  if (watch->calls != watch->at) return false;
  if (watch->stop) {
    raise(SIGSTOP);
    return false;
  }
  errno = watch->err;
  return true;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (watch != nullptr && Fails("write", PathOf(fd))) return -1;
  return next(fd, buf, size, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t size, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (watch != nullptr && Fails("write", PathOf(fd))) return -1;
  return next(fd, buf, size, offset);
}

int ftruncate(int fd, off_t length) {
  static const auto next = Next<int (*)(int, off_t)>("ftruncate");
  if (watch != nullptr && Fails("write", PathOf(fd))) return -1;
  return next(fd, length);
}

int fdatasync(int fd) {
  static const auto next = Next<int (*)(int)>("fdatasync");
  if (watch != nullptr && Fails("sync", PathOf(fd))) return -1;
  return next(fd);
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  if (watch != nullptr && Fails("sync", PathOf(fd))) return -1;
  return next(fd);
}

int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  if (watch != nullptr && Fails("rename", Absolute(to))) return -1;
  return next(from, to);
}

int link(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  if (watch != nullptr && Fails("rename", Absolute(to))) return -1;
  return next(from, to);
}

}  // extern "C"
