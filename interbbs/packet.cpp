/*
 * Turns a Packet into type 2+ bytes and back. Writing fills the header, then appends each
 * message's fixed part and its NUL-ended texts, and closes with a zero word. Reading walks one
 * position forward over the bytes: the header comes first, since the messages take their zones
 * from it, then one message after another. A fault stops the walk and sets the error, while the
 * messages already completed stay in the result. The header structs are copied as they lie in
 * memory, so the code counts on a little-endian host.
 */
#include "interbbs/packet.h"

#include <cstring>
#include <ctime>

namespace interbbs {

namespace {

constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kPackedMessageType = 2;
constexpr std::uint16_t kCapability2Plus = 0x0001;
// "kivor" has no product code of its own: FTSC's 0xFE is "no code assigned".
constexpr std::uint8_t kProductCode = 0xFE;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Append(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

// The text up to its first NUL, cut to `max` bytes, then a NUL.
void AppendField(std::string& out, std::string_view text, std::size_t max) {
  // The cut at a NUL has to happen here: a NUL left inside the text would end the field early for
  // a reader, which would then take the remainder for the next field.
  std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > max) text = text.substr(0, max);
  out.append(text);
  out.push_back('\0');
}

// Reads the packet as a sequence of states: the header, then for each message
// its fixed part and its four NUL-ended fields, until the zero word.
class PacketReader {
 public:
  explicit PacketReader(std::string_view bytes) : bytes_(bytes) {}

  PacketRead Run() {
    PacketRead result;
    if (!ReadHeader(result.packet, result.error)) return result;
    enum class State { kMessageType, kFixed, kDate, kTo, kFrom, kSubject, kText, kDone };
    State state = State::kMessageType;
    PacketMessage message;
    while (state != State::kDone) {
      switch (state) {
        case State::kMessageType: {
          std::uint16_t type;
          // Running out of bytes between messages is a fault too, even after whole messages: only
          // the zero word ends a packet. Bytes after that word are not looked at.
          if (!ReadWord(type)) return Fail(result, "the packet ends without its closing word");
          if (type == 0) {
            state = State::kDone;
            break;
          }
          if (type != kPackedMessageType) return Fail(result, "a message of an unknown type");
          // Checked after the zero word has been ruled out, so a packet holding exactly
          // kPacketMessagesMax messages still reads without error; only the start of one more is
          // refused.
          if (result.packet.messages.size() >= kPacketMessagesMax)
            return Fail(result, "too many messages in one packet");
          state = State::kFixed;
          break;
        }
        case State::kFixed: {
          PackedMessageHeader h{};
          // The type word is part of the 14-byte struct but was already taken by ReadWord, so 12
          // bytes remain. They are copied in behind the struct's first field, which stays 0 and is
          // not used again.
          if (pos_ + sizeof h - 2 > bytes_.size())
            return Fail(result, "a message header breaks off");
          std::memcpy(reinterpret_cast<char*>(&h) + 2, bytes_.data() + pos_, sizeof h - 2);
          pos_ += sizeof h - 2;
          message = PacketMessage{};
          // The packed header holds net and node only. The zone therefore comes from the packet
          // header, and the point is left 0.
          message.from = {result.packet.from.zone, h.origNet, h.origNode, 0};
          message.to = {result.packet.to.zone, h.destNet, h.destNode, 0};
          message.attribute = h.attribute;
          state = State::kDate;
          break;
        }
        // From here to the text, the states must follow the order in which WritePacket appends the
        // fields: nothing in the bytes says which field is which.
        case State::kDate:
          // The date field is 20 bytes with its NUL; some writers leave it shorter.
          if (!ReadField(message.dateTime, kDateTimeMax))
            return Fail(result, "a message's date is not ended");
          state = State::kTo;
          break;
        case State::kTo:
          if (!ReadField(message.toName, kNameMax))
            return Fail(result, "a message's to-name is too long or not ended");
          state = State::kFrom;
          break;
        case State::kFrom:
          if (!ReadField(message.fromName, kNameMax))
            return Fail(result, "a message's from-name is too long or not ended");
          state = State::kSubject;
          break;
        case State::kSubject:
          if (!ReadField(message.subject, kSubjectMax))
            return Fail(result, "a message's subject is too long or not ended");
          state = State::kText;
          break;
        case State::kText:
          if (!ReadField(message.text, kTextMax))
            return Fail(result, "a message's text is too long or not ended");
          // A message joins the packet only when its last field is complete, so one that breaks
          // off halfway leaves no trace. The moved-from `message` is replaced by a fresh one in
          // kFixed before it is filled again.
          result.packet.messages.push_back(std::move(message));
          state = State::kMessageType;
          break;
        case State::kDone:
          break;
      }
    }
    return result;
  }

