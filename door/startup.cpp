#include "door/startup.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "door/door.h"
#include "door/menu.h"
#include "door/settings.h"
#include "door/string_table.h"
#include "door/voting.h"
#include "doorkit/session/door_session.h"
#include "doorkit/session/fossil.h"
#include "doorkit/terminal/output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/version.h"
#include "settings/schema.h"
#include "settings/settings.h"
#include "sysop/node_console.h"
#include "sysop/viewer.h"
#include "text/text.h"

namespace door {

namespace {

constexpr std::string_view kStringsText = "strings.txt";
constexpr std::string_view kStringsData = "strings.dat";
constexpr int kOpenAttempts = 5;
constexpr int kOpenPauseMs = 200;

// Command-line output: written on the console and, line by line as each
// ends up there, on standard output.
void CommandLineOutput(Door& door) {
  door.kit.console.grid.SetLineEcho(grid::LineEcho::kStdout);
}

void Line(Door& door, std::string_view text = {}) {
  door.kit.console.grid.WriteLine(text);
}

}  // namespace

[[noreturn]] void ShowHelpScreen(Door& door, int exitCode) {
  CommandLineOutput(door);
  Line(door, kTitleLine);
  Line(door, "commandline parameters:");
  Line(door);
  Line(door, "  /?      = this screen");
  Line(door, "  /l      = local mode");
  Line(door, "* /bx     = lock port (x is baud to lock port at)");
  Line(door, "* /dx     = specify dropfile path (x is path)");
  Line(door, "* /n#     = specify node (# is the node number)");
  Line(door, "  /string = recompile strings");
  Line(door);
  Line(door, "* = can be used in conjunction.  example: kivor /b57600 /dc:\\bbs\\door /n1");
  platform::Halt(exitCode);
}

[[noreturn]] void ShowVersion(Door& door) {
  CommandLineOutput(door);
  Line(door, "kivor " + std::string(platform::kVersion));
  platform::Halt(0);
}

void WriteDefaultStringsFile(const std::string& path) {
  const std::string contents = DefaultStringsText();
  // Whole or not at all, and never over a strings.txt that appeared meanwhile
  // (the sysop's, or another node's that started at the same moment).
  if (platform::PutFileInPlace(path, contents, /*replace=*/false)) return;
  if (errno == EEXIST) return;
  platform::RunError(errno == ENOSPC || errno == EIO ? platform::kStatusDiskWrite
                                                     : platform::DosStatusFromErrno(errno),
                     "WriteDefaultStringsFile");
}

// "/INI": writes the commented KIVOR.INI with every key at its default, never
// over one that is there.
[[noreturn]] void WriteDefaultIni(Door& door) {
  CommandLineOutput(door);
  const std::string path = platform::ResolveFileName("", settings::kIniFileName);
  if (!platform::PutFileInPlace(path, settings::DefaultIniText(), /*replace=*/false)) {
    door.kit.console.SetCallerStreams(-1, -1);
    door.kit.console.WriteLocalMessageLine(
        std::string(settings::kIniFileName) + " was not written: " +
        (errno == EEXIST ? std::string("there is one already") : platform::FileErrorText(errno)) +
        ".");
    platform::Halt(1);
  }
  Line(door, std::string(settings::kIniFileName) + " written with every setting at its default.");
  platform::Halt(0);
}

[[noreturn]] void CompileStrings(Door& door) {
  std::string textPath = platform::ResolveFileName("", kStringsText);
  auto lines = platform::ReadTextFile(textPath, "CompileStrings");
  // A strings.txt that is there but cannot be read is never compiled as
  // empty lines over the sysop's strings.dat.
  if (!lines) platform::RunError(platform::DosStatusFromErrno(errno), "CompileStrings");

  grid::ConsoleGrid& screen = door.kit.console.grid;
  CommandLineOutput(door);
  Line(door, kTitleLine);
  Line(door);
  screen.Write("   % recompiling strings - [" + std::string(25, ' ') + "]");

  const std::string table = CompileStringTable(*lines);
  for (int i = 1; i <= kStringEntries; ++i) {
    int row = screen.WhereY();
    screen.GotoXY(1, row);
    screen.Write(text::IntToText(i * 4));
    screen.GotoXY(28 + i, row);
    screen.Write(".");
  }
  // Nodes read strings.dat while they run: the new table replaces the old one
  // whole, by a rename, so a node reads one or the other.
  if (!platform::PutFileInPlace(platform::ResolveFileName("", kStringsData), table,
                                /*replace=*/true))
    platform::RunError(platform::kStatusDiskWrite, "CompileStrings");
  Line(door);
  // Entries past the end of a short strings.txt are compiled empty; the sysop
  // learns which.
  if (lines->size() < static_cast<std::size_t>(kStringEntries)) {
    const int first = static_cast<int>(lines->size()) + 1;
    std::string note = std::string(kStringsText) + " has no line for entr" +
                       (first == kStringEntries ? "y " : "ies ") + text::IntToText(first);
    if (first < kStringEntries) note += " to " + text::IntToText(kStringEntries);
    note += ": compiled empty.\n";
    std::fputs(note.c_str(), stderr);
  }
  Line(door, "strings compiled to \"strings.dat\".");
  platform::Halt(0);
}

[[noreturn]] void ShowMissingStrings(Door& door) {
  CommandLineOutput(door);
  Line(door, kTitleLine);
  Line(door);
  Line(door, "\"strings.dat\" does not exist!  please run \"kivor /string\" to recompile the");
  Line(door, "strings!");
  door.kit.console.WriteLogLine(
      "\"strings.dat\" does not exist!  please run \"kivor /string\" to recompile the strings!");
  platform::Halt(0);
}

[[noreturn]] void ShowUnusableStrings(Door& door, std::string_view reason) {
  const std::string what = "\"strings.dat\" can't be used: " + std::string(reason) + "!";
  CommandLineOutput(door);
  Line(door, kTitleLine);
  Line(door);
  Line(door, what);
  Line(door, "please run \"kivor /string\" to recompile the strings!");
  door.kit.console.WriteLogLine(what + "  please run \"kivor /string\" to recompile the strings!");
  platform::Halt(0);
}

void OpenStringTable(Door& door) {
  if (!door.strings.Open(platform::ResolveFileName("", kStringsData))) {
    if (errno == ENOENT) ShowMissingStrings(door);
    ShowUnusableStrings(door, platform::FileErrorText(errno));
  }
  const off_t size = door.strings.Size();
  if (size < 0) ShowUnusableStrings(door, platform::FileErrorText(errno));
  const off_t whole = static_cast<off_t>(kStringEntries) * static_cast<off_t>(kStringRecordSize);
  if (size < whole)
    ShowUnusableStrings(door, "it ends after " +
                                  text::IntToText(size / static_cast<off_t>(kStringRecordSize)) +
                                  " of its " + text::IntToText(kStringEntries) + " strings");
}

void OpenDoorDataFiles(Door& door) {
  votedata::SessionOpen result = votedata::SessionOpen::kLocked;
  std::string failedPath;
  int failure = 0;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (attempt > 1) door.kit.console.Delay(kOpenPauseMs);
    result = votedata::OpenDataFiles(door.dataFiles, "", /*exclusive=*/false, &failedPath);
    if (result == votedata::SessionOpen::kOpened) return;
    failure = errno;
  }
  kit::WritePipeLine(door.kit, door.kit.settings.Text("maintenance"));
  door.kit.console.CopyLineToLocalLog(kMaintenanceLogText);
  // The caller learns no more; the sysop learns which file and why.
  if (result == votedata::SessionOpen::kUnavailable)
    door.kit.console.WriteLocalMessageLine(
        "HEY! " + failedPath + " Can't be opened: " + platform::FileErrorText(failure) + "!");
  // Sent before the pause, not left queued until the end: the pause is the
  // caller's time to read it before the BBS takes the screen back.
  kit::FossilFlushOutput(door.kit);
  door.kit.console.Delay(1000);
  platform::Halt(0);
}

