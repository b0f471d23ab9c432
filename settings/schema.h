// What KIVOR.INI may hold, in one place: each section with its keys, each key
// with its default and its check. A feature that needs a setting declares its
// key here (and reads it from Settings, settings.h); the reader, the
// commented default file and the documentation's list follow from this.
//
// A section is either named keys (`[terminal]`: charset, paging, ...) or
// keyed by data: any key its key check takes, one line each, with a value
// its value check takes (such as one line per member board, `21:1/100 =
// <key>`).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace settings {

// A check of a key's value (or of a data key itself): nullopt when good, else
// what is wrong, as words that follow "bad value ... for key: ".
using Check = std::optional<std::string> (*)(std::string_view value);

struct KeyDecl {
  std::string_view name;  // in small letters
  std::string_view defaultValue;
  Check check;
  std::string_view help;  // one comment line for the default file
};

struct SectionDecl {
  std::string_view name;  // in small letters, without the brackets
  std::span<const KeyDecl> keys;
  // Set for a section keyed by data: the check of each key and of its value.
  Check dataKeyCheck = nullptr;
  Check dataValueCheck = nullptr;
  std::string_view help;  // the comment above the section in the default file
};

// Every section the file may hold, in the order the default file lists them.
std::span<const SectionDecl> Schema();

const SectionDecl* FindSection(std::span<const SectionDecl> schema, std::string_view name);
const KeyDecl* FindKey(const SectionDecl& section, std::string_view key);

// Checks the sections use.
std::optional<std::string> CheckOnOff(std::string_view value);
std::optional<std::string> CheckCharset(std::string_view value);
std::optional<std::string> CheckYesNo(std::string_view value);
std::optional<std::string> CheckSecurityLevel(std::string_view value);
std::optional<std::string> CheckResultsShown(std::string_view value);
// A caller text: pipe codes and code page 437, no control bytes, at most 255
// characters.
std::optional<std::string> CheckCallerText(std::string_view value);

// The commented KIVOR.INI with every key at its default (lines ended CR LF).
std::string DefaultIniText();

}  // namespace settings
