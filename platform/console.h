// The local console, as the DOS console unit had it together: the screen grid
// and the terminal view that draws it, the local keyboard, the clock with its
// waits and tones, and the local-only texts that must never reach a caller.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "grid/console_grid.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/terminal_view.h"

namespace platform {

class Console final : private grid::GridEvents {
 public:
  explicit Console(Clock& c) : clock(c) { grid.SetEvents(this); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  grid::ConsoleGrid grid;
  TerminalView view{grid};
  Clock& clock;

  // The local keyboard: none at all (a remote session: the terminal belongs
  // to the caller) until one is set.
  Keyboard& Keys() { return *keyboard_; }
  // Reads keys from `keyboard` (not owned); null for none.
  void UseKeyboard(Keyboard* keyboard) { keyboard_ = keyboard ? keyboard : &noKeyboard_; }
  // Reads keys from the terminal on `fd`, with a keyboard the console owns.
  void UseTerminalKeyboard(int fd);

  void Delay(int ms) { clock.Delay(ms); }
  // A tone of `hz` for `ms` milliseconds: the terminal bell while the terminal
  // view runs, silence otherwise; the wait is taken either way.
  void Tone(int hz, int ms);

  // Text meant for the local console only (start-up errors, the hang-up,
  // time-out and run-time error messages). It is written to the grid and, when
  // the grid is not drawn on a terminal (a remote session, or before the
  // session type is known), also to standard error, unless standard error is
  // the same file, pipe, socket or terminal as the caller's channel.
  void WriteLocalMessage(std::string_view text);
  void WriteLocalMessageLine(std::string_view text = {});
  // For a line the grid already shows through the caller's output: copies it
  // to standard error under the same rule, so that in a remote session the
  // sysop finds it in the host's log; the grid is not written again.
  void CopyLineToLocalLog(std::string_view text);
  // A line for the sysop's log alone: standard error under the same rule,
  // also while the console's lines go out as command-line output, unless
  // standard error is standard output, which shows that output already.
  void WriteLogLine(std::string_view text);
  // Tells the console where the caller's channel is, so that local-only text
  // is never written to it through standard error. -1 for none (a local
  // session: standard error is then always free). Until this is called,
  // standard input and output count as the caller's channel.
  void SetCallerStreams(int inFd, int outFd);

  // Line input on the local console with editing: typed characters are echoed
  // on the console, Backspace removes the last one, Enter ends the line (and
  // the console line); control characters and extended keys are not taken. At
  // most `capacity` characters: further ones are not taken either.
  std::string ReadConsoleLine(std::size_t capacity);

 private:
  // What the grid tells its console: a write notices a Ctrl-Break, a BEL
  // rings the terminal, a finished line of command-line output goes to
  // standard output.
  void BeforeWrite() override;
  void Ring() override { view.Ring(); }
  void EchoLine(std::string_view line) override;

  bool StderrIsCallerStream() const;
  void MirrorToStderr(std::string_view text);

  NullKeyboard noKeyboard_;
  std::optional<TerminalKeyboard> terminalKeyboard_;
  Keyboard* keyboard_ = &noKeyboard_;
  bool callerKnown_ = false;
  int callerIn_ = -1;
  int callerOut_ = -1;
};

// Local-only text where there is no console at all: to standard error, unless
// that is standard input or output (which may be a caller's channel).
void WriteLocalMessageWithoutConsole(std::string_view text);

}  // namespace platform
