#include "platform/console.h"

#include <unistd.h>

#include <cstdio>

#include "platform/descriptors.h"
#include "platform/program.h"

namespace platform {

void WriteLocalMessageWithoutConsole(std::string_view text) {
  if (SameFileOrTerminal(2, 0) || SameFileOrTerminal(2, 1)) return;
  WriteAll(2, text);
}

void Console::BeforeWrite() {
  CheckBreak();
}

void Console::EchoLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Console::UseTerminalKeyboard(int fd) {
  terminalKeyboard_.emplace(fd, &view);
  keyboard_ = &*terminalKeyboard_;
}

void Console::Tone(int hz, int ms) {
  (void)hz;
  view.Ring();
  Delay(ms);
}

bool Console::StderrIsCallerStream() const {
  // Before the caller's channel is known it may be standard input/output,
  // unless standard error is a terminal: then a sysop may have started the
  // door by hand there, and a start-up error that nobody sees would leave
  // them with a silent exit code.
  if (!callerKnown_)
    return isatty(2) == 0 && (SameFileOrTerminal(2, 0) || SameFileOrTerminal(2, 1));
  return (callerIn_ >= 0 && SameFileOrTerminal(2, callerIn_)) ||
         (callerOut_ >= 0 && SameFileOrTerminal(2, callerOut_));
}

void Console::MirrorToStderr(std::string_view text) {
  // Shown already: on the terminal, or as command-line output on standard output.
  if (view.Active() || grid.Echo() == grid::LineEcho::kStdout) return;
  if (StderrIsCallerStream()) return;
  WriteAll(2, text);
}

void Console::SetCallerStreams(int inFd, int outFd) {
  callerKnown_ = true;
  callerIn_ = inFd;
  callerOut_ = outFd;
}

void Console::WriteLocalMessage(std::string_view text) {
  grid.Write(text);
  MirrorToStderr(text);
}

void Console::WriteLocalMessageLine(std::string_view text) {
  grid.WriteLine(text);
  CopyLineToLocalLog(text);
}

void Console::CopyLineToLocalLog(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  MirrorToStderr(line);
}

void Console::WriteLogLine(std::string_view text) {
  if (view.Active() || StderrIsCallerStream() || SameFileOrTerminal(2, 1)) return;
  std::string line(text);
  line.push_back('\n');
  WriteAll(2, line);
}

std::string Console::ReadConsoleLine(std::size_t capacity) {
  std::string line;
  for (;;) {
    std::uint8_t k = Keys().ReadKey();
    if (k == 0) {
      Keys().ReadKey();  // an extended key's scan code
      continue;
    }
    if (k == 13) {
      grid.WriteChar(13);
      grid.WriteChar(10);
      return line;
    }
    if (k == 8) {
      if (!line.empty()) {
        line.pop_back();
        grid.Write("\b \b");
      }
      continue;
    }
    if (k < 32 || k == 127) continue;
    if (line.size() < capacity) {
      line.push_back(static_cast<char>(k));
      grid.WriteChar(k);
    }
  }
}

}  // namespace platform
