// DOORDROP.INI, a drop file a host may write beside the old ones (a draft
// convention): what the caller's terminal reads (COMM_CHARSET), its size
// (TERM_COLS, TERM_ROWS), the caller's time (TIME_LEFT, in seconds) and the
// idle limit (IDLE_LIMIT, in seconds). The door reads it only when the host
// names it, in the environment's DOORDROP_INI or by "/DOORDROP=<path>", and
// never depends on it: a line it cannot use is logged and passed over, and
// every other key is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/cp437.h"

namespace kit {

class SessionContext;

struct DoorDropValues {
  std::optional<text::CallerCharset> charset;
  std::optional<std::int32_t> columns;
  std::optional<std::int32_t> rows;
  std::optional<std::int32_t> timeLeftSeconds;
  std::optional<std::int32_t> idleLimitSeconds;
};

// Reads the file's text: `KEY = value` lines, keys in any letter case,
// `[section]` headings, blank lines and `;` or `#` comments passed over. Each
// line it cannot use (no "=", a number that is not one, a charset it does not
// know, a second line for a key) adds a problem naming the line.
DoorDropValues ParseDoorDropIni(std::string_view text, std::vector<std::string>& problems);

// The path the host gave ("/DOORDROP=<path>" before the environment), or empty.
std::string DoorDropIniPath(const SessionContext& kit);

// Reads the file the host named, if any, into the session: TIME_LEFT (rounded
// up to whole minutes) and IDLE_LIMIT (rounded up to whole minutes) replace
// what the drop file and the configuration gave; the charset and the size are
// kept for the caller's terminal. A file that cannot be read is logged.
void ApplyDoorDropIni(SessionContext& kit);

}  // namespace kit
