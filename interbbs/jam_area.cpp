/*
 * Reads the messages of a JAM base above a given number and hands them to a visitor. ReadJamBase
 * opens the three files and wraps them as byte sources; ReadJam walks the index and has
 * ReadMessage check and read the header, subfields and text of each entry. A base that cannot be
 * used ends the scan with `why` and `ok` left unset. A single bad message is reported to the
 * visitor and the scan goes on.
 */
#include "interbbs/jam_area.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace interbbs {

namespace {

constexpr std::uint16_t kSenderName = 2;
constexpr std::uint16_t kReceiverName = 3;
constexpr std::uint16_t kMsgid = 4;
constexpr std::uint16_t kSubject = 6;
constexpr std::uint16_t kFtsKludge = 2000;
constexpr std::size_t kSubfieldHeader = 8;  // loId, hiId, datLen

// Borrows the handle, which must stay open and outlive the source; ReadJamBase keeps both on its
// stack.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::FileHandle& file) : file_(file) {}
  std::uint64_t Size() const override {
    off_t s = file_.Size();
    // A failed size counts as 0, so Within then turns down every range that is not empty.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
  }
  bool Read(std::uint64_t offset, void* out, std::size_t size) const override {
    return file_.ReadAt(out, size, static_cast<off_t>(offset));
  }

 private:
  platform::FileHandle& file_;
};

// Subtracts rather than adds, so a huge offset or size from the file cannot wrap round. For 76
// bytes at 100 in a file of 150, only 50 are left and the answer is false.
bool Within(const ByteSource& s, std::uint64_t offset, std::uint64_t size) {
  return offset <= s.Size() && size <= s.Size() - offset;
}

// Low byte first: 01 02 00 00 is 513. Read by bytes because a subfield may start at an odd place
// in the buffer.
std::uint32_t Word32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Reads one message (the header at `offset`); false with `why`.
bool ReadMessage(const ByteSource& jhr, const ByteSource& jdt, std::uint64_t offset, AreaMessage& m,
                 bool& deleted, std::string& why) {
  JamMessageHeader h{};
  if (!Within(jhr, offset, sizeof h) || !jhr.Read(offset, &h, sizeof h)) {
    why = "its header lies past the end of the header file";
    return false;
  }
  if (std::memcmp(h.signature, "JAM\0", 4) != 0 || h.revision != 1) {
    why = "its header is not a JAM message header";
    return false;
  }
  deleted = (h.attribute & kJamDeleted) != 0;
  // True with `m` still unfilled; the caller must look at `deleted` before it uses the message.
  if (deleted) return true;
  // The length comes from the file, so it is held to the limit and the file's size before a buffer
  // of that size is made.
  if (h.subfieldLength > kJamSubfieldsMax || !Within(jhr, offset + sizeof h, h.subfieldLength)) {
    why = "its subfields are too long";
    return false;
  }
  std::vector<std::uint8_t> sub(h.subfieldLength);
  if (!sub.empty() && !jhr.Read(offset + sizeof h, sub.data(), sub.size())) {
    why = "its subfields cannot be read";
    return false;
  }
  // Each subfield: two 16-bit ids, a 32-bit length, the data.
  std::size_t pos = 0;
  // The kludges are gathered here and put back in front of the text, so that ParseMessageText can
  // find them. The MSGID is not among them: it goes to `m.msgid` alone.
  std::string kludges;
  while (pos < sub.size()) {
    if (sub.size() - pos < kSubfieldHeader) {
      why = "a subfield breaks off";
      return false;
    }
    const std::uint16_t id = static_cast<std::uint16_t>(sub[pos] | sub[pos + 1] << 8);
    const std::uint32_t len = Word32(&sub[pos + 4]);
    pos += kSubfieldHeader;
    // Compared with what is left after the subfield's own header, so the copy below stays inside
    // the buffer.
    if (len > sub.size() - pos) {
      why = "a subfield is longer than the subfields";
      return false;
    }
    std::string data(reinterpret_cast<const char*>(sub.data() + pos), len);
    pos += len;
    switch (id) {
      case kSenderName:
        m.from = data;
        break;
      case kReceiverName:
        m.to = data;
        break;
      case kSubject:
        m.subject = data;
        break;
      case kMsgid:
        if (!m.msgid) m.msgid = data;
        break;
      case kFtsKludge:
        kludges += "\x01" + data + "\r";
        break;
      default:
        break;
    }
  }
  if (h.textLength > kJamTextMax || !Within(jdt, h.textOffset, h.textLength)) {
    why = "its text is too long or lies past the end of the text file";
    return false;
  }
  std::string text(h.textLength, '\0');
  if (!text.empty() && !jdt.Read(h.textOffset, text.data(), text.size())) {
    why = "its text cannot be read";
    return false;
  }
  // The text ends at its first NUL, even when the header gives a greater length.
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  m.text = kludges + text;
  return true;
}

}  // namespace

