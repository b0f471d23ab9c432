// A JAM message base: <base>.jhr (a 1024-byte base header, then each
// message's header and its subfields), <base>.jdt (the texts), <base>.jdx
// (per message number, from the base's first, the header's offset) and
// <base>.jlr (its users' lastread records, which kivor never opens). The
// tosser keeps the kludges as subfields: the MSGID in subfield 4, the
// others (CHRS among them) in subfield 2000.
#pragma once

#include <cstdint>
#include <string>

#include "interbbs/area.h"

namespace interbbs {

struct JamBaseHeader {
  char signature[4];  // "JAM\0"
  std::uint32_t dateCreated, modCounter, activeMessages, passwordCrc, baseMessageNumber;
  std::uint8_t reserved[1000];
};
static_assert(sizeof(JamBaseHeader) == 1024);

struct JamMessageHeader {
  char signature[4];  // "JAM\0"
  std::uint16_t revision, reservedWord;
  std::uint32_t subfieldLength, timesRead, msgidCrc, replyCrc, replyTo, reply1st, replyNext;
  std::uint32_t dateWritten, dateReceived, dateProcessed, messageNumber, attribute, attribute2;
  std::uint32_t textOffset, textLength, passwordCrc, cost;
};
static_assert(sizeof(JamMessageHeader) == 76);

struct JamIndexEntry {
  std::uint32_t userCrc, headerOffset;
};
static_assert(sizeof(JamIndexEntry) == 8);

inline constexpr std::uint32_t kJamDeleted = 0x80000000U;
// The most of a message's subfields or text read; more is passed over.
inline constexpr std::uint32_t kJamSubfieldsMax = 16 * 1024;
inline constexpr std::uint32_t kJamTextMax = 64 * 1024;

// Positioned reads of one of the three files, so that a reader takes only
// the bytes of the messages it reads.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // The whole of `size` bytes at `offset`, or false.
  virtual bool Read(std::uint64_t offset, void* out, std::size_t size) const = 0;
};

// The messages numbered above `after`, in number order, from the three files.
AreaScan ReadJam(const ByteSource& jhr, const ByteSource& jdt, const ByteSource& jdx,
                 std::uint32_t after, const AreaVisitor& visit);
// The same for the base at `base` ("/path/KIVORDATA", without an ending).
AreaScan ReadJamBase(const std::string& base, std::uint32_t after, const AreaVisitor& visit);

}  // namespace interbbs
