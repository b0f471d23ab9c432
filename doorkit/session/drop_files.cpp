// The drop files the BBS writes for the door (DOOR.SYS, DORINFOn.DEF,
// DOOR32.SYS) and the local log-in at the sysop's keyboard.
//
// Drop files are found in the drop-file directory as spelled, then regardless
// of case (hosts write door.sys as well as DOOR.SYS); when "/D" named the drop
// file itself, that file is read as the configured type. Lines past the end of
// a file read as empty text, and numbers that are not numbers read as 0 --
// except on the lines a session cannot do without: the port (or, for
// DOOR32.SYS, the channel) and the minutes. A port that names nothing would
// otherwise serve a remote caller as a local session that never reaches them,
// and minutes that are no number would end the call at once as a time-up;
// such a line is a start-up error that names the file, the line and its text.
//
// On Linux the COM number names no device (the caller is on standard input and
// output, or on the channel DOOR32.SYS or a switch names): COM0, a DORINFO
// speed of 0 or LOCAL make a local session, and "COM" with any number from 1 up
// a remote one.
#include "doorkit/session/drop_files.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/session/kit_files.h"
#include "doorkit/session/session_context.h"
#include "platform/files.h"
#include "platform/program.h"
#include "text/text.h"

namespace kit {

namespace {

// Lines 10 to 12 of DORINFO: one blank at the start goes, then every blank at the end.
std::string TrimDorinfoNumber(std::string s) {
  if (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

template <typename T>
T NumberFor(std::string_view s) {
  return text::ParseNumberAs<T>(s).value_or(0);
}

// The path of the drop file called `name` by its type, or the file "/D" named.
std::string DropFile(const SessionContext& kit, std::string_view name) {
  const DoorSession& session = kit.session;
  const LinkSettings& linkSettings = kit.linkSettings;
  if (!linkSettings.dropFileName.Empty())
    return platform::ResolveFileName(session.dropFilePath.View(), linkSettings.dropFileName.View());
  return platform::ResolveFileName(session.dropFilePath.View(), name);
}

// A caller's full name as one line: the first word is the first name, and
// every other character but blanks makes the last name, both in capitals.
void SplitFullName(DoorSession& session, const std::string& fullName) {
  const std::string upper = UpperCase(fullName);
  std::size_t blank = upper.find(' ');
  std::string first = upper.substr(0, blank);
  std::string last;
  if (blank != std::string::npos)
    for (char c : upper.substr(blank + 1))
      if (c != ' ') last.push_back(c);
  session.userFirstName = first;
  session.userLastName = last;
}

// The caller's texts come from the BBS's file and are shown to every caller
// and stored with topics and votes: none keeps a control byte.
void CleanCallerTexts(DoorSession& session) {
  for (Text* text : {&session.userName, &session.userFirstName, &session.userLastName,
                     &session.userCity, &session.userPhone})
    *text = text::CleanText(text->View());
}

// The lines of one drop file, with the start-up errors of the lines the
// session needs. The messages show a line's text without its control bytes.
class DropLines {
 public:
  DropLines(platform::Console& console, const std::vector<std::string>& lines, std::string fileName)
      : console_(console), lines_(lines), fileName_(std::move(fileName)) {}

  std::string operator()(std::size_t n) const { return platform::LineOf(lines_, n); }

  // Line n as it is, or a start-up error when the file ends before it.
  std::string Needed(std::size_t n) const {
    if (n > lines_.size()) FatalStop(console_, "HEY! Line " + LineName(n) + " is missing!");
    return (*this)(n);
  }
  // Line n (after `trim`) as a 32-bit number, or a start-up error.
  std::int32_t NeededNumber(std::size_t n, std::string (*trim)(std::string) = nullptr) const {
    std::string text = Needed(n);
    if (trim != nullptr) text = trim(text);
    const auto number = text::ParseNumber(text);
    if (!number) Unusable(n, "is not a number");
    return *number;
  }
  // A start-up error for line n: it is missing, or its text is of no use.
  [[noreturn]] void Unusable(std::size_t n, std::string_view why) const {
    Needed(n);
    FatalStop(console_, "HEY! Line " + LineName(n) + ", \"" + text::CleanText((*this)(n)) + "\", " +
                            std::string(why) + "!");
  }

 private:
  std::string LineName(std::size_t n) const {
    return text::IntToText(static_cast<std::int64_t>(n)) + " of " + fileName_;
  }
  platform::Console& console_;
  const std::vector<std::string>& lines_;
  std::string fileName_;
};

// "COM" (in either case) and a decimal number, then an optional colon: the COM
// number, 0 for a local session, at most the largest the port field holds.
// Anything else names no port.
std::optional<std::int16_t> ComNumber(std::string_view text) {
  if (text.size() < 4 || UpperCase(text.substr(0, 3)) != "COM") return std::nullopt;
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number =
        std::min<std::int32_t>(number * 10 + (c - '0'), std::numeric_limits<std::int16_t>::max());
  }
  return static_cast<std::int16_t>(number);
}

// DORINFO line 5: the number before the blank in front of "BAUD" (the whole
// line without it), one leading blank dropped. "LOCAL BAUD" (or "LOCALBAUD",
// which leaves "LOCA") and 0 are a local session.
struct DorinfoSpeed {
  bool local;
  std::uint32_t value;
};
std::optional<DorinfoSpeed> DorinfoSpeedOf(std::string_view text) {
  const std::string upper = UpperCase(text);
  std::string speed = upper;
  const std::size_t baud = upper.find("BAUD");
  if (baud != std::string::npos) speed = upper.substr(0, baud == 0 ? 0 : baud - 1);
  if (!speed.empty() && speed.front() == ' ') speed.erase(0, 1);
  if (speed == "LOCA" || speed == "LOCAL") return DorinfoSpeed{true, 0};
  const auto value = text::ParseNumberAs<std::uint32_t>(speed);
  if (!value) return std::nullopt;
  return DorinfoSpeed{*value == 0, *value};
}

// The caller's channel comes from "/H" or "/P": the port lines decide nothing.
bool ChannelFromSwitch(const LinkSettings& linkSettings) {
  return linkSettings.channelSwitch != ChannelSwitch::kNone;
}

// Minutes as the session keeps them: above 999 they become 999, and a number
// below what the minutes field holds stays as negative as it can be, so that
// a caller without time left never gets time by a wrap-around.
std::int16_t MinutesFor(std::int32_t minutes) {
  if (minutes > 999) minutes = 999;
  if (minutes < std::numeric_limits<std::int16_t>::min())
    minutes = std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(minutes);
}

}  // namespace

void ReadDropFile(SessionContext& kit) {
  DoorSession& session = kit.session;
  LinkSettings& linkSettings = kit.linkSettings;
  session.portSpeed = 0;
  switch (session.dropFileType) {
    case kDropLocal:
      LocalLogin(kit);
      break;
    case kDropDoorSys:
      ReadDoorSys(kit);
      break;
    case kDropDorinfo:
      ReadDorinfo(kit);
      break;
    case kDropDoor32Sys:
      ReadDoor32Sys(kit);
      break;
    default:
      break;
  }
  CleanCallerTexts(session);
  // "/H" and "/P" put the caller on their channel whatever the drop file
  // says, also when it names no port (COM0, a local speed); only the LOCAL
  // type stays a session at the console.
  if (session.dropFileType != kDropLocal && ChannelFromSwitch(linkSettings)) {
    session.localMode = 0;
    if (session.commPort <= 0) session.commPort = 1;
  }
  // The COM number becomes the port number: COM1 is port 0, and a local
  // session (COM number 0) gets port -1, which reaches no channel.
  session.commPort = static_cast<std::int16_t>(session.commPort - 1);
  session.userFirstName = UpperCase(session.userFirstName.View());
  session.userLastName = UpperCase(session.userLastName.View());
  if (session.nodeNumber == 0) session.nodeNumber = 1;
}

void ReadDorinfo(SessionContext& kit) {
  DoorSession& session = kit.session;
  const std::string node = text::IntToText(session.nodeNumber);
  const std::string name = "DORINFO" + node + ".DEF";
  const std::string path = DropFile(kit, name);
  const auto lines = platform::ReadTextFile(path, "ReadDorinfo");
  if (!lines)
    FatalStop(kit.console, "HEY! DORINFO" + node + ".DEF Can't be opened for input!",
              OpenFailure(path));
  const DropLines line(kit.console, *lines, name);

  // Line 4 is "COM" and the port number, line 5 the speed. COM0 or a local
  // speed make a local session, and then the other line is not needed.
  const std::optional<std::int16_t> com = ComNumber(line(4));
  const std::optional<DorinfoSpeed> speed = DorinfoSpeedOf(line(5));
  const bool localSpeed = speed && speed->local;
  if (!ChannelFromSwitch(kit.linkSettings) && !localSpeed) {
    if (!com) line.Unusable(4, "names no COM port");
    if (*com != 0 && !speed) line.Unusable(5, "names no speed");
  }
  session.commPort = com.value_or(0);
  session.portSpeed = speed ? speed->value : 0;
  session.localMode = session.commPort == 0 || localSpeed ? 1 : 0;

  session.userFirstName = line(7);
  session.userLastName = line(8);
  session.userCity = line(9);

  const std::int32_t graphics = text::NumberOrZero(TrimDorinfoNumber(line(10)));
  switch (graphics) {
    case 0:
      session.graphicsMode = 1;
      break;
    case 1:
      session.graphicsMode = 3;
      break;
    case 2:
      session.graphicsMode = 5;
      break;
    default:
      session.graphicsMode = static_cast<std::uint8_t>(graphics & 0xFF);
      break;
  }

  session.securityLevel = NumberFor<std::int16_t>(TrimDorinfoNumber(line(11)));
  // Minutes are read as DOOR.SYS reads them, so a generous time limit from the
  // BBS (32768 minutes and more) becomes the largest one and not zero.
  session.timeLimit = MinutesFor(line.NeededNumber(12, TrimDorinfoNumber));

  if (session.userLastName.Empty())
    session.userName = session.userFirstName.View();
  else
    session.userName =
        text::CutText(session.userFirstName.Str() + " " + session.userLastName.Str());
  session.userFirstName = UpperCase(session.userFirstName.View());
  session.userLastName = UpperCase(session.userLastName.View());
}

void ReadDoorSys(SessionContext& kit) {
  DoorSession& session = kit.session;
  const std::string path = DropFile(kit, "DOOR.SYS");
  const auto lines = platform::ReadTextFile(path, "ReadDoorSys");
  if (!lines) FatalStop(kit.console, "HEY! DOOR.SYS Can't be opened for input!", OpenFailure(path));
  const DropLines line(kit.console, *lines, "DOOR.SYS");

  // Line 1 is "COM", the port number and a colon ("COM1:").
  const std::optional<std::int16_t> com = ComNumber(line(1));
  if (!com && !ChannelFromSwitch(kit.linkSettings)) line.Unusable(1, "names no COM port");
  session.commPort = com.value_or(0);
  session.localMode = session.commPort == 0 ? 1 : 0;

  session.portSpeed = NumberFor<std::uint32_t>(line(5));

  // Line 10, the caller's full name, as written and split.
  session.userName = line(10);
  SplitFullName(session, line(10));

  session.userCity = line(11);
  session.userPhone = line(12);
  session.securityLevel = NumberFor<std::int16_t>(line(15));
  session.timeLimit = MinutesFor(line.NeededNumber(19));

  const std::string graphics = line(20);
  session.graphicsMode = graphics == "GR" ? 3 : graphics == "RIP" ? 5 : 1;
  // Line 21, the page length: the caller's rows when nothing better says.
  kit.terminal.pageLength = NumberFor<std::int32_t>(line(21));
}

void ReadDoor32Sys(SessionContext& kit) {
  DoorSession& session = kit.session;
  LinkSettings& linkSettings = kit.linkSettings;
  const std::string path = DropFile(kit, "DOOR32.SYS");
  const auto lines = platform::ReadTextFile(path, "ReadDoor32Sys");
  if (!lines)
    FatalStop(kit.console, "HEY! DOOR32.SYS Can't be opened for input!", OpenFailure(path));
  const DropLines line(kit.console, *lines, "DOOR32.SYS");

  // Lines 1 and 2 name the caller's channel (caller_link.h): comm type 0 is
  // standard input and output, 1 a serial tty and 2 a socket on the handle of
  // line 2. Every one is a remote caller; the LOCAL type and "/L" are the way
  // to run the door at the console. The handle is needed only where the
  // comm type and no switch put the caller on it.
  linkSettings.commType = line.NeededNumber(1);
  linkSettings.commHandle =
      !ChannelFromSwitch(kit.linkSettings) && linkSettings.commType != kCommStdio
          ? line.NeededNumber(2)
          : text::NumberOrZero(line(2));
  session.localMode = 0;
  session.commPort = 1;  // the one caller's link: port 0 after the dispatch

  session.portSpeed = NumberFor<std::uint32_t>(line(3));

  // Line 6 is the caller's real name (line 7, the alias, is not used).
  session.userName = line(6);
  SplitFullName(session, line(6));

  session.securityLevel = NumberFor<std::int16_t>(line(8));
  session.timeLimit = MinutesFor(line.NeededNumber(9));

  // Line 10, the emulation: 0 plain text, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
  // Graphics. Avatar and Max Graphics terminals understand ANSI as well.
  switch (text::NumberOrZero(line(10))) {
    case 1:
    case 2:
    case 4:
      session.graphicsMode = 3;
      break;
    case 3:
      session.graphicsMode = 5;
      break;
    default:
      session.graphicsMode = 1;
      break;
  }

  // Line 11, the node, unless "/N" gave one.
  if (!linkSettings.nodeSwitchGiven)
    session.nodeNumber = static_cast<std::uint8_t>(text::NumberOrZero(line(11)) & 0xFF);
}

void LocalLogin(SessionContext& kit) {
  DoorSession& session = kit.session;
  const std::int32_t node = text::NumberOrZero(kit.program.commandLine.ParamStr(1));
  if (node > 0) session.nodeNumber = static_cast<std::uint8_t>(node & 0xFF);

  session.localMode = 1;
  session.graphicsMode = 3;
  session.ansiOn = 1;
  session.timeLimit = 120;
  session.securityLevel = 255;

  kit.console.grid.WriteLine();
  kit.StartupLine("|09Running door locally|11....");
  kit.StartupText("|11Enter your name |03[|05hit enter for " + session.localFirstName.Str());
  if (session.localLastName.Empty())
    kit.StartupLine("|03]");
  else
    kit.StartupLine(" " + session.localLastName.Str() + "|03]");
  kit.StartupText("|15>|07 ");

  const std::string typed = kit.console.ReadConsoleLine(255);
  if (typed.empty()) {
    // The offered name; the blank stays even without a last name.
    session.userFirstName = UpperCase(session.localFirstName.View());
    session.userLastName = UpperCase(session.localLastName.View());
    session.userName =
        text::CutText(session.localFirstName.Str() + " " + session.localLastName.Str());
    return;
  }
  std::size_t blank = typed.find(' ');
  if (blank == std::string::npos) {
    session.localFirstName = typed;
    session.localLastName = "";
    session.userFirstName = UpperCase(typed);
    session.userLastName = "";
    session.userName = typed;
    return;
  }
  session.localFirstName = std::string_view(typed).substr(0, blank);
  session.localLastName = std::string_view(typed).substr(blank + 1);
  session.userFirstName = UpperCase(session.localFirstName.View());
  session.userLastName = UpperCase(session.localLastName.View());
  session.userName =
      text::CutText(session.localFirstName.Str() + " " + session.localLastName.Str());
}

}  // namespace kit