[[noreturn]] void RunCallerSession(Door& door) {
  kit::ClearScreen(door.kit);
  // The title line and screen file, then the settings; they come before any
  // menu or input field is drawn.
  ShowMenuHeading(door);
  ShowTitleScreen(door);
  door.settings = ReadDoorSettings(door.strings);
  door.ballots = ReadBallotSettings(door.kit.settings);
  if (door.settings.mandatoryVoting) {
    door.kit.sysopConsole.SetPlace(sysop::CallerPlace::kVoting);
    VoteOnEverything(door, /*mandatory=*/true);
    door.kit.sysopConsole.SetPlace(sysop::CallerPlace::kMenu);
    RedrawMenuScreen(door);
  }
  MainMenu(door);
  platform::Halt(0);
}

[[noreturn]] void DoorStart(Door& door) {
  // Files are opened read/write and shared: several nodes use the same data
  // files at once, kept apart by the record locks of votedata/.
  // "--help" and "--version" are taken as typed, the way every Linux program
  // takes them; the door's own switches in any letter case.
  const std::string first = door.kit.program.commandLine.ParamStr(1);
  if (first == "--help") ShowHelpScreen(door, 0);
  if (first == "--version") ShowVersion(door);
  std::string commandSwitch = kit::UpperCase(text::CutText(first));
  if (commandSwitch == "/?") ShowHelpScreen(door, 1);
  // The sysop's viewer of a remote session: no strings file, no session.
  if (sysop::IsViewerSwitch(commandSwitch)) sysop::RunSysopViewer(door.kit.console, commandSwitch);
  bool compile = commandSwitch == "/STRING";
  if (commandSwitch == "/INI") WriteDefaultIni(door);

  std::string textPath = platform::ResolveFileName("", kStringsText);
  {
    platform::FileHandle probe;
    if (!probe.Open(textPath, O_RDONLY) && errno == ENOENT) WriteDefaultStringsFile(textPath);
  }
  if (compile) CompileStrings(door);
  OpenStringTable(door);

  door.kit.session.configFileName = "KIVOR.CFG";
  kit::StartSession(door.kit);
  kit::StartSysopConsole(door.kit);
  OpenDoorDataFiles(door);
  RunCallerSession(door);
}

}  // namespace door
