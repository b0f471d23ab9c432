// FidoNet packets of type 2+ (a type 2 header whose capability word says 2+),
// the form a tosser tosses from: one header, packed messages, a zero word.
// Reading takes the bytes as hostile: every field is bounded, and a packet
// that breaks off or breaks a rule gives the messages before the fault and
// the fault's reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interbbs/address.h"

namespace interbbs {

// The 58-byte packet header, as it is on disk (little-endian words).
struct PacketHeader {
  std::uint16_t origNode, destNode;
  std::uint16_t year, month, day, hour, minute, second;  // month 0-11
  std::uint16_t baud, packetType;                        // packetType 2
  std::uint16_t origNet, destNet;
  std::uint8_t productCodeLow, revisionMajor;
  std::array<char, 8> password;
  std::uint16_t qOrigZone, qDestZone;  // the zones where type 2 readers look
  std::uint16_t auxNet;
  std::uint16_t capabilityCheck;  // the capability word byte-swapped
  std::uint8_t productCodeHigh, revisionMinor;
  std::uint16_t capabilityWord;  // bit 0: type 2+
  std::uint16_t origZone, destZone, origPoint, destPoint;
  std::array<std::uint8_t, 4> productData;
};
static_assert(sizeof(PacketHeader) == 58);

// The 14 bytes in front of each packed message.
struct PackedMessageHeader {
  std::uint16_t messageType;  // 2
  std::uint16_t origNode, destNode, origNet, destNet;
  std::uint16_t attribute;
  std::uint16_t cost;
};
static_assert(sizeof(PackedMessageHeader) == 14);

inline constexpr std::size_t kDateTimeMax = 19;  // "DD Mon YY  HH:MM:SS"
inline constexpr std::size_t kNameMax = 35;      // to and from, without the NUL
inline constexpr std::size_t kSubjectMax = 71;
// The largest message text a packet we read may carry (ours are well under 2 KiB).
inline constexpr std::size_t kTextMax = 64 * 1024;
// How many messages one packet may hold before the reader stops.
inline constexpr std::size_t kPacketMessagesMax = 100000;

struct PacketMessage {
  Address from;  // zone and point from the packet header
  Address to;
  std::uint16_t attribute = 0;
  std::string dateTime;  // as written: "03 Jan 27  00:30:00"
  std::string toName, fromName, subject;
  std::string text;  // lines ended by CR; kludge lines start with byte 1
};

// The packet's date and time fields, in UTC.
struct PacketTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;  // month 1-12
};
PacketTime PacketTimeOf(std::int64_t unixSeconds);
// "03 Jan 27  00:30:00".
std::string FtsDateTime(const PacketTime& t);

struct Packet {
  Address from, to;
  std::string password;  // up to 8 characters
  PacketTime time;
  std::vector<PacketMessage> messages;
};

// The packet's bytes. Texts longer than their field are cut; a NUL inside a
// text ends it (the caller hands only clean texts).
std::string WritePacket(const Packet& packet);

// "0000002a.pkt".
std::string PacketFileName(std::uint32_t serial);

struct PacketRead {
  Packet packet;
  std::string error;  // empty when the whole packet was read
};
PacketRead ReadPacket(std::string_view bytes);

}  // namespace interbbs
