// The door kit's session record: one plain record for the whole run, zero at
// the start, filled by the kit initialisation, the session start, the
// configuration file, the drop file and the terminal side; and the session
// side's start-up, exit handling and clocks, which work on the session context
// (session_context.h) that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/program.h"
#include "text/cp437.h"
#include "text/text.h"

namespace platform {
class Console;
}  // namespace platform

namespace kit {

using Text = text::CountedString<255>;

struct DoorSession {
  Text configFileName;
  std::int16_t commPort;
  std::uint8_t nodeNumber;
  std::uint8_t currentForeground;
  std::uint8_t currentBackground;
  std::uint8_t statusForeground;
  std::uint8_t statusBackground;
  std::uint8_t statusLineOn;
  std::uint8_t localMode;
  Text userName;
  Text userFirstName;
  Text userLastName;
  Text userCity;
  Text userPhone;
  Text localFirstName;
  Text localLastName;
  std::uint16_t maxTimeLimit;
  std::int16_t securityLevel;
  std::uint32_t portSpeed;
  std::uint8_t lastKeyRemote;
  std::uint8_t chatAllowed;
  std::int16_t idleLimitMinutes;
  std::uint16_t chatEndRequested;
  std::int16_t timeLimit;
  platform::ExitProc savedExitHandler;
  std::uint8_t statusNeedsRedraw;
  std::uint16_t startHour, startMinute, startSecond;
  std::uint8_t inChat;
  std::uint8_t timeLimitOn;
  std::uint8_t graphicsMode;
  std::uint8_t minTimeLeft;
  Text dropFilePath;
  std::uint8_t dropFileType;
  std::uint8_t ansiOn;
  std::uint8_t fossilStatus;
  std::uint8_t pendingKey, pendingKeyPresent;
  std::int32_t idleMark;
  // The idle clock's and the session start's marks on the monotonic clock
  // (milliseconds, less the part of a second the time of day had then), so
  // that a step of the wall clock moves neither the idle seconds nor the
  // minutes used.
  std::int64_t idleMarkMs;
  std::int64_t startMarkMs;
  // The caller's terminal, settled at the session start (caller_terminal.h):
  // its rows and columns (24 x 80 unless something said otherwise) and the
  // charset the link sends in.
  std::uint16_t termRows;
  std::uint16_t termColumns;
  text::CallerCharset callerCharset;
};

// Drop-file types.
inline constexpr std::uint8_t kDropLocal = 1;
inline constexpr std::uint8_t kDropDoorSys = 2;
inline constexpr std::uint8_t kDropDorinfo = 3;
inline constexpr std::uint8_t kDropDoor32Sys = 4;

class SessionContext;

// Reads the configuration and the drop file, opens the link, prepares the screen.
// Every failure ends the program with exit code 1.
void StartSession(SessionContext& kit);
// Reads KIVOR.INI from the current directory into the context's settings (a
// missing file: every default); a line it does not take is a start-up error
// naming the line (FatalStop, exit code 1). Called by StartSession after the
// configuration file.
void LoadSettings(SessionContext& kit);
// Registered by StartSession (as the context's exit handler); runs once at
// every end of the program.
void SessionExitHandler(SessionContext& kit);
// Serves the local console of a remote session to the sysop's viewers
// (nothing in a local one); the door program calls it after StartSession.
void StartSysopConsole(SessionContext& kit);
// A start-up error: light red message on the local console only, tones, 1 s, exit code 1.
// A `reason` (the file and why it failed) follows on a line of its own.
[[noreturn]] void FatalStop(platform::Console& console, std::string_view message,
                            std::string_view reason = {});

// Clocks. The idle seconds and the minutes used are counted on the monotonic
// clock, in whole seconds that tick with the time of day's, so a wall clock
// set back or forward (NTP, the sysop) changes neither.
void ResetIdleClock(SessionContext& kit);
std::int32_t IdleSeconds(SessionContext& kit);
// Reads the clock into the session's start time (startHour..startSecond and
// its monotonic mark).
void MarkSessionStart(SessionContext& kit);
// Output to a caller who stops reading is given up once it waited for the
// idle limit, or when the caller's time is up (Channel::SetOutputLimits); the
// key wait then ends the session. Set at the session start.
void LimitBlockedOutput(SessionContext& kit);
struct Elapsed {
  int hours, minutes, seconds;
};
Elapsed ElapsedTime(int nowHour, int nowMinute, int nowSecond, int fromHour, int fromMinute,
                    int fromSecond);
std::int16_t MinutesUsed(SessionContext& kit);
std::int16_t MinutesLeft(SessionContext& kit);
// The moments a waiting door wakes for: milliseconds until IdleSeconds
// reaches `seconds` (0 once it has), and until MinutesUsed, and with it
// MinutesLeft, next changes. Both are read off the same clock as those.
std::int64_t MsUntilIdleSeconds(SessionContext& kit, std::int32_t seconds);
std::int64_t MsUntilNextMinuteUsed(SessionContext& kit);

// Text helpers: only a-z / A-Z change.
using text::LowerCase;
using text::UpperCase;

}  // namespace kit
