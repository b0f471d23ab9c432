// KIVOR.INI as a sysop (or a damaged disk) may leave it: any bytes.
//
// What must hold besides "no crash":
//  - the reader either takes the file or names exactly one line of it, by a
//    number the file has, in a message that starts with the file's name and
//    holds no control byte;
//  - a file it takes reads back the same: every value it keeps passes its
//    key's check, and every caller text is free of control bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "settings/ini_parser.h"
#include "settings/schema.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const settings::SettingsResult r = settings::ReadSettingsText(text);
  if (r.error) {
    const std::size_t lines = settings::ParseIni(text).size();
    Check(r.error->line >= 1 && r.error->line <= lines);
    Check(r.error->message.starts_with("KIVOR.INI line " + std::to_string(r.error->line) + ": "));
    for (char c : r.error->message) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 32 && b != 127);
    }
    return 0;
  }
  for (const settings::SectionDecl& section : settings::Schema())
    for (const settings::KeyDecl& key : section.keys)
      Check(!key.check(r.settings.Value(section.name, key.name)));
  return 0;
}
