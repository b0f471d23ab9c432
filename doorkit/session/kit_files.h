// Reading the kit's own text files: the configuration file and the drop files.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kit {

// The lines of the text file at `path`, or nullopt when it cannot be opened.
// A directory of that name is no text file and cannot be opened either. A
// read error inside a file that did open ends the program with the run-time
// error report at `place`.
inline std::optional<std::vector<std::string>> ReadKitTextFile(const std::string& path,
                                                               std::string_view place) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return platform::ReadTextFile(path, place);
}

// True when `path` names an existing regular file (a link to one included).
inline bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kit
