// The door's start-up: the command line decides between the help screen,
// compiling the string table and a caller session; a session opens the data
// files, shows the title, reads the screen settings, runs mandatory voting
// when it is on, and hands over to the main menu.
#pragma once

#include <string_view>

namespace door {

struct Door;

// Opens the help screen, the compile display and the missing-strings message.
inline constexpr std::string_view kTitleLine =
    "quillmar vote v1.30 - a voting booth for Linux BBS nodes";

// When the data files cannot be used (the sysop's editor holds them, or a
// file cannot be opened) the caller is told [texts] maintenance, and the
// sysop's log this.
inline constexpr std::string_view kMaintenanceLogText =
    "The voting booth is closed for maintenance.  Please try again later.";

// Everything after the kit's initialisation; ends the program (never returns).
[[noreturn]] void DoorStart(Door& door);

// The pieces of it. The help screen ends with `exitCode`: 1 after "/?", 0
// after "--help".
[[noreturn]] void ShowHelpScreen(Door& door, int exitCode);
[[noreturn]] void WriteDefaultIni(Door& door);
// "kivor" and the version, for "--version"; exit code 0.
[[noreturn]] void ShowVersion(Door& door);
// Writes the default strings.txt (56 lines, CR LF) at `path` unless a file is there.
void WriteDefaultStringsFile(const std::string& path);
[[noreturn]] void CompileStrings(Door& door);
[[noreturn]] void ShowMissingStrings(Door& door);
// The message of a strings.dat that is there but cannot be used (it cannot be
// opened, or holds fewer than its 25 strings), with `reason`; exit code 0.
[[noreturn]] void ShowUnusableStrings(Door& door, std::string_view reason);
// Opens strings.dat with all of its strings, or ends with the message that
// says why it cannot be.
void OpenStringTable(Door& door);
// Opens KIVOR1.DAT and KIVOR2.DAT with the session lock, or tells the caller
// that the booth is closed and ends the program with exit code 0.
void OpenDoorDataFiles(Door& door);
// The screen and settings of a new session (title line, screen file,
// entries 18, 19, 24 and 25), then mandatory voting, the menu, and the end.
[[noreturn]] void RunCallerSession(Door& door);

}  // namespace door
