/*
 * Reads a directory of *.MSG files as a message area. ReadMsgArea lists the names that are message
 * numbers, sorts them, and reads each file above the given number whole; ParseStoredMessage then
 * splits its bytes into fields and text. A failure to list the directory ends the scan, while a
 * file that cannot be used is reported to the visitor and passed over.
 */
#include "interbbs/msg_area.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "interbbs/echomail.h"
#include "platform/files.h"

namespace interbbs {

namespace {

// A fixed field up to its NUL or its end.
std::string Field(const char* data, std::size_t size) {
  // A field filled to its last byte has no NUL, so the search must stop at `size`.
  const void* nul = std::memchr(data, '\0', size);
  return std::string(data,
                     nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size);
}

// "<digits>.msg" in either case, the number 1 to 2^32-1.
std::optional<std::uint32_t> MessageNumber(const std::string& name) {
  // From one digit and ".msg" (5) to ten digits and ".msg" (14). Ten digits fit in 64 bits, so the
  // sum below cannot overflow before its range is checked.
  if (name.size() < 5 || name.size() > 14) return std::nullopt;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext != ".msg") return std::nullopt;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  if (n == 0 || n > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<AreaMessage> ParseStoredMessage(std::string_view bytes, std::string& why) {
  StoredMessageHeader h{};
  if (bytes.size() < sizeof h) {
    why = "shorter than a message header";
    return std::nullopt;
  }
  if (bytes.size() > kStoredMessageMax) {
    why = "too long for a message of ours";
    return std::nullopt;
  }
  std::memcpy(&h, bytes.data(), sizeof h);
  AreaMessage m;
  m.from = Field(h.fromUserName, sizeof h.fromUserName);
  m.to = Field(h.toUserName, sizeof h.toUserName);
  m.subject = Field(h.subject, sizeof h.subject);
  m.text = Field(bytes.data() + sizeof h, bytes.size() - sizeof h);
  // In this format the MSGID is still a kludge line within the text, so it is found by parsing;
  // the text keeps it too.
  m.msgid = ParseMessageText(m.text).msgid;
  return m;
}

AreaScan ReadMsgArea(const std::string& dir, std::uint32_t after, const AreaVisitor& visit) {
  AreaScan scan;
  std::vector<std::pair<std::uint32_t, std::string>> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    scan.why = dir + ": " + ec.message();
    return scan;
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) {
      scan.why = dir + ": " + ec.message();
      return scan;
    }
    std::string name = it->path().filename().string();
    if (auto n = MessageNumber(name)) files.emplace_back(*n, name);
  }
  // A directory lists its files in no set order. Pairs sort by number, then name, so "07.msg"
  // comes before "7.msg"; both are number 7 and both are read.
  std::sort(files.begin(), files.end());
  std::uint32_t highest = files.empty() ? 0 : files.back().first;
  // With `after` 55 and a highest file of 40, all files are read again from the lowest.
  if (highest < after) {
    scan.renumbered = true;
    after = 0;
  }
  scan.last = after;
  std::string bytes;
  for (const auto& [number, name] : files) {
    if (number <= after) continue;
    // Set before the file is opened, so one that fails is not tried again by a scan that starts
    // from `last`.
    scan.last = number;
    platform::FileHandle file;
    // A name of the listing, opened as a regular file only (FileHandle::Open).
    if (!file.Open(dir + "/" + name, O_RDONLY)) {
      visit.problem(number, platform::FileErrorText(errno));
      continue;
    }
    off_t size = file.Size();
    // Checked before the buffer is sized, so a huge file is never loaded.
    if (size < 0 || static_cast<std::uint64_t>(size) > kStoredMessageMax) {
      visit.problem(number, "too long for a message of ours");
      continue;
    }
    bytes.assign(static_cast<std::size_t>(size), '\0');
    if (!file.ReadAt(bytes.data(), bytes.size(), 0)) {
      visit.problem(number, "cannot be read");
      continue;
    }
    std::string why;
    std::optional<AreaMessage> m = ParseStoredMessage(bytes, why);
    if (!m) {
      visit.problem(number, why);
      continue;
    }
    // The number comes from the file's name; ParseStoredMessage does not set it.
    m->number = number;
    visit.message(*m);
  }
  scan.ok = true;
  return scan;
}

}  // namespace interbbs
