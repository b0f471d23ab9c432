// The door kit's session side as one object: the session record, the caller's
// link and its settings, and the platform it runs on (the program with its
// command line and exit chain, and the local console). The door program makes
// the whole kit (doorkit/terminal/kit.h) in main and passes it down; the
// session side's operations take this part of it.
#pragma once

#include <memory>
#include <string_view>

#include "doorkit/session/caller_link.h"
#include "doorkit/session/caller_terminal.h"
#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "platform/console.h"
#include "platform/program.h"
#include "settings/settings.h"
#include "sysop/node_console.h"

namespace kit {

class SessionContext : public platform::ExitHandler {
 public:
  SessionContext(platform::Program& p, platform::Console& c) : program(p), console(c) {}
  virtual ~SessionContext() = default;
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  platform::Program& program;
  platform::Console& console;

  DoorSession session{};
  LinkSettings linkSettings{};
  // KIVOR.INI, read by the session start (every default until then).
  settings::Settings settings;
  // What the host said of the caller's terminal (DOORDROP.INI, DOOR.SYS),
  // settled at the session start (caller_terminal.h).
  CallerTerminalHints terminal;
  CallerLink link;

  // Set by the door program's entry point: a local session is then shown on
  // the terminal the program runs in (terminal view and keyboard on standard
  // input/output). Off in tests, which use the grid and a scripted keyboard.
  bool kitUsesTerminal = false;
  // The local session has taken the terminal (once per run).
  bool terminalInUse = false;

  // The sysop console of a remote session (sysop/node_console.h), started
  // after the session (StartSysopConsole), stopped by the exit handler.
  sysop::NodeConsole sysopConsole;

  // What the start-up shows through the terminal side, which the whole kit
  // provides: pipe-coded text (with a line end after it), the colours, and
  // the status line.
  virtual void StartupText(std::string_view pipeText) = 0;
  virtual void StartupLine(std::string_view pipeText) = 0;
  virtual void StartupColours(int foreground, int background) = 0;
  virtual void StartupStatusLine() = 0;

  // The exit chain's call: SessionExitHandler.
  void RunAtExit() override { SessionExitHandler(*this); }
};

}  // namespace kit
