/*
 * Builds the settings by giving each declared key its default and then laying the file's lines
 * over them. ReadSettingsFile loads the text; ReadSettingsText looks up each parsed line in the
 * schema and stores its value once the checks have passed. The first fault ends the reading.
 * Settings returned with an error still hold what was stored before it, so a caller must look at
 * the error first.
 */
#include "settings/settings.h"

#include <cerrno>
#include <set>

#include "platform/files.h"
#include "settings/ini_parser.h"
#include "settings/schema.h"

namespace settings {

namespace {

// The section is part of the slot because a key may stand in two of them: vote_level is in
// [ballots] and in [texts]. A parsed name cannot hold the LF, since ParseIni splits there, so two
// different pairs never share a slot.
std::string Slot(std::string_view section, std::string_view key) {
  std::string slot(section);
  slot += '\n';
  slot += key;
  return slot;
}

// Section names and keys in messages: as the sysop wrote them, control bytes
// shown as "?" so that a message cannot carry one to a terminal.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 32 || b == 127 ? '?' : c);
  }
  return out;
}

}  // namespace

Settings::Settings() : Settings(Schema()) {}

Settings::Settings(std::span<const SectionDecl> schema) {
  for (const SectionDecl& section : schema)
    for (const KeyDecl& key : section.keys)
      values_[Slot(section.name, key.name)] = std::string(key.defaultValue);
}

const std::string& Settings::Value(std::string_view section, std::string_view key) const {
  // Every declared key has a value from the constructor on; asking for one
  // that is not declared is a fault of the program, not of the file.
  return values_.at(Slot(section, key));
}

// Entries come in the order of the file. An unknown section gives the same empty list as one
// without entries.
const std::vector<Settings::DataEntry>& Settings::DataEntries(std::string_view section) const {
  auto it = data_.find(section);
  return it == data_.end() ? noEntries_ : it->second;
}

Charset Settings::charset() const {
  const std::string& v = Value("terminal", "charset");
  return v == "utf8" ? Charset::kUtf8 : v == "auto" ? Charset::kAuto : Charset::kCp437;
}

bool Settings::paging() const {
  return Value("terminal", "paging") == "on";
}

bool Settings::chatRestore() const {
  return Value("terminal", "chat_restore") == "on";
}

// Stores without a check; ReadSettingsText has run the key's check before it calls this.
void Settings::Set(std::string_view section, std::string_view key, std::string value) {
  values_[Slot(section, key)] = std::move(value);
}

void Settings::AddDataEntry(std::string_view section, std::string key, std::string value) {
  data_[std::string(section)].push_back({std::move(key), std::move(value)});
}

SettingsResult ReadSettingsText(std::string_view text, std::string_view fileName) {
  return ReadSettingsText(text, fileName, Schema());
}

SettingsResult ReadSettingsText(std::string_view text, std::string_view fileName,
                                std::span<const SectionDecl> schema) {
  SettingsResult result{Settings(schema), std::nullopt};
  const SectionDecl* section = nullptr;
  std::set<std::string, std::less<>> sectionsSeen;
  std::set<std::string, std::less<>> keysSeen;  // of the current section
  for (const IniLine& line : ParseIni(text)) {
    // Only records the error: each call needs a return after it, or the reading would go on and a
    // later fault would replace it.
    auto fail = [&](std::string what) {
      result.error = SettingsError{line.number, std::string(fileName) + " line " +
                                                    std::to_string(line.number) + ": " + what};
    };
    switch (line.kind) {
      case IniLineKind::kBlank:
        continue;
      case IniLineKind::kBad:
        fail(std::string(line.problem) + ": \"" + Shown(line.text) + "\"");
        return result;
      case IniLineKind::kSection:
        section = FindSection(schema, line.name);
        if (section == nullptr) {
          fail("unknown section [" + Shown(line.name) + "]");
          return result;
        }
        // The test for repeated keys depends on this: keysSeen is emptied at each heading, so a
        // section opened twice could hold the same key twice unnoticed.
        if (!sectionsSeen.insert(line.name).second) {
          fail("section [" + line.name + "] a second time");
          return result;
        }
        keysSeen.clear();
        continue;
      case IniLineKind::kEntry:
        break;
    }
    if (section == nullptr) {
      fail("\"" + Shown(line.name) + "\" comes before any [section]");
      return result;
    }
    const std::string in = " in [" + std::string(section->name) + "]";
    // Names arrive in small letters, so `Paging` and `paging` are the same key.
    if (!keysSeen.insert(line.name).second) {
      fail("key \"" + Shown(line.name) + "\" a second time" + in);
      return result;
    }
    const KeyDecl* key = FindKey(*section, line.name);
    // Stays null when the declaration has no check; the value is then taken as it is.
    Check valueCheck = nullptr;
    if (key != nullptr) {
      valueCheck = key->check;
    } else if (section->dataKeyCheck != nullptr) {
      if (auto why = section->dataKeyCheck(line.name)) {
        fail("bad key \"" + Shown(line.name) + "\"" + in + ": " + *why);
        return result;
      }
      valueCheck = section->dataValueCheck;
    } else {
      fail("unknown key \"" + Shown(line.name) + "\"" + in);
      return result;
    }
    if (valueCheck != nullptr) {
      if (auto why = valueCheck(line.value)) {
        // A reason may quote the raw value, as the one from CheckOnOff does, so it goes through
        // Shown as well.
        fail("bad value for \"" + line.name + "\"" + in + ": " + Shown(*why));
        return result;
      }
    }
    if (key != nullptr)
      result.settings.Set(section->name, key->name, line.value);
    else
      result.settings.AddDataEntry(section->name, line.name, line.value);
  }
  return result;
}

SettingsResult ReadSettingsFile(std::string_view dir) {
  const std::string path = platform::ResolveFileName(dir, kIniFileName);
  auto lines = platform::ReadTextFile(path, "ReadSettingsFile");
  if (!lines) {
    // A missing file is no error and leaves every key at its default. Another failure is reported
    // with line number 0, as it belongs to no line. A call put between the read and this test
    // could change errno.
    if (errno == ENOENT) return {};
    SettingsResult result;
    result.error = SettingsError{
        0, std::string(kIniFileName) + " cannot be read: " + platform::FileErrorText(errno)};
    return result;
  }
  std::string text;
  // Each line gets an LF back, so that ParseIni splits and numbers the lines as they were read;
  // the LF after the last one adds no empty line.
  for (const std::string& l : *lines) text.append(l).append("\n");
  return ReadSettingsText(text);
}

}  // namespace settings
