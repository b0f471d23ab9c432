// What the network tests share: member boards with their keys, their
// messages as a tosser files them, and *.MSG and JAM areas written the way
// tossers write them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interbbs/address.h"
#include "interbbs/area.h"
#include "interbbs/body.h"
#include "interbbs/echomail.h"
#include "interbbs/exchange.h"
#include "interbbs/jam_area.h"
#include "interbbs/msg_area.h"
#include "interbbs/signing.h"

namespace nettest {

using namespace interbbs;

// Builds what the network tests feed in, from keys up to files on disk. MakeBoards creates the
// boards and their shared member list; Message takes a Body, spends one of the sender's serials,
// has ComposeMessage sign it, and passes the result through Filed to give an AreaMessage. From
// there StoredMessage or JamWriter turns that AreaMessage into file bytes, and WriteBytes puts
// them on disk. Addr dereferences the parse result directly, so it takes only text that is a
// well-formed address.
inline Address Addr(const char* text) {
  return *ParseAddress(text);
}

// A member board: its identity, its key, its next serial.
struct Board {
  NetIdentity net;
  // Held by pointer, so a Board can be moved but not copied, and the key keeps its place in memory
  // when the vector moves.
  std::unique_ptr<SecretKey> key = std::make_unique<SecretKey>();
  std::uint32_t serial = 0x100;

  // Each call uses up a serial: the first gives 0x100, the next 0x101.
  MessageId NextId() { return {net.self, serial++}; }
};

// Boards 2:250/1 .. 2:250/n, each knowing every member's key.
inline std::vector<Board> MakeBoards(int n, const std::string& area = "KIVOR_DATA") {
  std::vector<Board> boards(static_cast<std::size_t>(n));
  Members members;
  for (int i = 0; i < n; ++i) {
    Board& b = boards[static_cast<std::size_t>(i)];
    b.net.self = {2, 250, static_cast<std::uint16_t>(i + 1), 0};
    b.net.area = area;
    b.net.boardName = "Board " + std::to_string(i + 1);
    GenerateKey(*b.key);
    members[b.net.self] = b.key->Public();
  }
  // Waits for the first loop to finish: filled in there, board 1 would know only itself.
  for (Board& b : boards) b.net.members = members;
  return boards;
}

// The message as a *.MSG tosser files it: the AREA line taken off, the
// MSGID left among the kludges, SEEN-BY and PATH after the Origin.
inline AreaMessage Filed(const PacketMessage& m, std::uint32_t number = 1) {
  AreaMessage a;
  a.number = number;
  a.from = m.fromName;
  a.to = m.toName;
  a.subject = m.subject;
  // Drops the first line with its CR; with no CR in the text, npos + 1 wraps to 0 and the whole
  // text stays. SEEN-BY is appended directly, so the text must already end in a CR.
  a.text = m.text.substr(m.text.find('\r') + 1) + "SEEN-BY: 250/1 2 3\r\x01PATH: 250/1\r";
  a.msgid = ParseMessageText(a.text).msgid;
  return a;
}

// Two calls with an equal body still give two different messages, because each takes a new serial.
inline AreaMessage Message(Board& from, const Body& body, std::int64_t now = 1800000000) {
  return Filed(ComposeMessage(from.net, *from.key, from.NextId(), body, now));
}

// Choice ids count up from firstSerial: two choices from 0x11 get 0x11 and 0x12. A caller drawing
// ids from a Board must step its serial past them.
inline Body Topic(std::vector<std::string> choices, const Address& origin,
                  std::uint32_t firstSerial, std::string title = "Best editor") {
  Body b;
  b.kind = Kind::kTopic;
  b.time = 1800000000;
  b.title = title;
  b.author = "Ann Sysop";
  for (std::size_t i = 0; i < choices.size(); ++i)
    b.choices.push_back({{origin, firstSerial + static_cast<std::uint32_t>(i)}, choices[i]});
  return b;
}

inline Body Ballot(const MessageId& topic, const std::string& voter, const Address& at,
                   const MessageId& choice, std::int64_t time) {
  Body b;
  b.kind = Kind::kBallot;
  b.topic = topic;
  b.voter = voter;
  b.voterBoard = at;
  b.choiceId = choice;
  b.time = time;
  return b;
}

// Binary mode keeps CR and NUL bytes as they are; truncating keeps a shorter rewrite from leaving
// an old tail.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A stored message file's bytes.
inline std::string StoredMessage(const AreaMessage& m) {
  StoredMessageHeader h{};
  auto put = [](char* field, std::size_t size, const std::string& text) {
    // Copies at most size - 1 bytes into a zeroed field, so a longer name is cut and its last byte
    // stays NUL.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
  };
  put(h.fromUserName, sizeof h.fromUserName, m.from);
  put(h.toUserName, sizeof h.toUserName, m.to);
  put(h.subject, sizeof h.subject, m.subject);
  put(h.dateTime, sizeof h.dateTime, "03 Jan 27  00:30:00");
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  return out + m.text + std::string(1, '\0');
}

// A JAM base as a tosser keeps it: the MSGID and the other kludges as
// subfields, the text without them.
struct JamWriter {
  // The three files grow in memory and reach the disk only in Save, so one writer can be saved at
  // any stage.
  std::string jhr, jdt, jdx;
  std::uint32_t base = 1;

