/*
 * Reads settings text line by line, running a small state machine over the bytes of each line.
 * ParseIni cuts the text at its LFs and hands each piece to ParseIniLine, where the state after
 * the last byte decides what kind of line it was. A fault stays in that line's record and the
 * reading goes on, so the caller decides whether to stop. Only the line number is carried from one
 * line to the next.
 */
#include "settings/ini_parser.h"

namespace settings {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsSectionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

char Small(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && IsBlank(s.back())) s.pop_back();
  return s;
}

// Where the reader is in a line.
enum class State {
  kStart,         // blanks before anything
  kComment,       // after `;`: the rest is ignored
  kSectionName,   // after `[`
  kSectionEnd,    // after `]`: blanks only
  kKey,           // the key's characters
  kBeforeEquals,  // blanks after the key
  kBeforeValue,   // blanks after `=`
  kValue,         // an unquoted value, to the end of the line
  kQuoted,        // inside `"..."`
  kAfterQuote,    // after the closing quote: blanks only
};

}  // namespace

IniLine ParseIniLine(std::string_view line, std::size_t number) {
  IniLine out;
  out.number = number;
  out.text = std::string(line);
  // The record keeps its text and number for a message but loses a half-read name or value. The
  // problem is stored as a view, so it must be a literal or other text that outlives the record.
  auto bad = [&out](std::string_view problem) {
    out.kind = IniLineKind::kBad;
    out.problem = problem;
    out.name.clear();
    out.value.clear();
    return out;
  };

  State state = State::kStart;
  std::string afterQuote;  // blanks after a quote that may yet be the last one
  for (char c : line) {
    switch (state) {
      case State::kStart:
        if (IsBlank(c)) break;
        if (c == ';') {
          state = State::kComment;
        } else if (c == '[') {
          state = State::kSectionName;
        } else if (c == '=') {
          return bad("no key before \"=\"");
        } else if (c == ']') {
          return bad("no \"[\" before the section name");
        } else {
          // Any other byte starts a key, so a key such as 2:250/1 gets through here; the schema
          // decides later whether it is allowed.
          out.name.push_back(Small(c));
          state = State::kKey;
        }
        break;
      case State::kComment:
        break;
      case State::kSectionName:
        if (c == ']') {
          if (out.name.empty()) return bad("no section name between \"[\" and \"]\"");
          state = State::kSectionEnd;
        } else if (IsSectionChar(c)) {
          out.name.push_back(Small(c));
        } else {
          return bad("a section name holds only letters, digits, dots, dashes and underscores");
        }
        break;
      case State::kSectionEnd:
        // A `;` is text here too: `[net] ; ours` is a bad line.
        if (!IsBlank(c)) return bad("text after the section heading");
        break;
      case State::kKey:
        if (c == '=') {
          state = State::kBeforeValue;
        } else if (IsBlank(c)) {
          state = State::kBeforeEquals;
        } else {
          out.name.push_back(Small(c));
        }
        break;
      case State::kBeforeEquals:
        if (c == '=') {
          state = State::kBeforeValue;
        } else if (!IsBlank(c)) {
          return bad("no \"=\" after the key (a key holds no blanks)");
        }
        break;
      case State::kBeforeValue:
        if (IsBlank(c)) break;
        if (c == '"') {
          state = State::kQuoted;
        } else {
          // A quote opens a quoted value only as its first byte; in `a "b"` both quotes are kept.
          out.value.push_back(c);
          state = State::kValue;
        }
        break;
      case State::kValue:
        out.value.push_back(c);
        break;
      case State::kQuoted:
        if (c == '"')
          state = State::kAfterQuote;
        else
          out.value.push_back(c);
        break;
      case State::kAfterQuote:
        // The value ends at the line's last quote: a quote with more after
        // it belongs to the text.
        if (IsBlank(c)) {
          afterQuote.push_back(c);
        } else {
          // In `"a" b"` the second quote and the blank are held back until b shows that they were
          // text; the value becomes `a" b` and the third quote closes it. If c is itself a quote,
          // it is the new candidate for the closing one and the state stays: `"a""` gives `a"`.
          out.value += '"';
          out.value += afterQuote;
          afterQuote.clear();
          if (c != '"') {
            out.value.push_back(c);
            state = State::kQuoted;
          }
        }
        break;
    }
  }

  switch (state) {
    case State::kStart:
    case State::kComment:
      out.kind = IniLineKind::kBlank;
      return out;
    case State::kSectionName:
      return bad("no \"]\" after the section name");
    case State::kSectionEnd:
      out.kind = IniLineKind::kSection;
      return out;
    case State::kKey:
    case State::kBeforeEquals:
      return bad("no \"=\" after the key");
    case State::kQuoted:
      return bad("no closing quote");
    case State::kValue:
      out.value = TrimEnd(std::move(out.value));
      break;
    // `key =` with nothing after it is an entry with an empty value, not a fault.
    case State::kBeforeValue:
    case State::kAfterQuote:
      break;
  }
  out.kind = IniLineKind::kEntry;
  return out;
}

std::vector<IniLine> ParseIni(std::string_view file) {
  std::vector<IniLine> lines;
  std::size_t number = 0;
  // An LF at the very end adds no empty line: "a\nb\n" and "a\nb" both give two lines.
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(ParseIniLine(line, ++number));
  }
  return lines;
}

}  // namespace settings
