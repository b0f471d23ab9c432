// Reading the kit's own text files: the configuration file and the drop files.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kit {

// The lines of the text file at `path`, or nullopt (errno telling why) when it
// cannot be opened. Only a regular file is a text file: a directory, a FIFO or
// a device of that name cannot be opened either. A read error inside a file
// that did open ends the program with the run-time error report at `place`.
inline std::optional<std::vector<std::string>> ReadKitTextFile(const std::string& path,
                                                               std::string_view place) {
  return platform::ReadTextFile(path, place);
}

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
