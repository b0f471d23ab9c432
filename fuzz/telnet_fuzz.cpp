// The telnet layer, on what a caller's telnet client (or an attacker with
// one) sends: negotiations, subnegotiations cut short, IAC IAC, CR LF and CR
// NUL, anything. The input's first byte sets how many bytes arrive at a time;
// between reads the door writes a block of its own (with 0xFF bytes in it).
//
// What must hold besides "no crash":
//  - the door never takes more bytes than the caller sent;
//  - everything the layer sends is whole telnet commands (IAC and a verb, with
//    its option for WILL, WONT, DO and DONT) and the door's data with each
//    0xFF doubled, and it never sends more answers than the caller asked.
// With NAWS asked for (a bit of the first byte), a window size is taken only
// then. (A broken subnegotiation, IAC and a byte that is no command inside it, may
// pass a 0xFF through to the door as a key: a blank in code page 437.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/channel.h"
#include "platform/telnet_channel.h"

namespace {

using fuzz::Check;

// The raw socket: the caller's bytes arrive `chunk` at a time.
class Socket final : public platform::Channel {
 public:
  Socket(std::string_view in, std::size_t chunk) : in_(in), chunk_(chunk) {}
  bool Usable() override { return true; }
  bool DataReady() override { return available_ > 0; }
  int TakeByte() override {
    if (available_ == 0) return -1;
    --available_;
    return static_cast<unsigned char>(in_[at_++]);
  }
  void WriteBlock(std::string_view bytes) override { out.append(bytes); }
  void Flush() override {}
  bool Carrier() override { return true; }
  void HangUp() override {}
  void Drain() override {}
  void Release() override {}
  int WaitFd() const override { return -1; }

  // The next chunk arrives; false when the caller has sent everything.
  bool Arrive() {
    if (at_ >= in_.size()) return false;
    available_ = std::min(chunk_, in_.size() - at_);
    return true;
  }

  std::string out;

 private:
  std::string_view in_;
  std::size_t chunk_;
  std::size_t at_ = 0, available_ = 0;
};

constexpr unsigned char kIac = 255, kWill = 251, kDont = 254;  // WILL, WONT, DO, DONT in a row

// Reads what the layer sent: whole commands, and data (returned with the
// doubled 0xFF undone); the count of answers (WILL/WONT/DO/DONT) in `answers`.
std::string ParseSent(std::string_view sent, int* answers) {
  std::string data;
  for (std::size_t i = 0; i < sent.size();) {
    const auto c = static_cast<unsigned char>(sent[i]);
    if (c != kIac) {
      data += sent[i++];
      continue;
    }
    Check(i + 1 < sent.size());
    const auto verb = static_cast<unsigned char>(sent[i + 1]);
    if (verb == kIac) {
      data += sent[i];
      i += 2;
    } else if (verb >= kWill && verb <= kDont) {
      Check(i + 2 < sent.size());
      ++*answers;
      i += 3;
    } else {
      i += 2;
    }
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 8 + 1;
  // Bit 3 of the first byte: the door asks for the window size (NAWS).
  const bool askWindowSize = (data[0] & 0x08) != 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto socket = std::make_unique<Socket>(in, chunk);
  Socket& raw = *socket;
  std::unique_ptr<platform::Channel> telnet =
      platform::MakeTelnetChannel(std::move(socket), askWindowSize);

  int opening = 0;
  Check(ParseSent(raw.out, &opening).empty());
  const std::string block = "door \xff data\r\n";
  std::string written, taken;
  while (raw.Arrive()) {
    while (telnet->DataReady()) {
      const int b = telnet->TakeByte();
      if (b < 0) break;
      taken += static_cast<char>(b);
    }
    telnet->WriteBlock(block);
    written += block;
  }
  telnet->Flush();
  Check(taken.size() <= in.size());
  // A window size is only ever taken when asked for, and as two 16-bit sides.
  if (auto window = platform::TelnetWindowSize(*telnet)) {
    Check(askWindowSize);
    Check(window->columns >= 0 && window->columns <= 65535 && window->rows >= 0 &&
          window->rows <= 65535);
  }

  int answers = 0;
  Check(ParseSent(raw.out, &answers) == written);
  // Each answer replies to one request of three bytes (and the opening offers).
  Check(answers <= opening + static_cast<int>(in.size() / 3));

  return 0;
}
