// A *.MSG area: one stored message per file "<number>.MSG" in a directory,
// each a 190-byte header (from, to, subject, date, the addresses and the
// attribute) and a NUL-ended text. Files whose names are not a number and
// ".msg" (either case) are none of the area's and are left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "interbbs/area.h"

namespace interbbs {

// The stored message header, as on disk.
struct StoredMessageHeader {
  char fromUserName[36];
  char toUserName[36];
  char subject[72];
  char dateTime[20];
  std::uint16_t timesRead, destNode, origNode, cost, origNet, destNet;
  std::uint16_t destZone, origZone, destPoint, origPoint;
  std::uint16_t replyTo, attribute, nextReply;
};
static_assert(sizeof(StoredMessageHeader) == 190);

// The largest *.MSG file read; a bigger one is passed over.
inline constexpr std::size_t kStoredMessageMax = 190 + 64 * 1024;

// One file's bytes as a message; nullopt with `why`.
std::optional<AreaMessage> ParseStoredMessage(std::string_view bytes, std::string& why);

// The messages numbered above `after`, in number order. When the highest
// number in the directory is below `after` (the area was packed and
// renumbered), every message is read again: the MSGIDs tell the ones seen.
AreaScan ReadMsgArea(const std::string& dir, std::uint32_t after, const AreaVisitor& visit);

}  // namespace interbbs
