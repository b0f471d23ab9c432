// Caller bytes through the telnet layer (or a raw channel) and the key wait,
// with keys from the sysop's side mixed in: Alt-C opens the chat, where both
// sides type until Esc or Alt-C again. The door reads keys, lines and fields
// as its menus and questions do, until the caller has sent everything and
// the line drops.
//
// What must hold besides "no crash":
//  - the session ends only as a caller's hang-up does (exit code 0);
//  - the local screen's cursor stays inside the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/session/fossil.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "fuzz/fuzz_check.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/telnet_channel.h"

namespace {

using fuzz::Check;
using fuzz::Ended;

// The caller's line: every byte is there at once; once all are taken the
// carrier drops.
class Line final : public platform::Channel {
 public:
  explicit Line(std::string in) : in_(std::move(in)) {}
  bool Usable() override { return true; }
  bool DataReady() override { return at_ < in_.size(); }
  int TakeByte() override { return at_ < in_.size() ? static_cast<unsigned char>(in_[at_++]) : -1; }
  void WriteBlock(std::string_view) override {}
  void Flush() override {}
  bool Carrier() override { return at_ < in_.size(); }
  void HangUp() override { at_ = in_.size(); }
  void Drain() override {}
  void Release() override {}
  int WaitFd() const override { return -1; }

 private:
  std::string in_;
  std::size_t at_ = 0;
};

constexpr std::uint8_t kAltC = 0x2E, kAltH = 0x23;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool telnet = input.ConsumeBool();
  const bool chat = input.ConsumeBool();
  std::string sysop = input.ConsumeRandomLengthString(64);
  const std::string caller = input.ConsumeRemainingBytesAsString();

  platform::ManualClock clock;
  platform::Console console{clock};
  console.SetCallerStreams(-1, -1);
  platform::ScriptedKeyboard keyboard;
  // The sysop's keys; Alt-H (a hang-up, with its pause) is the one left out.
  for (std::size_t i = 0; i + 1 < sysop.size(); ++i)
    if (sysop[i] == 0 && static_cast<std::uint8_t>(sysop[i + 1]) == kAltH) sysop[i + 1] = 'h';
  if (chat) keyboard.Type(std::string{'\0', static_cast<char>(kAltC)});
  keyboard.Type(sysop);
  console.UseKeyboard(&keyboard);
  platform::Program program(&console, platform::CommandLine(std::vector<std::string>{}));
  kit::Kit kit{program, console};
  kit::KitInitialise(kit);
  kit.session.localMode = 0;
  kit.session.chatAllowed = 1;
  kit.session.graphicsMode = 3;
  std::unique_ptr<platform::Channel> line = std::make_unique<Line>(caller);
  if (telnet) line = platform::MakeTelnetChannel(std::move(line));
  kit::SetFossilChannel(kit, std::move(line));
  Check(kit::FossilInit(kit));

  try {
    for (int round = 0;; ++round) {
      switch (round % 4) {
        case 0:
        case 1:
          kit::GetKey(kit);
          break;
        case 2:
          kit::ReadLine(kit);
          break;
        default:
          kit::ReadField(kit, 20, 0, 1);
          break;
      }
      const grid::ConsoleGrid& grid = console.grid;
      Check(grid.WhereX() >= 1 && grid.WhereY() >= 1 &&
            grid.WindowLeft() + grid.WhereX() - 1 <= grid::kScreenColumns &&
            grid.WindowTop() + grid.WhereY() - 1 <= grid::kScreenRows);
    }
  } catch (const Ended& end) {
    Check(end.code == 0);
  }
  return 0;
}
