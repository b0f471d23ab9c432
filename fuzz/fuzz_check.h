// What every target shares: the check that turns a broken rule into the crash
// libFuzzer reports, and the end of the program taken as an exception, so a
// target sees how the program would have ended and goes on to the next input.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Thrown by the program's terminate hook (Program::SetTerminateHook(ThrowEnded))
// in place of the exit, with its exit code.
struct Ended {
  int code;
};

[[noreturn]] inline void ThrowEnded(int code) {
  throw Ended{code};
}

}  // namespace fuzz
