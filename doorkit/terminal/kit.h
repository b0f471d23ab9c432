// The whole door kit as one object: the session side (session record, caller's
// link, the platform it runs on) and the terminal side's own state (the local
// ANSI interpreter and the key wait's counts). The door program makes one in
// main and passes it to every kit operation; a test makes a fresh one.
#pragma once

#include <cstdint>
#include <string_view>

#include "doorkit/session/session_context.h"
#include "doorkit/terminal/ansi.h"
#include "platform/key_decoder.h"

namespace kit {

class Kit final : public SessionContext, private AnsiAnswer {
 public:
  Kit(platform::Program& p, platform::Console& c) : SessionContext(p, c), ansi(c.grid, *this) {}

  AnsiInterpreter ansi;
  // The caller's bytes as keys (input.cpp): what it holds is the start of a
  // sequence the caller is still sending.
  platform::KeyDecoder callerKeys{platform::kCallerKeys};
  // Rounds of the key wait since the last status refresh.
  std::int16_t pollCount = 0;
  // The second of the day at the last status-line refresh of the key wait.
  std::int32_t refreshedAtSecond = -1;

  // The start-up's output, through the terminal side.
  void StartupText(std::string_view pipeText) override;
  void StartupLine(std::string_view pipeText) override;
  void StartupColours(int foreground, int background) override;
  void StartupStatusLine() override;

 private:
  void Answer(std::string_view bytes) override;
};

// Runs once after the console's own initialisation, before the door program's
// code: the session's defaults, and white on black for the console and the
// ANSI interpreter.
void KitInitialise(Kit& kit);

}  // namespace kit
