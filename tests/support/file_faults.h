// Runs a real program with the file layer failing (support/preload/
// fault_injection.cpp): the environment that makes the n-th write, sync or
// name change of the files in one directory fail, and the count of such
// calls that a run without a fault made.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct FileFault {
  const char* call;  // "write" (and length changes), "sync", "rename" (and link)
  int err;           // ENOSPC, EIO
};

inline void PrintTo(const FileFault& fault, std::ostream* os) {
  *os << fault.call;
}

inline constexpr FileFault kFileFaults[] = {{"write", ENOSPC}, {"sync", EIO}, {"rename", ENOSPC}};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment for a run in which call `at` (from 1; 0 for none) of
// `fault.call` on the files of `dir` fails; `countsFile` receives how many
// such calls the run made.
inline Environment FaultEnvironment(const std::string& dir, const FileFault& fault, int at,
                                    const std::string& countsFile) {
  std::string asan = "verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
  return {{"LD_PRELOAD", KIVOR_FAULT_LIBRARY},
          {"ASAN_OPTIONS", asan},
          {"KIVOR_FAULT_DIR", dir},
          {"KIVOR_FAULT_CALL", fault.call},
          {"KIVOR_FAULT_AT", std::to_string(at)},
          {"KIVOR_FAULT_ERRNO", std::to_string(fault.err)},
          {"KIVOR_FAULT_COUNTS", countsFile},
          {"KIVOR_FAULT_TRACE", "1"}};
}

// The count a run left in `countsFile` (0 when it made no such call).
inline int FaultCalls(const std::string& countsFile) {
  std::ifstream in(countsFile);
  int n = 0;
  in >> n;
  return n;
}

}  // namespace testsupport
