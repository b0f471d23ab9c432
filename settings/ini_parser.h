// The line syntax of the door's INI settings file (KIVOR.INI): `[section]`
// headings, `key = value` entries, `;` comment lines and blank lines, each
// line ended by LF or CR LF. The parser knows nothing of which sections and
// keys exist (schema.h says that); it hands back each line as it read it.
//
// Its rules, as a sysop writes the file:
//  - blanks and tabs around a heading's name, a key and a value are not part
//    of them; a value written in double quotes keeps the blanks inside them
//    (`more = "  -- more --  "`): the text runs from the first quote to the
//    line's last one, which may hold quotes, and the two quotes are dropped;
//  - `;` starts a comment only at the start of a line (after blanks), so a
//    text may hold a semicolon;
//  - section names and keys are taken in small letters, values as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

enum class IniLineKind {
  kBlank,    // empty, blanks only, or a comment
  kSection,  // `[name]`: `name` holds it
  kEntry,    // `key = value`
  kBad,      // not one of these: `problem` says why
};

struct IniLine {
  IniLineKind kind = IniLineKind::kBlank;
  std::size_t number = 0;  // from 1
  std::string name;        // the section's name or the entry's key, in small letters
  std::string value;       // the entry's value
  std::string text;        // the line as written, without its line end
  std::string_view problem;
};

// Splits `file` into lines and reads each (a last line without a line end
// counts). Never fails: a line that is no heading, entry or comment comes back
// as kBad.
std::vector<IniLine> ParseIni(std::string_view file);

// Reads one line (without its line end).
IniLine ParseIniLine(std::string_view line, std::size_t number);

}  // namespace settings