  explicit JamWriter(std::uint32_t baseNumber = 1) : base(baseNumber) {
    JamBaseHeader h{};
    std::memcpy(h.signature, "JAM\0", 4);
    h.baseMessageNumber = baseNumber;
    jhr.assign(reinterpret_cast<const char*>(&h), sizeof h);
  }
  static void Sub(std::string& s, std::uint16_t id, const std::string& data) {
    // The id goes in low byte first: 2000 is 0x07D0, stored as D0 07. Five bytes of data make a
    // subfield of 13.
    std::uint8_t head[8] = {
        static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0, 0, 0, 0, 0, 0};
    std::uint32_t len = static_cast<std::uint32_t>(data.size());
    std::memcpy(head + 4, &len, 4);
    s.append(reinterpret_cast<const char*>(head), 8);
    s += data;
  }
  void Add(const AreaMessage& m, bool deleted = false) {
    std::string subs;
    Sub(subs, 2, m.from);
    Sub(subs, 3, m.to);
    Sub(subs, 6, m.subject);
    std::string text;
    for (std::size_t pos = 0; pos < m.text.size();) {
      std::size_t end = m.text.find('\r', pos);
      // A last line without a CR runs to the end of the text; end + 1 then ends the loop.
      if (end == std::string::npos) end = m.text.size();
      std::string line = m.text.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line[0] == '\x01') {
        if (line.starts_with("\x01MSGID: ")) {
          // Skips the 8 characters of the control byte, "MSGID:" and the space.
          Sub(subs, 4, line.substr(8));
        } else {
          Sub(subs, 2000, line.substr(1));
        }
      } else if (line.starts_with("SEEN-BY: ")) {
        Sub(subs, 2001, line.substr(9));
      } else {
        text += line + "\r";
      }
    }
    JamMessageHeader h{};
    std::memcpy(h.signature, "JAM\0", 4);
    h.revision = 1;
    h.subfieldLength = static_cast<std::uint32_t>(subs.size());
    // An index entry is 8 bytes, so jdx.size() / 8 counts the messages already added: with base 1
    // and 16 bytes there, this one is number 3. A deleted message takes a number too.
    h.messageNumber = base + static_cast<std::uint32_t>(jdx.size() / 8);
    h.attribute = deleted ? kJamDeleted : 0;
    h.textOffset = static_cast<std::uint32_t>(jdt.size());
    h.textLength = static_cast<std::uint32_t>(text.size());
    // The offset must be read before the header is appended, or it would point past this message.
    JamIndexEntry e{0, static_cast<std::uint32_t>(jhr.size())};
    jhr.append(reinterpret_cast<const char*>(&h), sizeof h);
    jhr += subs;
    jdt += text;
    jdx.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  void Save(const std::string& basePath) const {
    WriteBytes(basePath + ".jhr", jhr);
    WriteBytes(basePath + ".jdt", jdt);
    WriteBytes(basePath + ".jdx", jdx);
  }
};

}  // namespace nettest
