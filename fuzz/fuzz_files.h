// What the data-file targets share: a scratch directory of their own (on a
// memory file system when there is one), the input split into files, and
// whole-file reads to compare before and after.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_check.h"

namespace fuzz {

// The target's directory, ending in "/", made once per process.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/kivor-fuzz-XXXXXX" : "/tmp/kivor-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    return pattern + "/";
  }();
  return dir;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

// The file's bytes; "<none>" when it does not exist.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<none>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void RemoveFile(const std::string& path) {
  std::remove(path.c_str());
}

}  // namespace fuzz
