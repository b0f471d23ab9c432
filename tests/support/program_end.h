// Observing program ends in-process: Halt ends a running program by throwing
// platform::ProgramEnd with the exit code, which a test catches where main
// would.
#pragma once

#include <new>
#include <utility>

#include "platform/program.h"

namespace testsupport {

using ProgramEnded = platform::ProgramEnd;

// Builds a fresh `object` in the place of the old one, so that what refers to
// it goes on referring to the new one (a test's fresh session mid-test).
template <typename T, typename... Args>
void Renew(T& object, Args&&... args) {
  object.~T();
  new (&object) T(std::forward<Args>(args)...);
}

// The running program of a test (on `console`, or without a screen), its ends
// observed; a fresh run (NewRun) starts with an empty exit chain again.
class ObserveProgramEnd {
 public:
  explicit ObserveProgramEnd(platform::Console* console = nullptr)
      : program(console), console_(console) {}
  void NewRun() {
    platform::CommandLine line = program.commandLine;
    Renew(program, console_, std::move(line));
  }

  platform::Program program;

 private:
  platform::Console* console_;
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