 private:
  static PacketRead& Fail(PacketRead& result, const char* why) {
    result.error = why;
    return result;
  }

  bool ReadWord(std::uint16_t& w) {
    if (pos_ + 2 > bytes_.size()) return false;
    // The low byte comes first: bytes 02 00 give 2. Without the casts to unsigned char, a byte of
    // 0x80 or more could be sign-extended and spoil the other half of the word.
    w = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[pos_]) |
                                   (static_cast<unsigned char>(bytes_[pos_ + 1]) << 8));
    pos_ += 2;
    return true;
  }

  // A NUL-ended field of at most `max` bytes before its NUL.
  bool ReadField(std::string& out, std::size_t max) {
    // The search covers the field and its NUL but stops at the packet's end: with max 35 it looks
    // at up to 36 bytes, so a 35-character name passes and a 36-character one fails. The
    // subtraction cannot wrap, because `pos_` only moves past bytes known to be there.
    std::size_t limit = bytes_.size() - pos_ < max + 1 ? bytes_.size() - pos_ : max + 1;
    const void* nul = std::memchr(bytes_.data() + pos_, '\0', limit);
    if (nul == nullptr) return false;
    std::size_t n =
        static_cast<std::size_t>(static_cast<const char*>(nul) - (bytes_.data() + pos_));
    out.assign(bytes_.data() + pos_, n);
    pos_ += n + 1;
    return true;
  }

