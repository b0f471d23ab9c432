// What every target shares: the check that turns a broken rule into the crash
// libFuzzer reports, and the end of the program taken as an exception, so a
// target sees how the program would have ended and goes on to the next input.
#pragma once

#include <cstdlib>

#include "platform/program.h"

namespace fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// What Halt throws to end the running program, with its exit code.
using Ended = platform::ProgramEnd;

}  // namespace fuzz
