/*
 * Turns network addresses, message ids and their hexadecimal serials into text and back. The
 * parsers share one position that ReadNumber and Expect move forward, and a whole text must be
 * used up for a result. ParseMessageId joins ParseAddress and ParseHex8, as MessageIdText joins
 * AddressText and Hex8. Bad input gives nullopt, with no reason attached.
 */
#include "interbbs/address.h"

namespace interbbs {

namespace {

// Reads decimal digits at `pos` into a 16-bit value; at least one digit.
std::optional<std::uint16_t> ReadNumber(std::string_view text, std::size_t& pos) {
  std::uint32_t value = 0;
  std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    // Checked at each digit, so the 32-bit value cannot overflow: 65535 passes, 65536 stops here.
    if (value > 0xFFFF) return std::nullopt;
    ++pos;
  }
  // Leading zeros count towards the five digits: "00001" is 1, "000001" is refused.
  if (pos == start || pos - start > 5) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  std::size_t pos = 0;
  Address a;
  auto zone = ReadNumber(text, pos);
  if (!zone || *zone == 0 || !Expect(text, pos, ':')) return std::nullopt;
  auto net = ReadNumber(text, pos);
  if (!net || !Expect(text, pos, '/')) return std::nullopt;
  auto node = ReadNumber(text, pos);
  if (!node) return std::nullopt;
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  // "2:250/1" ends here with point 0; "2:250/1.5" goes on to read 5. A written ".0" is taken too,
  // and AddressText then drops it.
  if (pos < text.size()) {
    if (!Expect(text, pos, '.')) return std::nullopt;
    auto point = ReadNumber(text, pos);
    if (!point || pos != text.size()) return std::nullopt;
    a.point = *point;
  }
  return a;
}

std::string AddressText(const Address& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(8, '0');
  // Filled from the right, lowest four bits first: 42 gives "a", then "2", and the zeros already
  // there pad it to "0000002a".
  for (int i = 7; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return s;
}

std::optional<std::uint32_t> ParseHex8(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4) | d;
  }
  return value;
}

std::optional<MessageId> ParseMessageId(std::string_view text) {
  // Splits at the first blank; a second one would make the serial longer than eight characters,
  // which ParseHex8 refuses.
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto board = ParseAddress(text.substr(0, blank));
  auto serial = ParseHex8(text.substr(blank + 1));
  if (!board || !serial) return std::nullopt;
  return MessageId{*board, *serial};
}

std::string MessageIdText(const MessageId& id) {
  return AddressText(id.board) + " " + Hex8(id.serial);
}

}  // namespace interbbs
