#include "doorkit/session/door_drop_ini.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>

#include "doorkit/session/session_context.h"
#include "platform/files.h"
#include "text/text.h"

namespace kit {

namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// A count from a host: digits only, 0 to 2^31-1.
std::optional<std::int32_t> Count(std::string_view value) {
  if (value.empty() || value.size() > 10) return std::nullopt;
  std::int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

std::int32_t MinutesRoundedUp(std::int32_t seconds) {
  return seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
}

}  // namespace

DoorDropValues ParseDoorDropIni(std::string_view text, std::vector<std::string>& problems) {
  DoorDropValues values;
  std::set<std::string> seen;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    auto problem = [&](std::string_view what) {
      problems.push_back("DOORDROP.INI line " + std::to_string(number) + " " + std::string(what) +
                         ": \"" + text::CleanText(line) + "\"");
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problem("has no \"=\"");
      continue;
    }
    const std::string key = text::UpperCase(Trimmed(std::string_view(line).substr(0, eq)));
    const std::string value = Trimmed(std::string_view(line).substr(eq + 1));
    std::optional<std::int32_t>* count = key == "TERM_COLS"    ? &values.columns
                                         : key == "TERM_ROWS"  ? &values.rows
                                         : key == "TIME_LEFT"  ? &values.timeLeftSeconds
                                         : key == "IDLE_LIMIT" ? &values.idleLimitSeconds
                                                               : nullptr;
    if (count == nullptr && key != "COMM_CHARSET") continue;  // not the door's business
    if (!seen.insert(key).second) {
      problem("gives " + key + " a second time (the first counts)");
      continue;
    }
    if (count != nullptr) {
      *count = Count(value);
      if (!*count) problem("has no number for " + key);
      continue;
    }
    const std::string charset = text::UpperCase(value);
    if (charset == "UTF-8" || charset == "UTF8")
      values.charset = text::CallerCharset::kUtf8;
    else if (charset == "CP437" || charset == "IBM437")
      values.charset = text::CallerCharset::kCp437;
    else if (charset == "US-ASCII" || charset == "ASCII")
      values.charset = text::CallerCharset::kAscii;
    else
      problem("names a charset the door does not know (UTF-8, CP437 or US-ASCII)");
  }
  return values;
}

std::string DoorDropIniPath(const SessionContext& kit) {
  const platform::CommandLine& commandLine = kit.program.commandLine;
  std::string path;
  for (int i = 1; i <= commandLine.ParamCount(); ++i) {
    const std::string param = commandLine.ParamStr(i);
    if (param.size() > 10 && text::UpperCase(param.substr(0, 10)) == "/DOORDROP=")
      path = param.substr(10);
  }
  if (!path.empty()) return path;
  const char* env = std::getenv("DOORDROP_INI");
  return env != nullptr ? std::string(env) : std::string();
}

void ApplyDoorDropIni(SessionContext& kit) {
  const std::string path = DoorDropIniPath(kit);
  if (path.empty()) return;
  auto lines = platform::ReadTextFile(path, "ApplyDoorDropIni");
  if (!lines) {
    kit.console.CopyLineToLocalLog(
        text::CleanText(path) + " (DOORDROP.INI) is not used: " + platform::FileErrorText(errno));
    return;
  }
  std::string text;
  for (const std::string& l : *lines) text.append(l).append("\n");
  std::vector<std::string> problems;
  const DoorDropValues values = ParseDoorDropIni(text, problems);
  for (const std::string& p : problems) kit.console.CopyLineToLocalLog(p + ", passed over");

  DoorSession& session = kit.session;
  if (values.timeLeftSeconds) {
    const std::int32_t minutes = MinutesRoundedUp(*values.timeLeftSeconds);
    session.timeLimit = static_cast<std::int16_t>(minutes > 999 ? 999 : minutes);
  }
  if (values.idleLimitSeconds && *values.idleLimitSeconds > 0) {
    const std::int32_t minutes = MinutesRoundedUp(*values.idleLimitSeconds);
    session.idleLimitMinutes = static_cast<std::int16_t>(minutes > 9999 ? 9999 : minutes);
  }
  if (values.charset) kit.terminal.dropCharset = values.charset;
  if (values.rows) kit.terminal.dropRows = *values.rows;
  if (values.columns) kit.terminal.dropColumns = *values.columns;
}

}  // namespace kit
