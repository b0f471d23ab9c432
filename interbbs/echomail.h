// The text of an echomail message as a tosser carries it: the AREA line,
// kludge lines (byte 1 in front), the body, a tear line and the Origin line;
// lines end with CR. Tossers add SEEN-BY and PATH lines after the Origin, and
// when they file a message into a *.MSG area they drop the AREA line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interbbs/address.h"

namespace interbbs {

struct EchomailText {
  std::string area;               // the area tag
  MessageId msgid;                // the MSGID line
  std::vector<std::string> body;  // lines without their ends
  std::string originName;         // the board's name on the Origin line
  Address origin;                 // the board's address on the Origin line
};
// The tear line's text after "--- ".
inline constexpr std::string_view kTearLine = "kivor";

// The text: "AREA:<tag>", "^AMSGID: <id>", "^ACHRS: CP437 2", the body,
// "--- kivor", " * Origin: <name> (<address>)", each ended by CR.
std::string BuildEchomailText(const EchomailText& message);

// What a message's text says, read line by line: the area (when the AREA
// line is there), the kludges, and the body lines before the tear line,
// the Origin line or the SEEN-BY lines.
struct ParsedText {
  std::string area;
  std::optional<std::string> msgid;  // the MSGID kludge's value, as written
  std::optional<std::string> chrs;
  std::vector<std::string> body;
};
// Lines end with CR; an LF after a CR (or on its own) ends a line too.
ParsedText ParseMessageText(std::string_view text);

}  // namespace interbbs
