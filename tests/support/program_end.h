// Observing program ends in-process: the terminate hook throws ProgramEnded
// with the exit code instead of ending the test process.
#pragma once

#include "platform/program.h"

namespace testsupport {

struct ProgramEnded {
  int code;
};

[[noreturn]] inline void ThrowProgramEnded(int code) {
  throw ProgramEnded{code};
}

// Installs the throwing hook and clears the exit chain for the life of the object.
class ObserveProgramEnd {
 public:
  ObserveProgramEnd() {
    platform::ResetProgramStateForTest();
    platform::SetTerminateHook(ThrowProgramEnded);
  }
  ~ObserveProgramEnd() {
    platform::SetTerminateHook(nullptr);
    platform::ResetProgramStateForTest();
  }
};

}  // namespace testsupport

// Runs `statement` and expects it to end the program with exit code `want_code`.
#define EXPECT_PROGRAM_END(statement, want_code)      \
  do {                                                \
    bool ended_ = false;                              \
    try {                                             \
      statement;                                      \
    } catch (const testsupport::ProgramEnded& e) {    \
      ended_ = true;                                  \
      EXPECT_EQ(e.code, (want_code));                 \
    }                                                 \
    EXPECT_TRUE(ended_) << "the program did not end"; \
  } while (0)
