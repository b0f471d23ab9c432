// The door kit's session state: one global record for the whole run, zero at
// program load, filled by the kit initialisation, the session start, the
// configuration file, the drop file and the terminal side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/program.h"
#include "platform/text.h"

namespace kit {

using Text = platform::CountedString<255>;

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
  std::uint8_t winOrOs2Present;
  std::uint8_t desqviewPresent;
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
  // The local ANSI interpreter's state.
  std::uint8_t ansiEscapeSeen;
  std::uint8_t ansiSequenceOpen;
  Text ansiParamText;
  std::int16_t ansiParamCount;
  std::array<std::int16_t, 4> ansiParams;  // parameters 1-4
  std::uint8_t ansiSavedColumn, ansiSavedRow;
  std::uint8_t ansiSavedAttribute;
  std::uint8_t ansiForeground;
  std::uint8_t ansiBackground;
  std::uint8_t ansiBold;
};

// Drop-file types.
inline constexpr std::uint8_t kDropLocal = 1;
inline constexpr std::uint8_t kDropDoorSys = 2;
inline constexpr std::uint8_t kDropDorinfo = 3;
inline constexpr std::uint8_t kDropDoor32Sys = 4;

extern DoorSession session;
// Rounds of the key wait since the last status refresh.
extern std::int16_t pollCount;

// Set by the door program's entry point: a local session is then shown on the
// terminal the program runs in (terminal view and keyboard on standard
// input/output). Off in tests, which use the grid and a scripted keyboard.
extern bool kitUsesTerminal;

// Puts all kit state back to its load-time zero (tests): the session record,
// pollCount, kitUsesTerminal, the caller's channel and link settings and the
// local session's terminal keyboard.
void ResetSessionForTest();

// Runs once after the console's own initialisation, before the door program's code.
void KitInitialise();
// Reads the configuration and the drop file, opens the link, prepares the screen.
// Every failure ends the program with exit code 1.
void StartSession();
// Registered by StartSession; runs once at every end of the program.
void SessionExitHandler();
// A start-up error: light red message on the local console only, tones, 1 s, exit code 1.
[[noreturn]] void FatalStop(std::string_view message);

// Clocks.
void ResetIdleClock();
std::int32_t IdleSeconds();
struct Elapsed {
  int hours, minutes, seconds;
};
Elapsed ElapsedTime(int nowHour, int nowMinute, int nowSecond, int fromHour, int fromMinute,
                    int fromSecond);
std::int16_t MinutesUsed();
std::int16_t MinutesLeft();

// Text helpers: only a-z / A-Z change.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

}  // namespace kit
