/*
 * Turns the parts of an echomail message into its text and reads such text back. Building writes
 * the parts in one fixed order. Parsing walks the text once, with a state that only moves forward
 * from the first line to the body to what follows it. Nothing is kept between calls, and text that
 * lacks a part leaves that field empty or nullopt.
 */
#include "interbbs/echomail.h"

namespace interbbs {

std::string BuildEchomailText(const EchomailText& m) {
  std::string out = "AREA:" + m.area + "\r";
  out += "\x01MSGID: " + MessageIdText(m.msgid) + "\r";
  out +=
      "\x01"
      "CHRS: CP437 2\r";
  for (const std::string& line : m.body) out += line + "\r";
  out += "--- " + std::string(kTearLine) + "\r";
  out += " * Origin: " + m.originName + " (" + AddressText(m.origin) + ")\r";
  return out;
}

ParsedText ParseMessageText(std::string_view text) {
  ParsedText parsed;
  // Each line is first kept as the area line, a kludge, a body line or the
  // end of the body; nothing after the end counts.
  enum class State { kFirstLine, kBody, kAfterBody };
  State state = State::kFirstLine;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // CR LF counts as one line end; without this step "a\r\nb" would give an empty body line
    // between a and b.
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    if (state == State::kFirstLine) {
      state = State::kBody;
      if (line.starts_with("AREA:")) {
        parsed.area = std::string(line.substr(5));
        continue;
      }
    }
    // Kludges are taken before the end-of-body check, so one below the tear line is still read.
    // The first of each kind wins.
    if (!line.empty() && line[0] == '\x01') {
      std::string_view kludge = line.substr(1);
      if (kludge.starts_with("MSGID: ") && !parsed.msgid)
        parsed.msgid = std::string(kludge.substr(7));
      if (kludge.starts_with("CHRS: ") && !parsed.chrs) parsed.chrs = std::string(kludge.substr(6));
      continue;
    }
    if (state == State::kAfterBody) continue;
    if (line == "---" || line.starts_with("--- ") || line.starts_with(" * Origin: ") ||
        line.starts_with("SEEN-BY:")) {
      state = State::kAfterBody;
      continue;
    }
    parsed.body.emplace_back(line);
  }
  return parsed;
}

}  // namespace interbbs
