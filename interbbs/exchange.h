// From the network state to the area and back: the messages a board writes
// (signed bodies in echomail, gathered in a packet for its tosser) and the
// judgement of each message read from its data area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interbbs/address.h"
#include "interbbs/area.h"
#include "interbbs/body.h"
#include "interbbs/network_state.h"
#include "interbbs/packet.h"
#include "interbbs/signing.h"

namespace interbbs {

// What a board is on the network (from KIVOR.INI's [net] and [net.members]).
struct NetIdentity {
  Address self;
  std::string area;          // the data area's tag
  std::string to = "KIVOR";  // the name the messages are addressed to
  std::string boardName;     // for the Origin line
  Members members;           // this board's own key among them
};

// One message of this board: the body, with `id` as its id and its MSGID,
// signed, as echomail.
PacketMessage ComposeMessage(const NetIdentity& net, const SecretKey& key, const MessageId& id,
                             Body body, std::int64_t nowUnix);
// The same message sent again under a new MSGID (a serial of this board's):
// the tossers' dupe checks let it through, and the boards that have it know
// it by its id. nullopt when `message` has no MSGID line.
std::optional<PacketMessage> Resend(const PacketMessage& message, const MessageId& newMsgid);

// The packet (to and from this board) that carries `messages`.
Packet PacketFor(const NetIdentity& net, std::vector<PacketMessage> messages, std::int64_t nowUnix);

// Writes the packet as "<8 hex digits>.pkt" in `dir` (never over a file of
// that name); false with `why`.
bool WritePacketFile(const std::string& dir, std::uint32_t serial, const Packet& packet,
                     std::string& why);

enum class TossOutcome { kApplied, kNotOurs, kOwn, kDuplicate, kRefused };
struct TossResult {
  TossOutcome outcome = TossOutcome::kNotOurs;
  std::string msgid;                   // the MSGID as the message gives it (cleaned), for the log
  std::string why;                     // when refused
  std::optional<ChoiceText> proposal;  // at the origin: a choice to place
  std::optional<MessageId> topic;      // the topic it changed
};

// A message judged on its own: what it says when it holds.
struct Judged {
  TossResult result;  // kApplied here means "holds; apply it"
  Body body;
};
// Addressed to `net.to` (any case), a MSGID, not this board's own, not seen
// in `state`, signed by the member the MSGID names, a body of ours whose id
// is that member's. It only reads `state` (and with none it leaves the
// duplicates to ApplyJudged), so several messages may be judged at once.
Judged JudgeMessage(const NetworkState* state, const NetIdentity& net, const AreaMessage& message);
// Applies a message that held (within its board's authority, not a duplicate).
TossResult ApplyJudged(NetworkState& state, const NetIdentity& net, Judged judged);

// The two in one.
TossResult TossMessage(NetworkState& state, const NetIdentity& net, const AreaMessage& message);

// The log line of a result ("refused 2:250/3 0000002a: a bad signature").
std::string TossLogLine(const TossResult& result);

}  // namespace interbbs
