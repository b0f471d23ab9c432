#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The same open file, pipe or socket, or the same terminal (a terminal can be
// open under several names, /dev/tty among them).
bool SameFile(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev) return true;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(2, text.data(), text.size());
    if (n > 0)
      text.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
}

}  // namespace

void WriteLocalMessageWithoutConsole(std::string_view text) {
  if (SameFile(2, 0) || SameFile(2, 1)) return;
  WriteStandardError(text);
}

void Console::UseTerminalKeyboard(int fd) {
  terminalKeyboard_.emplace(fd, &view);
  keyboard_ = &*terminalKeyboard_;
}

void Console::Tone(int hz, int ms) {
  (void)hz;
  ++tones_;
  view.Ring();
  Delay(ms);
}

bool Console::StderrIsCallerStream() const {
  // Before the caller's channel is known it may be standard input/output,
  // unless standard error is a terminal: then a sysop may have started the
  // door by hand there, and a start-up error that nobody sees would leave
  // them with a silent exit code.
  if (!callerKnown_) return isatty(2) == 0 && (SameFile(2, 0) || SameFile(2, 1));
  return (callerIn_ >= 0 && SameFile(2, callerIn_)) || (callerOut_ >= 0 && SameFile(2, callerOut_));
}

void Console::MirrorToStderr(std::string_view text) {
  // Shown already: on the terminal, or as command-line output on standard output.
  if (view.Active() || grid.Echo() == LineEcho::kStdout) return;
  if (StderrIsCallerStream()) return;
  WriteStandardError(text);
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
  if (view.Active() || StderrIsCallerStream() || SameFile(2, 1)) return;
  std::string line(text);
  line.push_back('\n');
  WriteStandardError(line);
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
