/*
 * Carries votes and topics between a board's network state and its echomail. On the way out a body
 * is signed, wrapped as echomail text and put in a packet file. On the way in JudgeMessage only
 * reads the state and decides whether a message holds, and ApplyJudged then changes the state.
 * Both ways rest on the id inside the body, which stays the same when a message is sent again
 * under another MSGID.
 */
#include "interbbs/exchange.h"

#include <fcntl.h>

#include <cerrno>

#include "interbbs/echomail.h"
#include "platform/files.h"
#include "text/text.h"

namespace interbbs {

namespace {

// The subject a sysop sees in a message list.
std::string SubjectOf(const Body& body) {
  switch (body.kind) {
    case Kind::kTopic:
      return "kivor topic";
    case Kind::kChoiceAdded:
      return "kivor choice";
    case Kind::kBallot:
      return "kivor ballot";
    case Kind::kBallotWithdrawn:
      return "kivor ballot withdrawn";
    case Kind::kRulesChanged:
      return "kivor rules";
    case Kind::kTopicWithdrawn:
      return "kivor topic withdrawn";
  }
  return "kivor";
}

}  // namespace

PacketMessage ComposeMessage(const NetIdentity& net, const SecretKey& key, const MessageId& id,
                             Body body, std::int64_t nowUnix) {
  // Set before the body is encoded, so that the signed text carries the same id as the MSGID line.
  body.id = id;
  EchomailText e;
  e.area = net.area;
  e.msgid = id;
  e.body = SignBody(EncodeBody(body), net.self, key);
  e.originName = text::CleanText(net.boardName);
  e.origin = net.self;
  PacketMessage m;
  m.from = {net.self.zone, net.self.net, net.self.node, 0};
  // Sender and receiver are both this board, as in the packet from PacketFor.
  m.to = m.from;
  m.dateTime = FtsDateTime(PacketTimeOf(nowUnix));
  m.toName = net.to;
  m.fromName = "kivor";
  m.subject = SubjectOf(body);
  m.text = BuildEchomailText(e);
  return m;
}

std::optional<PacketMessage> Resend(const PacketMessage& message, const MessageId& newMsgid) {
  const std::string kludge = "\x01MSGID: ";
  std::size_t at = message.text.find(kludge);
  if (at == std::string::npos) return std::nullopt;
  std::size_t end = message.text.find('\r', at);
  if (end == std::string::npos) return std::nullopt;
  PacketMessage copy = message;
  // Only the value up to the CR changes. The body lines stay byte for byte, so the id in them is
  // still the first one, and JudgeMessage finds the copy a duplicate by it.
  copy.text.replace(at + kludge.size(), end - at - kludge.size(), MessageIdText(newMsgid));
  return copy;
}

Packet PacketFor(const NetIdentity& net, std::vector<PacketMessage> messages,
                 std::int64_t nowUnix) {
  Packet p;
  p.from = net.self;
  p.to = net.self;
  p.time = PacketTimeOf(nowUnix);
  p.messages = std::move(messages);
  return p;
}

bool WritePacketFile(const std::string& dir, std::uint32_t serial, const Packet& packet,
                     std::string& why) {
  const std::string path = dir + "/" + PacketFileName(serial);
  if (!platform::PutFileInPlace(path, WritePacket(packet), false)) {
    why = path + ": " + platform::FileErrorText(errno);
    return false;
  }
  return true;
}

Judged JudgeMessage(const NetworkState* state, const NetIdentity& net, const AreaMessage& message) {
  Judged j;
  TossResult& r = j.result;
  // Returns with the default outcome, kNotOurs. From the next line on the outcome is kRefused, so
  // each failed check below has only to set `why`.
  if (text::UpperCase(message.to) != text::UpperCase(net.to)) return j;
  r.outcome = TossOutcome::kRefused;
  r.msgid = text::CutText(text::CleanText(message.msgid.value_or("")), 40);
  std::optional<MessageId> id = message.msgid ? ParseMessageId(*message.msgid) : std::nullopt;
  if (!id) {
    r.why = "no MSGID of an address and a serial";
    return j;
  }
  if (id->board == net.self) {
    r.outcome = TossOutcome::kOwn;
    return j;
  }
  // Catches a message whose MSGID is also its body's id before the signature is checked. A resent
  // copy passes here and is caught by the second lookup, after its body is parsed.
  if (state != nullptr && state->Seen(*id)) {
    r.outcome = TossOutcome::kDuplicate;
    return j;
  }
  ParsedText text = ParseMessageText(message.text);
  Verified v = VerifyBody(text.body, id->board, net.members);
  if (!v.ok) {
    r.why = v.why;
    return j;
  }
  BodyParse parsed = ParseBody(v.lines);
  if (!parsed.body) {
    r.why = parsed.error;
    return j;
  }
  // Only the boards are compared: after Resend the serial of the MSGID differs from that of the
  // body's id.
  if (parsed.body->id.board != id->board) {
    r.why = "its id names another board than its MSGID";
    return j;
  }
  if (state != nullptr && state->Seen(parsed.body->id)) {
    r.outcome = TossOutcome::kDuplicate;
    return j;
  }
  j.body = std::move(*parsed.body);
  r.outcome = TossOutcome::kApplied;
  return j;
}

TossResult ApplyJudged(NetworkState& state, const NetIdentity& net, Judged judged) {
  TossResult r = std::move(judged.result);
  if (r.outcome != TossOutcome::kApplied) return r;
  // The state is keyed by the body's id, not the MSGID. Apply looks for duplicates again, which is
  // needed when the message was judged without a state, or when two copies were judged before
  // either was applied.
  ApplyResult applied = state.Apply(judged.body.id, judged.body, net.self);
  switch (applied.outcome) {
    case Outcome::kApplied:
      break;
    case Outcome::kDuplicate:
      r.outcome = TossOutcome::kDuplicate;
      return r;
    case Outcome::kRefused:
      r.outcome = TossOutcome::kRefused;
      r.why = applied.why;
      return r;
  }
  r.proposal = applied.proposal;
  // A new topic is named by its own message's id; the other kinds name the topic they act on.
  r.topic = judged.body.kind == Kind::kTopic ? judged.body.id : judged.body.topic;
  return r;
}

TossResult TossMessage(NetworkState& state, const NetIdentity& net, const AreaMessage& message) {
  return ApplyJudged(state, net, JudgeMessage(&state, net, message));
}

std::string TossLogLine(const TossResult& r) {
  switch (r.outcome) {
    case TossOutcome::kApplied:
      return "applied " + r.msgid;
    case TossOutcome::kNotOurs:
      return "not addressed to kivor";
    case TossOutcome::kOwn:
      return "own message " + r.msgid;
    case TossOutcome::kDuplicate:
      return "duplicate " + r.msgid;
    case TossOutcome::kRefused:
      // The MSGID is empty when the message had none, and the log line then says so.
      return "refused " + (r.msgid.empty() ? std::string("(no MSGID)") : r.msgid) + ": " + r.why;
  }
  return {};
}

}  // namespace interbbs
