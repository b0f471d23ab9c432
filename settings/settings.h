// The door's settings from KIVOR.INI, read once at start-up by both programs
// (the door and the editor), checked whole against the schema (schema.h).
// A missing file means every default; anything the schema does not take is a
// start-up error naming the file, the line and the text.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct SectionDecl;

inline constexpr std::string_view kIniFileName = "KIVOR.INI";

enum class Charset { kCp437, kUtf8, kAuto };

// What the file holds after its checks: every value, defaults filled in.
class Settings {
 public:
  // Every key of every named section of `schema` (the file's, schema.h) at
  // its default.
  Settings();
  explicit Settings(std::span<const SectionDecl> schema);

  // The value of a named key (its default when the file did not set it).
  // The key must be declared in the schema.
  const std::string& Value(std::string_view section, std::string_view key) const;
  // A section keyed by data: its lines in the order of the file.
  struct DataEntry {
    std::string key;
    std::string value;
  };
  const std::vector<DataEntry>& DataEntries(std::string_view section) const;

  // [terminal]
  Charset charset() const;
  bool paging() const;
  bool chatRestore() const;
  // [texts]
  const std::string& Text(std::string_view key) const { return Value("texts", key); }

  // Used by the reader.
  void Set(std::string_view section, std::string_view key, std::string value);
  void AddDataEntry(std::string_view section, std::string key, std::string value);

 private:
  std::map<std::string, std::string, std::less<>> values_;  // "section\nkey"
  std::map<std::string, std::vector<DataEntry>, std::less<>> data_;
  std::vector<DataEntry> noEntries_;
};

struct SettingsError {
  std::size_t line = 0;  // from 1
  std::string message;   // "KIVOR.INI line 3: unknown key "sparkles" in [terminal]"
};

// Reads the file's text (`fileName` is the name the messages give); the first
// fault found is the error.
struct SettingsResult {
  Settings settings;
  std::optional<SettingsError> error;
};
SettingsResult ReadSettingsText(std::string_view text, std::string_view fileName = kIniFileName);
// The same against another schema than the file's.
SettingsResult ReadSettingsText(std::string_view text, std::string_view fileName,
                                std::span<const SectionDecl> schema);

// Reads KIVOR.INI from `dir` (found in any letter case); a missing file gives
// every default. A file that is there but cannot be read is an error too.
SettingsResult ReadSettingsFile(std::string_view dir = {});

}  // namespace settings
