// The kit's configuration file (four lines) and its command-line switches.
//
// The speed on line 4 and the "/B" switch are validated and recognised only:
// the caller's line is set from the drop file's speed, never from these, so a
// sysop's configured speed cannot disagree with what the BBS reports.
#include "doorkit/session/door_config.h"

#include <array>
#include <string>
#include <string_view>

#include "doorkit/session/kit_files.h"
#include "doorkit/session/session_context.h"
#include "platform/files.h"
#include "platform/program.h"
#include "text/text.h"

namespace kit {

namespace {

// A validation stop: one bell instead of the fatal stop's tones, two lines in
// light red on the local console, two seconds to read them, exit code 1.
[[noreturn]] void InvalidSetting(platform::Console& console, std::string_view first,
                                 std::string_view second) {
  console.grid.TextColor(12);
  console.WriteLocalMessageLine("\a" + std::string(first));
  console.WriteLocalMessageLine(second);
  console.Delay(2000);
  platform::Halt(1);
}

// The configuration file's path: a name without a directory is looked for in
// the current directory; either way the name is matched as spelled first,
// then regardless of case.
std::string ConfigPath(std::string_view name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return platform::ResolveFileName("", name);
  return platform::ResolveFileName(name.substr(0, slash + 1), name.substr(slash + 1));
}

// The switches of the caller's channel start from their defaults on every reading.
void ResetLinkSwitches(LinkSettings& linkSettings) {
  linkSettings.channelSwitch = ChannelSwitch::kNone;
  linkSettings.channelValue = "";
  linkSettings.telnetSwitch = TelnetSwitch::kDefault;
  linkSettings.nodeSwitchGiven = 0;
  linkSettings.dropFileName = "";
}

// "/D" names the drop file's directory, or the drop file itself (hosts pass
// its full path): an existing regular file of that name is the drop file.
// Directories keep their letter case; "/D" alone is the root.
void SetDropFileSwitch(SessionContext& kit, const std::string& value) {
  DoorSession& session = kit.session;
  LinkSettings& linkSettings = kit.linkSettings;
  linkSettings.dropFileName = "";
  if (IsRegularFile(value)) {
    const std::size_t slash = value.rfind('/');
    session.dropFilePath = slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
    linkSettings.dropFileName = value.substr(slash == std::string::npos ? 0 : slash + 1);
    return;
  }
  std::string dir = value;
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  session.dropFilePath = dir;
}

}  // namespace

void LoadDoorConfig(SessionContext& kit) {
  DoorSession& session = kit.session;
  session.localFirstName = "";
  session.localLastName = "";
  session.dropFileType = kDropLocal;

  const std::string name = session.configFileName.Str();
  const std::string path = ConfigPath(name);
  const auto lines = platform::ReadTextFile(path, "LoadDoorConfig");
  if (!lines)
    FatalStop(kit.console, "HEY! Can't Load \"" + name + "\", which is the Config File!",
              OpenFailure(path));

  // The offered name is shown at the log-in and may become the caller's name.
  const std::string nameLine = text::CleanText(platform::LineOf(*lines, 2));
  const std::string typeLine = platform::LineOf(*lines, 3);
  const std::string speedLine = platform::LineOf(*lines, 4);

  std::size_t blank = nameLine.find(' ');
  if (blank == std::string::npos) {
    session.localFirstName = nameLine;
  } else {
    session.localFirstName = std::string_view(nameLine).substr(0, blank);
    session.localLastName = std::string_view(nameLine).substr(blank + 1);
  }

  static constexpr std::array<std::string_view, 4> kTypes = {"LOCAL", "DOOR.SYS", "DORINFO.DEF",
                                                             "DOOR32.SYS"};
  const std::string type = UpperCase(typeLine);
  bool typeKnown = false;
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (type == kTypes[i]) {
      session.dropFileType = static_cast<std::uint8_t>(i + 1);
      typeKnown = true;
      break;
    }
  }
  if (!typeKnown)
    InvalidSetting(
        kit.console,
        "The Drop file type you specified, \"" + text::CleanText(typeLine) + "\", is not valid!",
        "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.");

  static constexpr std::array<std::string_view, 8> kSpeeds = {"0",     "2400",  "4800",  "9600",
                                                              "19200", "38400", "57600", "115200"};
  bool speedKnown = false;
  for (std::string_view s : kSpeeds) speedKnown = speedKnown || speedLine == s;
  if (!speedKnown)
    InvalidSetting(kit.console, "BPS Rate in config file, \"" + name + "\", is not valid!",
                   "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");

  ParseKitSwitches(kit);
}

void ParseKitSwitches(SessionContext& kit) {
  DoorSession& session = kit.session;
  LinkSettings& linkSettings = kit.linkSettings;
  const platform::CommandLine& commandLine = kit.program.commandLine;
  session.dropFilePath = "";
  ResetLinkSwitches(linkSettings);
  for (int i = 1; i <= commandLine.ParamCount(); ++i) {
    const std::string param = commandLine.ParamStr(i);
    if (param.size() < 2 || param[0] != '/') continue;
    const char letter = UpperCase(param.substr(1, 1))[0];
    const std::string value = param.substr(2);
    switch (letter) {
      case 'B':  // the port speed to lock: recognised, not used
        break;
      case 'D':
        // "/DOORDROP=<path>" names DOORDROP.INI (door_drop_ini.h), no directory.
        if (UpperCase(param.substr(0, 10)) == "/DOORDROP=") break;
        SetDropFileSwitch(kit, value);
        break;
      case 'H':
        linkSettings.channelSwitch = ChannelSwitch::kHandle;
        linkSettings.channelValue = value;
        break;
      case 'L':
        session.dropFileType = kDropLocal;
        break;
      case 'N':
        session.nodeNumber = static_cast<std::uint8_t>(text::NumberOrZero(value) & 0xFF);
        linkSettings.nodeSwitchGiven = 1;
        break;
      case 'P':
        linkSettings.channelSwitch = ChannelSwitch::kConnectBack;
        linkSettings.channelValue = value;
        break;
      case 'T':
        // "/T+" and "/T-"; any other value leaves the choice as it was.
        if (value == "+") linkSettings.telnetSwitch = TelnetSwitch::kOn;
        if (value == "-") linkSettings.telnetSwitch = TelnetSwitch::kOff;
        break;
      default:  // the door program's own switches pass through
        break;
    }
  }
}

}  // namespace kit
