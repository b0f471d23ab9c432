// The door kit's start-up, exit handling, fatal stop and clocks.
//
// Start-up runs in a fixed order that callers and sysops can rely on: the
// configuration and the switches first, then the local screen, then the clock,
// then the drop file (or the local log-in), then the caller's link. The clock
// is read before the drop file on purpose, so the minutes a local user spends
// at the name prompt count against the time limit.
#include "doorkit/session/door_session.h"

#include "doorkit/session/caller_terminal.h"
#include "doorkit/session/door_config.h"
#include "doorkit/session/door_drop_ini.h"
#include "doorkit/session/drop_files.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/session/session_context.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "sysop/node_console.h"

namespace kit {

namespace {

// A local session is shown on the door's own terminal: the grid is drawn there
// and the sysop types on it. A remote session never is, because the caller may
// be on that terminal; it keeps the keyboard that was set (none at all, unless
// a test set one).
void UseTerminalForLocalSession(SessionContext& kit) {
  // A local session has no caller: standard error is free for the local-only
  // texts whenever the grid is not drawn on the terminal.
  kit.console.SetCallerStreams(-1, -1);
  if (!kit.kitUsesTerminal || kit.terminalInUse) return;
  kit.terminalInUse = true;
  kit.console.view.Start();
  kit.console.UseTerminalKeyboard(0);
}

std::int32_t SecondsOf(int hour, int minute, int second) {
  return static_cast<std::int32_t>(hour) * 3600 + static_cast<std::int32_t>(minute) * 60 + second;
}

}  // namespace

void LoadSettings(SessionContext& kit) {
  settings::SettingsResult read = settings::ReadSettingsFile();
  if (read.error) FatalStop(kit.console, read.error->message);
  kit.settings = std::move(read.settings);
}

void StartSession(SessionContext& kit) {
  DoorSession& session = kit.session;
  session.chatAllowed = 1;
  session.ansiOn = 0;
  session.nodeNumber = 1;
  session.maxTimeLimit = 999;
  session.commPort = 0;
  session.localMode = 1;

  // The handler joins the program's exit chain in front of the handlers
  // registered before it and hands on to them when it is done.
  session.savedExitHandler = kit.program.exitProc;
  kit.program.exitProc = &kit;

  session.statusNeedsRedraw = 1;

  LoadDoorConfig(kit);
  LoadSettings(kit);
  // The local log-in needs the sysop's screen and keyboard.
  if (session.dropFileType == kDropLocal) UseTerminalForLocalSession(kit);

  grid::ConsoleGrid& screen = kit.console.grid;
  screen.ClrScr();
  screen.SetWindow(1, 1, grid::kScreenColumns, grid::kScreenRows - 1);
  screen.TextColor(7);
  screen.TextBackground(0);

  MarkSessionStart(kit);

  ReadDropFile(kit);
  ApplyDoorDropIni(kit);
  // A drop file naming COM0 or a local speed makes the session local too.
  if (session.localMode) UseTerminalForLocalSession(kit);

  if (session.localMode == 0 && !FossilInit(kit))
    FatalStop(kit.console, "You need a FOSSIL DRIVER to run this DOOR!");
  // Before the first byte the caller sees: what the terminal reads and its size.
  session.termRows = 24;
  session.termColumns = 80;
  if (session.localMode == 0) SettleCallerTerminal(kit);

  session.currentForeground = 7;
  session.currentBackground = 0;

  if (session.graphicsMode < 3) {
    session.ansiOn = 0;
  } else {
    session.ansiOn = 1;
    kit.StartupColours(session.statusForeground, 0);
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

  LimitBlockedOutput(kit);

  // Its first drawing already ends a session that has no time left.
  if (session.statusLineOn) kit.StartupStatusLine();

  ResetIdleClock(kit);
}

void LimitBlockedOutput(SessionContext& kit) {
  platform::Channel* channel = FossilChannel(kit);
  if (channel == nullptr) return;
  const DoorSession& session = kit.session;
  const int stallMs = session.idleLimitMinutes > 0 ? session.idleLimitMinutes * 60000 : 0;
  // The session ends when fewer than minTimeLeft minutes are left: so many
  // whole minutes after its start, less the time gone since.
  const std::int64_t leftMs =
      (static_cast<std::int64_t>(session.timeLimit) - session.minTimeLeft + 1) * 60000 -
      (kit.console.clock.MonotonicMs() - session.startMarkMs);
  const std::int64_t endMs =
      session.timeLimitOn && leftMs > 0 ? platform::MonotonicMs() + leftMs : 0;
  channel->SetOutputLimits(stallMs, endMs);
}

void StartSysopConsole(SessionContext& kit) {
  if (kit.session.localMode) return;
  kit.sysopConsole.Start(kit.console, kit.session.nodeNumber, [&kit] {
    const DoorSession& session = kit.session;
    sysop::protocol::Info info;
    info.node = session.nodeNumber;
    info.minutesLeft = MinutesLeft(kit);
    // Never below 0; held to what the field takes.
    info.idleSeconds = static_cast<std::uint16_t>(std::min<std::int32_t>(IdleSeconds(kit), 65535));
    info.place = session.inChat ? sysop::CallerPlace::kChat : kit.sysopConsole.Place();
    info.callerName = session.userName.Str();
    return info;
  });
}

void SessionExitHandler(SessionContext& kit) {
  kit.sysopConsole.Stop();
  if (kit.session.localMode == 0) {
    // Leave the caller's terminal in its normal colours; the line itself
    // (DTR) stays up, so the BBS keeps the call.
    FossilWriteText(kit, "\x1b[0m");
    FossilFlushOutput(kit);
    const bool linkWasOpen = FossilChannel(kit) != nullptr;
    FossilRelease(kit);
    // The door leaves only once a host that stops reading when it ends has
    // had the last bytes.
    if (linkWasOpen) TakeLeaveOfCaller(kit);
  }
  SetNormalCursor(kit.console);
  kit.program.exitProc = kit.session.savedExitHandler;
}

void FatalStop(platform::Console& console, std::string_view message, std::string_view reason) {
  console.grid.TextColor(12);
  console.grid.WriteLine();  // the screen's own line end: not for the host's log
  console.WriteLocalMessageLine(message);
  if (!reason.empty()) console.WriteLocalMessageLine(reason);
  for (int i = 0; i < 2; ++i) {
    console.Tone(800, 100);
    console.Tone(1000, 100);
  }
  console.Delay(1000);
  platform::Halt(1);
}

namespace {

// The monotonic clock now, less the part of a second the time of day (`now`)
// has: whole seconds counted from such a mark tick when the time of day's
// seconds do.
std::int64_t SecondMark(platform::Clock& clock, const platform::ClockTime& now) {
  return clock.MonotonicMs() - now.hundredths * 10;
}

std::int64_t WholeSecondsSince(platform::Clock& clock, std::int64_t mark) {
  const std::int64_t ms = clock.MonotonicMs() - mark;
  return ms < 0 ? 0 : ms / 1000;
}

}  // namespace

void ResetIdleClock(SessionContext& kit) {
  kit.session.idleMark = kit.console.clock.SecondsOfDay();
  kit.session.idleMarkMs = SecondMark(kit.console.clock, kit.console.clock.Now());
}

std::int32_t IdleSeconds(SessionContext& kit) {
  const std::int64_t s = WholeSecondsSince(kit.console.clock, kit.session.idleMarkMs);
  return s > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(s);
}

void MarkSessionStart(SessionContext& kit) {
  platform::Clock& clock = kit.console.clock;
  const platform::ClockTime now = clock.Now();
  kit.session.startHour = static_cast<std::uint16_t>(now.hour);
  kit.session.startMinute = static_cast<std::uint16_t>(now.minute);
  kit.session.startSecond = static_cast<std::uint16_t>(now.second);
  kit.session.startMarkMs = SecondMark(clock, now);
}

std::int64_t MsUntilIdleSeconds(SessionContext& kit, std::int32_t seconds) {
  const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000 -
                          (kit.console.clock.MonotonicMs() - kit.session.idleMarkMs);
  return ms > 0 ? ms : 0;
}

std::int64_t MsUntilNextMinuteUsed(SessionContext& kit) {
  const std::int64_t since = kit.console.clock.MonotonicMs() - kit.session.startMarkMs;
  // Before the mark (no minute used yet) the first minute ends 60 s after it.
  if (since < 0) return 60000 - since;
  return 60000 - since % 60000;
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

std::int16_t MinutesUsed(SessionContext& kit) {
  const std::int64_t minutes = WholeSecondsSince(kit.console.clock, kit.session.startMarkMs) / 60;
  return static_cast<std::int16_t>(minutes > INT16_MAX ? INT16_MAX : minutes);
}

std::int16_t MinutesLeft(SessionContext& kit) {
  return static_cast<std::int16_t>(kit.session.timeLimit - MinutesUsed(kit));
}

}  // namespace kit
