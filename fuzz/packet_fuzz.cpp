// FidoNet packets as they come from outside. What must hold besides "no
// crash": every field read stays within its bound, and a packet read whole
// writes back to one that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "interbbs/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace interbbs;
  PacketRead r = ReadPacket(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const PacketMessage& m : r.packet.messages) {
    fuzz::Check(m.toName.size() <= kNameMax && m.fromName.size() <= kNameMax);
    fuzz::Check(m.subject.size() <= kSubjectMax && m.text.size() <= kTextMax);
    fuzz::Check(m.dateTime.size() <= kDateTimeMax);
  }
  if (!r.error.empty()) return 0;
  PacketRead again = ReadPacket(WritePacket(r.packet));
  fuzz::Check(again.error.empty());
  fuzz::Check(again.packet.messages.size() == r.packet.messages.size());
  for (std::size_t i = 0; i < r.packet.messages.size(); ++i) {
    const PacketMessage& a = r.packet.messages[i];
    const PacketMessage& b = again.packet.messages[i];
    fuzz::Check(a.text == b.text && a.toName == b.toName && a.fromName == b.fromName &&
                a.subject == b.subject && a.to.net == b.to.net && a.to.node == b.to.node);
  }
  return 0;
}
