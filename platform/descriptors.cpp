/*
 * Writes a whole text to a descriptor and tells from fstat data whether two descriptors lead to
 * the same place.
 */
#include "platform/descriptors.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteAll(int fd, std::string_view bytes) {
  return WriteEverything(bytes, [fd](const char* data, std::size_t size) {
           return write(fd, data, size);
         }) == bytes.size();
}

bool SameFileOrTerminal(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // Character devices compare by device number, since one terminal can have several inodes.
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
