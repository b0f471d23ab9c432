// Packets as tossers read them, and the hostile ones.
#include "interbbs/packet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace interbbs;

// Checks the packet writer and reader against each other and against fixed byte positions. Sample
// gives a packet of two messages with different texts, so a mix-up of their order or limits shows.
// The tests write it with WritePacket, then either read the header fields directly or patch and
// cut the bytes before ReadPacket. The reader returns the messages it completed together with an
// error text, which is empty on success.
Packet Sample() {
  Packet p;
  p.from = {2, 250, 3, 0};
  p.to = {2, 250, 3, 0};
  p.time = PacketTimeOf(1798936200);  // 2027-01-03 00:30:00 UTC
  PacketMessage m;
  m.from = {2, 250, 3, 0};
  m.to = {2, 250, 3, 0};
  m.dateTime = FtsDateTime(p.time);
  m.toName = "KIVOR";
  m.fromName = "kivor";
  m.subject = "kivor ballot";
  m.text = "AREA:KIVOR_DATA\r\x01MSGID: 2:250/3 0000002a\rkivor: 1\r";
  p.messages = {m, m};
  p.messages[1].text = "second\r";
  return p;
}

TEST(Packet, WritesTheType2PlusHeaderAndReadsItsMessagesBack) {
  Packet p = Sample();
  p.from.point = 7;
  std::string bytes = WritePacket(p);
  PacketHeader h;
  // Copies the bytes out, since a string's buffer need not be aligned for the header struct.
  std::memcpy(&h, bytes.data(), sizeof h);
  EXPECT_EQ(h.packetType, 2);
  EXPECT_EQ(h.capabilityWord, 1);
  // The check word is the capability word with its two bytes swapped: 0x0001 becomes 0x0100.
  EXPECT_EQ(h.capabilityCheck, 0x0100);
  EXPECT_EQ(h.qOrigZone, 2);
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.origPoint, 7);
  EXPECT_EQ(h.origNet, 0xFFFF);  // a point's packet: its boss's net in auxNet
  EXPECT_EQ(h.auxNet, 250);
  EXPECT_EQ(h.year, 2027);
  // Months count from 0, so January is 0.
  EXPECT_EQ(h.month, 0);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  EXPECT_EQ(Sample().messages[0].dateTime, "03 Jan 27  00:30:00");

  PacketRead r = ReadPacket(bytes);
  ASSERT_EQ(r.error, "");
  // Equality covers the point too, so the reader must take the net back from auxNet when origNet
  // is 0xFFFF.
  EXPECT_EQ(r.packet.from, p.from);
  EXPECT_EQ(r.packet.to, p.to);
  ASSERT_EQ(r.packet.messages.size(), 2u);
  EXPECT_EQ(r.packet.messages[0].text, p.messages[0].text);
  EXPECT_EQ(r.packet.messages[0].toName, "KIVOR");
  EXPECT_EQ(r.packet.messages[0].from, (Address{2, 250, 3, 0}));
  EXPECT_EQ(r.packet.messages[1].text, "second\r");
  EXPECT_EQ(PacketFileName(0x2a), "0000002a.pkt");
}

TEST(Packet, AType2HeaderWithoutTheCapabilityWordTakesTheOldZoneFields) {
  std::string bytes = WritePacket(Sample());
  PacketHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  // Both words are cleared, so the reader has no sign of type 2+ and must use qOrigZone, which
  // still says 2; zone 9 would show that it read the wrong field.
  h.capabilityWord = 0;
  h.capabilityCheck = 0;
  h.origZone = 9;  // meaningless in a plain type 2 header
  std::memcpy(bytes.data(), &h, sizeof h);
  PacketRead r = ReadPacket(bytes);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.packet.from.zone, 2);
}

TEST(Packet, HostilePacketsGiveTheMessagesBeforeTheFaultAndItsReason) {
  const std::string good = WritePacket(Sample());
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t messages;
    const char* error;
  };
  std::string wrongType = good;
  // Byte 18 is the low byte of the packet type.
  wrongType[18] = 3;
  std::string badMessageType = good;
  // The packet header is 58 bytes long, so byte 58 begins the first message.
  badMessageType[58] = 1;
  // Keeps the packet header, the message's 14 fixed bytes and the 20-byte date (19 characters and
  // a NUL), then puts a to-name of 40 characters, too long even though it is ended.
  std::string longTo = good.substr(0, 58 + 14 + 20) + std::string(40, 'A') + std::string(1, '\0');
  std::string openText =
      good.substr(0, good.size() - 3);  // the last text's NUL and the end word gone
  std::string noEnd = good.substr(0, good.size() - 2);
  // After the date come KIVOR and kivor at 6 bytes each with their NULs and the subject at 13; the
  // text then runs 10 past the limit with no NUL.
  std::string hugeText =
      good.substr(0, 58) + good.substr(58, 14 + 20 + 6 + 6 + 13) + std::string(kTextMax + 10, 'x');
  const Case cases[] = {
      {"empty", "", 0, "shorter than a packet header"},
      {"short header", good.substr(0, 57), 0, "shorter than a packet header"},
      {"not type 2", wrongType, 0, "not a type 2 packet"},
      {"unknown message type", badMessageType, 0, "a message of an unknown type"},
      {"header breaks off", good.substr(0, 60), 0, "a message header breaks off"},
      {"to-name too long", longTo, 0, "a message's to-name is too long or not ended"},
      {"text not ended", openText, 1, "a message's text is too long or not ended"},
      {"no closing word", noEnd, 2, "the packet ends without its closing word"},
      {"text too long", hugeText, 0, "a message's text is too long or not ended"},
  };
  for (const Case& c : cases) {
    PacketRead r = ReadPacket(c.bytes);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.packet.messages.size(), c.messages) << c.name;
  }
}

}  // namespace