AreaScan ReadJam(const ByteSource& jhr, const ByteSource& jdt, const ByteSource& jdx,
                 std::uint32_t after, const AreaVisitor& visit) {
  AreaScan scan;
  JamBaseHeader base{};
  if (!Within(jhr, 0, sizeof base) || !jhr.Read(0, &base, sizeof base) ||
      std::memcmp(base.signature, "JAM\0", 4) != 0) {
    scan.why = "the header file is not a JAM base";
    return scan;
  }
  // An incomplete entry at the end is not counted: 20 bytes of index are 2 entries.
  const std::uint64_t count = jdx.Size() / sizeof(JamIndexEntry);
  const std::uint64_t first = base.baseMessageNumber;
  // Keeps every number below within 32 bits, so the cast in the loop loses nothing.
  if (first + count > 0xFFFFFFFFULL) {
    scan.why = "the base's message numbers run past 32 bits";
    return scan;
  }
  std::uint64_t highest = count == 0 ? 0 : first + count - 1;
  // The base now ends below the last number read, so its numbers no longer mean what they did and
  // the scan starts again from 0. An empty base does the same when `after` is above 0.
  if (highest < after) {
    scan.renumbered = true;
    after = 0;
  }
  scan.last = after;
  // The index of the first entry above `after`. With a first number of 10 and `after` 12, it is 3,
  // which is number 13.
  std::uint64_t start = after < first ? 0 : after - first + 1;
  for (std::uint64_t i = start; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(first + i);
    // Moved on before the entry is read, so a gap, a deleted message or a bad one is also passed,
    // and a scan resumed from `last` does not meet it again.
    scan.last = number;
    JamIndexEntry e{};
    if (!jdx.Read(i * sizeof e, &e, sizeof e)) {
      visit.problem(number, "its index entry cannot be read");
      continue;
    }
    if (e.headerOffset == 0xFFFFFFFFU) continue;  // no message under this number
    AreaMessage m;
    m.number = number;
    bool deleted = false;
    std::string why;
    if (!ReadMessage(jhr, jdt, e.headerOffset, m, deleted, why)) {
      visit.problem(number, why);
      continue;
    }
    if (!deleted) visit.message(m);
  }
  scan.ok = true;
  return scan;
}

AreaScan ReadJamBase(const std::string& base, std::uint32_t after, const AreaVisitor& visit) {
  platform::FileHandle jhr, jdt, jdx;
  for (auto [file, ext] :
       {std::pair{&jhr, ".jhr"}, std::pair{&jdt, ".jdt"}, std::pair{&jdx, ".jdx"}}) {
    if (!file->Open(base + ext, O_RDONLY)) {
      AreaScan scan;
      scan.why = base + ext + ": " + platform::FileErrorText(errno);
      return scan;
    }
  }
  FileSource hs(jhr), ts(jdt), xs(jdx);
  return ReadJam(hs, ts, xs, after, visit);
}

}  // namespace interbbs
