// DOORDROP.INI as a host (or anyone who can write the file it names) leaves
// it: any bytes.
//
// What must hold besides "no crash": the reader never stops (the file is a
// draft: a line it cannot use is passed over), each problem names a line the
// file has and holds no control byte, and every count it keeps is one the
// file wrote in digits (never negative).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/session/door_drop_ini.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzz::Check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const kit::DoorDropValues v = kit::ParseDoorDropIni(text, problems);
  std::size_t lines = 0;
  for (std::string_view rest = text; !rest.empty(); ++lines) {
    const std::size_t end = rest.find('\n');
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  Check(problems.size() <= lines);
  for (const std::string& p : problems) {
    Check(p.starts_with("DOORDROP.INI line "));
    for (char c : p) Check(static_cast<unsigned char>(c) >= 32 && c != 127);
  }
  for (const auto* n : {&v.columns, &v.rows, &v.timeLeftSeconds, &v.idleLimitSeconds})
    Check(!*n || **n >= 0);
  return 0;
}
