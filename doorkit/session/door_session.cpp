// The door kit's start-up, exit handling, fatal stop and clocks.
//
// Start-up runs in a fixed order that callers and sysops can rely on: the
// configuration and the switches first, then the local screen, then the clock,
// then the drop file (or the local log-in), then the caller's link. The clock
// is read before the drop file on purpose, so the minutes a local user spends
// at the name prompt count against the time limit.
#include "doorkit/session/door_session.h"

#include <optional>

#include "doorkit/session/caller_link.h"
#include "doorkit/session/door_config.h"
#include "doorkit/session/drop_files.h"
#include "doorkit/session/fossil.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/session/sysop_console.h"
#include "doorkit/terminal/output.h"
#include "doorkit/terminal/status_line.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/terminal_view.h"

namespace kit {

namespace {

// The keyboard of a local session shown on the terminal the door runs in.
std::optional<platform::TerminalKeyboard> terminalKeyboard;
bool terminalInUse = false;

// A local session is shown on the door's own terminal: the grid is drawn there
// and the sysop types on it. A remote session never is, because the caller may
// be on that terminal; it keeps the keyboard that was set (none at all, unless
// a test set one).
void UseTerminalForLocalSession() {
  // A local session has no caller: standard error is free for the local-only
  // texts whenever the grid is not drawn on the terminal.
  platform::SetCallerStreams(-1, -1);
  if (!kitUsesTerminal || terminalInUse) return;
  terminalInUse = true;
  platform::StartTerminalView();
  terminalKeyboard.emplace(0);
  platform::SetLocalKeyboard(&*terminalKeyboard);
}

std::int32_t SecondsOf(int hour, int minute, int second) {
  return static_cast<std::int32_t>(hour) * 3600 + static_cast<std::int32_t>(minute) * 60 + second;
}

}  // namespace

void ResetSessionForTest() {
  session = DoorSession{};
  pollCount = 0;
  kitUsesTerminal = false;
  ResetFossilForTest();
  ResetLinkSettings();
  if (terminalKeyboard && &platform::LocalKeyboard() == &*terminalKeyboard)
    platform::SetLocalKeyboard(nullptr);
  terminalKeyboard.reset();
  terminalInUse = false;
}

void KitInitialise() {
  session.commPort = 1;
  DetectMultitasker();
  session.ansiForeground = 15;
  session.ansiBackground = 0;
  platform::Screen().TextColor(15);
  platform::Screen().TextBackground(0);
  session.ansiBold = 0;
  session.statusLineOn = 1;
  session.statusForeground = 14;
  session.statusBackground = 5;
  session.pendingKeyPresent = 0;
  session.idleLimitMinutes = 5;
  session.configFileName = "door.cfg";
  ResetIdleClock();
}

void StartSession() {
  session.chatAllowed = 1;
  session.ansiOn = 0;
  session.nodeNumber = 1;
  session.maxTimeLimit = 999;
  session.commPort = 0;
  session.localMode = 1;

  // The handler joins the program's exit chain in front of the handlers
  // registered before it and hands on to them when it is done.
  session.savedExitHandler = platform::exitProc;
  platform::exitProc = SessionExitHandler;

  session.statusNeedsRedraw = 1;

  LoadDoorConfig();
  // The local log-in needs the sysop's screen and keyboard.
  if (session.dropFileType == kDropLocal) UseTerminalForLocalSession();

  platform::ConsoleGrid& screen = platform::Screen();
  screen.ClrScr();
  screen.SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows - 1);
  screen.TextColor(7);
  screen.TextBackground(0);

  platform::ClockTime now = platform::GetTime();
  session.startHour = static_cast<std::uint16_t>(now.hour);
  session.startMinute = static_cast<std::uint16_t>(now.minute);
  session.startSecond = static_cast<std::uint16_t>(now.second);

  ReadDropFile();
  // A drop file naming COM0 or a local speed makes the session local too.
  if (session.localMode) UseTerminalForLocalSession();

  if (session.localMode == 0 && !FossilInit())
    FatalStop("You need a FOSSIL DRIVER to run this DOOR!");

  session.currentForeground = 7;
  session.currentBackground = 0;

  if (session.graphicsMode < 3) {
    session.ansiOn = 0;
  } else {
    session.ansiOn = 1;
    SetForeground(session.statusForeground);
    SetBackground(0);
  }

  session.timeLimitOn = 1;
  session.minTimeLeft = 1;

  session.userFirstName = UpperCase(session.userFirstName.View());
  session.userLastName = LowerCase(session.userLastName.View());

  if (session.nodeNumber == 0) session.nodeNumber = 1;

  // Only the upper side is bounded: a caller without time left stays without.
  if (static_cast<std::int32_t>(session.timeLimit) >
      static_cast<std::int32_t>(session.maxTimeLimit))
    session.timeLimit = static_cast<std::int16_t>(session.maxTimeLimit);

  // Its first drawing already ends a session that has no time left.
  if (session.statusLineOn) UpdateStatusLine();

  ResetIdleClock();
}

void SessionExitHandler() {
  StopSysopConsole();
  if (session.localMode == 0) {
    // Leave the caller's terminal in its normal colours; the line itself
    // (DTR) stays up, so the BBS keeps the call.
    FossilWriteText("\x1b[0m");
    FossilFlushOutput();
    const bool linkWasOpen = FossilChannel() != nullptr;
    FossilRelease();
    // The door leaves only once a host that stops reading when it ends has
    // had the last bytes.
    if (linkWasOpen) TakeLeaveOfCaller();
  }
  SetNormalCursor();
  platform::exitProc = session.savedExitHandler;
}

void FatalStop(std::string_view message) {
  platform::Screen().TextColor(12);
  platform::WriteLocalMessageLine();
  platform::WriteLocalMessageLine(message);
  for (int i = 0; i < 2; ++i) {
    platform::Tone(800, 100);
    platform::Tone(1000, 100);
  }
  platform::Delay(1000);
  platform::Halt(1);
}

void ResetIdleClock() {
  session.idleMark = platform::SecondsOfDay();
}

std::int32_t IdleSeconds() {
  std::int32_t d = platform::SecondsOfDay() - session.idleMark;
  if (d < 0) d += 86400;  // midnight has passed
  return d;
}

Elapsed ElapsedTime(int nowHour, int nowMinute, int nowSecond, int fromHour, int fromMinute,
                    int fromSecond) {
  if (nowHour < fromHour) nowHour += 24;  // the session runs past midnight
  std::int32_t d =
      SecondsOf(nowHour, nowMinute, nowSecond) - SecondsOf(fromHour, fromMinute, fromSecond);
  Elapsed e{};
  e.hours = d >= 3600 ? d / 3600 : 0;
  d -= (d / 3600) * 3600;
  e.minutes = d >= 60 ? d / 60 : 0;
  d -= (d / 60) * 60;
  e.seconds = d;
  return e;
}

std::int16_t MinutesUsed() {
  platform::ClockTime now = platform::GetTime();
  Elapsed e = ElapsedTime(now.hour, now.minute, now.second, session.startHour, session.startMinute,
                          session.startSecond);
  return static_cast<std::int16_t>(e.hours * 60 + e.minutes);
}

std::int16_t MinutesLeft() {
  return static_cast<std::int16_t>(session.timeLimit - MinutesUsed());
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace kit
