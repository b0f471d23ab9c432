// The caller's link over the platform's caller channel.
//
// The link is open from a successful FossilInit until FossilRelease. While it
// is not open (a local session, port -1, a channel that did not answer, or a
// released one) every operation does nothing, so a local session never
// touches the caller's channel, not even at program end.
#include "doorkit/session/fossil.h"

#include <array>
#include <string>
#include <utility>

#include "doorkit/session/caller_link.h"
#include "doorkit/session/session_context.h"
#include "sysop/node_console.h"

namespace kit {

namespace {

// Line status bit 0: a received byte is waiting. Modem status bit 7: carrier.
constexpr std::uint8_t kLineDataReady = 0x01;
constexpr std::uint8_t kModemCarrier = 0x80;

platform::Channel* Link(SessionContext& kit) {
  CallerLink& link = kit.link;
  if (!link.open || !link.channel || kit.session.commPort < 0) return nullptr;
  return link.channel.get();
}

std::uint8_t LineStatus(platform::Channel& c) {
  return c.DataReady() ? kLineDataReady : std::uint8_t{0};
}

}  // namespace

std::uint8_t FossilLineParameter(std::uint32_t portSpeed, bool* known) {
  // No parity, one stop bit, 8 data bits in the low five bits; the speed code
  // in bits 7-5. Speeds above 57600 share the code the serial drivers use for
  // 1200, and 57600 the one of 300.
  struct Entry {
    std::uint32_t speed;
    std::uint8_t byte;
  };
  static constexpr std::array<Entry, 9> kTable = {{{300, 0x43},
                                                   {600, 0x63},
                                                   {1200, 0x83},
                                                   {2400, 0xA3},
                                                   {4800, 0xC3},
                                                   {9600, 0xE3},
                                                   {19200, 0x03},
                                                   {38400, 0x23},
                                                   {57600, 0x43}}};
  if (known) *known = true;
  if (portSpeed > 57600) return 0x83;
  for (const Entry& e : kTable)
    if (e.speed == portSpeed) return e.byte;
  if (known) *known = false;
  return 0;
}

bool FossilInit(SessionContext& kit) {
  CallerLink& link = kit.link;
  link.open = false;
  if (!link.channel) {
    // Standard input and output, a handle the host passed on, or a
    // connection back to the host, as the drop file and the switches say.
    link.channel = OpenCallerChannel(kit);
  } else {
    // A channel put in place reads and writes on one descriptor (a socket).
    // Local-only text must never reach the caller by way of standard error.
    kit.console.SetCallerStreams(link.channel->WaitFd(), link.channel->WaitFd());
  }
  if (!link.channel->Usable()) return false;
  link.open = true;
  // The line is set only for the speeds the table knows; any other speed
  // leaves it as the BBS set it. Only a serial tty takes a speed at all.
  bool known = false;
  FossilLineParameter(kit.session.portSpeed, &known);
  if (known) link.channel->SetLineSpeed(kit.session.portSpeed);
  return true;
}

void SetCallerCharset(SessionContext& kit, text::CallerCharset charset) {
  CallerLink& link = kit.link;
  link.charset = charset;
  link.encoder = text::CallerTextEncoder(charset);
}

void FossilWriteText(SessionContext& kit, std::string_view text) {
  if (platform::Channel* c = Link(kit)) {
    CallerLink& link = kit.link;
    if (link.charset == text::CallerCharset::kCp437) {
      c->WriteBlock(text);
    } else if (text.size() == 1) {
      // A screen file goes out a byte at a time.
      c->WriteBlock(link.encoder.EncodeOne(text[0]));
    } else {
      link.translated.clear();
      link.encoder.Encode(text, link.translated);
      c->WriteBlock(link.translated);
    }
  }
  // The sysop's viewers follow the output, never more than an update behind.
  kit.sysopConsole.Serve();
}

bool FossilDataReady(SessionContext& kit) {
  platform::Channel* c = Link(kit);
  if (!c) return false;
  DoorSession& session = kit.session;
  session.fossilStatus = LineStatus(*c);
  return (session.fossilStatus & kLineDataReady) != 0;
}

bool FossilCarrier(SessionContext& kit) {
  platform::Channel* c = Link(kit);
  if (!c) return false;
  DoorSession& session = kit.session;
  session.fossilStatus = c->Carrier() ? kModemCarrier : std::uint8_t{0};
  return (session.fossilStatus & kModemCarrier) != 0;
}

std::uint8_t FossilTakeChar(SessionContext& kit) {
  platform::Channel* c = Link(kit);
  if (!c) return 0;
  DoorSession& session = kit.session;
  session.fossilStatus = LineStatus(*c);
  if ((session.fossilStatus & kLineDataReady) == 0) return 0;
  int b = c->TakeByte();
  session.fossilStatus = b < 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(b);
  return session.fossilStatus;
}

bool FossilReadKey(SessionContext& kit, std::uint8_t* key) {
  if (!FossilDataReady(kit)) return false;
  std::uint8_t k = FossilTakeChar(kit);
  if (key) *key = k;
  return true;
}

void FossilHangUp(SessionContext& kit) {
  if (platform::Channel* c = Link(kit)) c->HangUp();
}

void FossilFlushOutput(SessionContext& kit) {
  if (platform::Channel* c = Link(kit)) c->Drain();
}

void FossilRelease(SessionContext& kit) {
  if (platform::Channel* c = Link(kit)) {
    c->Release();
    kit.link.open = false;
  }
}

platform::Channel* FossilChannel(SessionContext& kit) {
  return Link(kit);
}

void SetFossilChannel(SessionContext& kit, std::unique_ptr<platform::Channel> c) {
  kit.link.channel = std::move(c);
  kit.link.open = false;
}

}  // namespace kit
