// Helpers for the kit's own text files: the configuration file and the drop files,
// which are read with platform::ReadTextFile.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace kit {

// The line that tells why the file at `path` could not be opened (errno).
inline std::string OpenFailure(const std::string& path) {
  return path + ": " + platform::FileErrorText(errno);
}

// True when `path` names an existing regular file (a link to one included).
inline bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kit