  bool ReadHeader(Packet& p, std::string& error) {
    PacketHeader h{};
    if (bytes_.size() < sizeof h) {
      error = "shorter than a packet header";
      return false;
    }
    std::memcpy(&h, bytes_.data(), sizeof h);
    pos_ = sizeof h;
    if (h.packetType != kPacketType) {
      error = "not a type 2 packet";
      return false;
    }
    // The type 2+ fields count only if the check word is the capability word with its bytes
    // swapped (0x0001 needs 0x0100) and bit 0 is set. In a plain type 2 header the same bytes may
    // hold something else, so zones then come from the qOrigZone pair and points are 0.
    const bool plus =
        h.capabilityCheck == static_cast<std::uint16_t>(((h.capabilityWord & 0xFF) << 8) |
                                                        (h.capabilityWord >> 8)) &&
        (h.capabilityWord & kCapability2Plus) != 0;
    // A 2+ header with a zero zone also falls back to the qOrigZone pair, each side on its own.
    p.from = {plus && h.origZone != 0 ? h.origZone : h.qOrigZone, h.origNet, h.origNode,
              plus ? h.origPoint : std::uint16_t{0}};
    p.to = {plus && h.destZone != 0 ? h.destZone : h.qDestZone, h.destNet, h.destNode,
            plus ? h.destPoint : std::uint16_t{0}};
    // A point's own packets may name its boss's net as 0xFFFF and the net in auxNet.
    if (plus && p.from.point != 0 && h.origNet == 0xFFFF) p.from.net = h.auxNet;
    // A password of the full 8 characters has no NUL behind it, so the scan is bounded by the
    // array.
    std::size_t n = 0;
    while (n < h.password.size() && h.password[n] != '\0') ++n;
    p.password.assign(h.password.data(), n);
    // Months are 0-11 in the header and 1-12 in PacketTime; WritePacket subtracts the 1 again. The
    // values are not range-checked here, which is why FtsDateTime guards its table lookup.
    p.time = {h.year, h.month + 1, h.day, h.hour, h.minute, h.second};
    return true;
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

PacketTime PacketTimeOf(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // UTC rather than local time; tm counts years from 1900 and months from 0, hence the two
  // corrections below.
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Gives the fixed 19 characters that kDateTimeMax allows. Each number is forced into two digits:
// 2027 becomes "27", a negative value "00". A month outside 1-12 becomes "Jan" instead of indexing
// past the table.
std::string FtsDateTime(const PacketTime& t) {
  auto two = [](int v) {
    v = v < 0 ? 0 : v % 100;
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  return two(t.day) + " " + kMonths[month - 1] + " " + two(t.year) + "  " + two(t.hour) + ":" +
         two(t.minute) + ":" + two(t.second);
}

std::string PacketFileName(std::uint32_t serial) {
  return Hex8(serial) + ".pkt";
}

std::string WritePacket(const Packet& packet) {
  // Zeroing the whole header gives the fields not set below a defined value and pads a short
  // password with NULs.
  PacketHeader h{};
  h.origNode = packet.from.node;
  h.destNode = packet.to.node;
  h.year = static_cast<std::uint16_t>(packet.time.year);
  h.month = static_cast<std::uint16_t>(packet.time.month - 1);
  h.day = static_cast<std::uint16_t>(packet.time.day);
  h.hour = static_cast<std::uint16_t>(packet.time.hour);
  h.minute = static_cast<std::uint16_t>(packet.time.minute);
  h.second = static_cast<std::uint16_t>(packet.time.second);
  h.packetType = kPacketType;
  // A point's packet carries 0xFFFF here and its real net in auxNet; ReadHeader undoes this. For
  // point 1 of net 5020, origNet is 0xFFFF and auxNet 5020, while a packet from point 0 has
  // origNet 5020 and auxNet 0.
  h.origNet = packet.from.point != 0 ? std::uint16_t{0xFFFF} : packet.from.net;
  h.destNet = packet.to.net;
  h.productCodeLow = kProductCode;
  h.revisionMajor = 1;
  for (std::size_t i = 0; i < h.password.size() && i < packet.password.size(); ++i)
    h.password[i] = packet.password[i];
  h.qOrigZone = packet.from.zone;
  h.qDestZone = packet.to.zone;
  h.auxNet = packet.from.point != 0 ? packet.from.net : std::uint16_t{0};
  h.capabilityWord = kCapability2Plus;
  // The shift equals a byte swap only because the capability word has nothing in its high byte:
  // 0x0001 becomes 0x0100. Setting a higher bit would call for a real swap, or ReadHeader would no
  // longer see the packet as 2+.
  h.capabilityCheck = static_cast<std::uint16_t>(kCapability2Plus << 8);
  h.origZone = packet.from.zone;
  h.destZone = packet.to.zone;
  h.origPoint = packet.from.point;
  h.destPoint = packet.to.point;
  std::string out;
  Append(out, &h, sizeof h);
  for (const PacketMessage& m : packet.messages) {
    PackedMessageHeader mh{kPackedMessageType, m.from.node, m.to.node, m.from.net,
                           m.to.net,           m.attribute, 0};
    Append(out, &mh, sizeof mh);
    AppendField(out, m.dateTime, kDateTimeMax);
    AppendField(out, m.toName, kNameMax);
    AppendField(out, m.fromName, kNameMax);
    AppendField(out, m.subject, kSubjectMax);
    AppendField(out, m.text, kTextMax);
  }
  // The zero word where the next message's type would stand, which ReadPacket requires even when
  // there are no messages.
  out.push_back('\0');
  out.push_back('\0');
  return out;
}

PacketRead ReadPacket(std::string_view bytes) {
  return PacketReader(bytes).Run();
}

}  // namespace interbbs
