// The configuration file KIVOR.CFG and the three drop files (DOOR.SYS,
// DORINFO1.DEF, DOOR32.SYS), as a host and a sysop leave them: the input's
// first byte picks the drop file type, the rest is split into KIVOR.CFG and
// the drop file. The kit reads both as its start-up does.
//
// What must hold besides "no crash":
//  - a file the kit cannot use ends the program with the start-up error
//    code 1, through the program's end, and nothing else ends it;
//  - the caller's texts taken from the drop file hold no control bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/session/door_config.h"
#include "doorkit/session/drop_files.h"
#include "doorkit/terminal/kit.h"
#include "fuzz/fuzz_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"

namespace {

using fuzz::Ended;

constexpr const char* kDropTypes[] = {"DOOR.SYS", "DORINFO1.DEF", "DOOR32.SYS"};

bool Clean(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dir = fuzz::ScratchDir();
  const char* type = kDropTypes[input.ConsumeIntegralInRange<int>(0, 2)];
  const bool fuzzConfig = input.ConsumeBool();
  std::string config = "Kivor fuzz board\r\nJoe Sysop\r\n" + std::string(type) + "\r\n38400\r\n";
  if (fuzzConfig) config = input.ConsumeRandomLengthString(4096);
  fuzz::WriteFile(dir + "KIVOR.CFG", config);
  for (const char* other : kDropTypes) fuzz::RemoveFile(dir + other);
  fuzz::WriteFile(dir + type, input.ConsumeRemainingBytesAsString());

  platform::ManualClock clock;
  platform::Console console{clock};
  console.SetCallerStreams(-1, -1);
  platform::ScriptedKeyboard keyboard;
  keyboard.Type("Fuzz Sysop\r");  // a LOCAL configuration asks the sysop's name
  console.UseKeyboard(&keyboard);
  platform::Program program(&console, platform::CommandLine({"/D" + dir}));
  kit::Kit kit{program, console};
  try {
    kit::KitInitialise(kit);
    kit.session.configFileName = dir + "KIVOR.CFG";
    kit::LoadDoorConfig(kit);
    kit::ReadDropFile(kit);
  } catch (const Ended& end) {
    fuzz::Check(end.code == 1);
    return 0;
  }
  const kit::DoorSession& s = kit.session;
  fuzz::Check(Clean(s.userName.View()) && Clean(s.userFirstName.View()) &&
              Clean(s.userLastName.View()) && Clean(s.userCity.View()) &&
              Clean(s.userPhone.View()));
  return 0;
}
