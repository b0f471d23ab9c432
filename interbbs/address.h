// FidoNet-technology addresses: zone:net/node, with an optional .point.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace interbbs {

// Its memory form is the form the network state file keeps (8 bytes).
struct Address {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  auto operator<=>(const Address&) const = default;
  bool Valid() const { return zone != 0; }
};
static_assert(sizeof(Address) == 8);

// "zone:net/node" or "zone:net/node.point": decimal numbers of 16 bits, the
// zone 1 or more; nothing may come before or after.
std::optional<Address> ParseAddress(std::string_view text);
// "2:250/1", and ".5" after it for a point.
std::string AddressText(const Address& a);

// A message's identity on the network: the address of the board that wrote
// it and the board's serial (the two halves of its MSGID line).
struct MessageId {
  Address board;
  std::uint32_t serial = 0;

  auto operator<=>(const MessageId&) const = default;
};
static_assert(sizeof(MessageId) == 12);

// "2:250/1 0000002a": the address, one blank, eight hexadecimal digits
// (either case).
std::optional<MessageId> ParseMessageId(std::string_view text);
// The address, a blank and the serial in eight small hexadecimal digits.
std::string MessageIdText(const MessageId& id);

// Eight small hexadecimal digits.
std::string Hex8(std::uint32_t value);
std::optional<std::uint32_t> ParseHex8(std::string_view text);

}  // namespace interbbs
