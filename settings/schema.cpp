/*
 * Holds the tables of the sections and keys the settings file may have, the checks of their
 * values, and the writer of the commented default file. The reader and the writer work from the
 * same tables, so a new row makes a key known, gives it a default and documents it. The tables
 * have static storage, so spans and pointers into them stay valid for the whole run. Their names
 * must be in small letters, because the parser lowers what it reads and the lookups compare
 * exactly.
 */
#include "settings/schema.h"

#include <array>
#include <cstdint>

#include "text/text.h"

namespace settings {

namespace {

std::string Quoted(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

// The array's size must match its rows: missing rows would become entries with an empty name and
// no check, which DefaultIniText would write out. Defaults are not checked when settings are
// built, but a default file that is read back is, so each default must pass its own check.
constexpr std::array<KeyDecl, 3> kTerminalKeys = {{
    {"charset", "cp437", CheckCharset,
     "cp437: bytes as the door has always sent them; utf8: code page 437 sent as UTF-8 "
     "and typed UTF-8 read back; auto: the door asks the caller's terminal at the start"},
    {"paging", "off", CheckOnOff,
     "on: a topic or choice list longer than the caller's screen stops at each screenful "
     "with the \"more\" text"},
    {"chat_restore", "on", CheckOnOff,
     "on: the caller's screen is drawn again when the sysop's chat ends; off: it is left "
     "as the chat left it"},
}};

// The closed_marker text begins with a blank that belongs to it, so the default file writes it in
// quotes; double blanks inside a text need none.
constexpr std::array<KeyDecl, 19> kTextKeys = {{
    {"more", "|03-- |11more|03 -- (|11Enter|03 goes on, |11Q|03 stops)|07", CheckCallerText,
     "the pause of a long list (with paging = on)"},
    {"busy", "|14The booth is busy: please wait, or press a key to give up (vote not stored).",
     CheckCallerText, "told while another node holds the booth for a moment"},
    {"topic_not_votable", "|12Only topics 1 to 256 can take votes; that topic cannot be voted on.",
     CheckCallerText, "a topic past the 256th was chosen"},
    {"topic_filled_up",
     "|12That topic has filled up with 20 choices meanwhile; your vote was not stored.",
     CheckCallerText, "another node added the 20th choice while the caller typed theirs"},
    {"vote_not_stored", "|12That topic has changed meanwhile; your vote was not stored.",
     CheckCallerText, "the topic changed under the caller's vote"},
    {"vote_write_failed", "|12Your vote could not be stored.  Please try again later.",
     CheckCallerText, "the data files could not be written (the log says why)"},
    {"count_full", "|12That choice cannot count more votes; your vote was not stored.",
     CheckCallerText, "a choice's counter is at its largest"},
    {"topic_list_full", "|12The topic list is full (256 topics); no new topic can be added.",
     CheckCallerText, "a new topic was asked for with 256 topics on file"},
    {"topic_write_failed", "|12Your topic could not be stored.  Please try again later.",
     CheckCallerText, "the topic file could not be written (the log says why)"},
    {"maintenance", "|12The voting booth is closed for maintenance.  Please try again later.",
     CheckCallerText, "the data files are being repaired or cannot be opened (the log says why)"},
    {"closed_marker", " |12(closed)", CheckCallerText,
     "after a closed topic's title in the topic lists"},
    {"topic_closed", "|12That topic is closed; it takes no more votes.", CheckCallerText,
     "a closed topic's number typed at \"vote on one topic\""},
    {"closed_meanwhile", "|12That topic has closed meanwhile; your vote was not stored.",
     CheckCallerText, "the topic closed while the caller was choosing"},
    {"no_own_choices", "|12This topic takes no choices of your own; please pick one of the list.",
     CheckCallerText, "an own choice asked for on a topic that takes none"},
    {"choices_changed", "|12The choices of this topic have just been changed; please choose again.",
     CheckCallerText, "the sysop changed a choice while the caller chose; the new list follows"},
    {"results_after_closing", "|11The results of this topic are shown once it closes.",
     CheckCallerText, "in place of the counts of a topic whose results wait for its close"},
    {"results_after_voting", "|11The results of this topic are shown once you have voted on it.",
     CheckCallerText, "in place of the counts of a topic whose results wait for the caller's vote"},
    {"vote_level", "|12Your security level does not let you vote here.", CheckCallerText,
     "a caller below [ballots] vote_level"},
    {"add_topic_level", "|12Your security level does not let you add topics here.", CheckCallerText,
     "a caller below [ballots] add_topic_level"},
}};

constexpr std::array<KeyDecl, 4> kBallotKeys = {{
    {"add_topic_level", "0", CheckSecurityLevel,
     "the lowest security level (from the drop file) that may add topics"},
    {"vote_level", "0", CheckSecurityLevel, "the lowest security level that may vote"},
    {"new_topic_results", "always", CheckResultsShown,
     "who sees the results of a topic a caller adds: always, voted (those who have voted on "
     "it) or closed (everyone, once it closes)"},
    {"new_topic_own_choices", "yes", CheckYesNo,
     "yes: callers may add their own choice to a topic a caller adds; no: they may not"},
}};

// A FidoNet-technology address, zone:net/node with an optional .point: the
// same form the network layer reads (numbers of 16 bits, the zone from 1).
std::optional<std::string> CheckNodeAddress(std::string_view value) {
  // `part` counts the separators passed (0 zone, 1 net, 2 node, 3 point), and seps[part] is the
  // one that may follow. 2:250/1 ends at part 2 and 2:250/1.5 at part 3, so both are good; 2:250
  // ends at part 1 and is refused.
  const std::string_view seps = ":/.";
  std::size_t part = 0, digits = 0;
  unsigned long number = 0;
  // Runs one step past the last character, so that the '\0' puts the last number through the same
  // test as a separator does. Each break leads to the error below.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    const char c = i < value.size() ? value[i] : '\0';
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<unsigned long>(c - '0');
      // Tested after each digit, so the number stops at 655359 at the latest and cannot overflow.
      if (++digits > 5 || number > 65535) break;
      continue;
    }
    // Refuses an empty part, as in 2:/1, and zone 0; net, node and point may be 0.
    if (digits == 0 || (part == 0 && number == 0)) break;
    if (c == '\0') {
      if (part >= 2) return std::nullopt;
      break;
    }
    if (part >= seps.size() || c != seps[part]) break;
    ++part;
    digits = 0;
    number = 0;
  }
  // The value is left out: a data key's message shows the key itself.
  return std::string("not an address zone:net/node, such as 2:250/1");
}

// Adds the empty value, the default of `address`, to what CheckNodeAddress takes. Keys in
// [net.members] go to that stricter check directly.
std::optional<std::string> CheckNetAddress(std::string_view value) {
  if (value.empty()) return std::nullopt;  // the board is on no network
  return CheckNodeAddress(value);
}

// A message area's tag or a name the messages are addressed to: printable,
// no blanks.
std::optional<std::string> CheckAreaTag(std::string_view value) {
  if (value.size() > 60) return Quoted(value) + " (60 characters at most)";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Lets exactly 33 to 126 through: the blank is 32 and DEL is 127. An empty tag passes, as the
    // default needs.
    if (b <= 32 || b >= 127) return Quoted(value) + " (printable characters without blanks)";
  }
  return std::nullopt;
}

std::optional<std::string> CheckNetName(std::string_view value) {
  // Unlike an area tag, a name may hold blanks but may not be empty.
  if (value.empty() || value.size() > 35) return Quoted(value) + " (1 to 35 characters)";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) return Quoted(value) + " (printable characters)";
  }
  return std::nullopt;
}

std::optional<std::string> CheckAreaType(std::string_view value) {
  // The parser leaves the letter case of values alone, so MSG is refused.
  if (value == "msg" || value == "jam") return std::nullopt;
  return Quoted(value) + " (msg or jam)";
}

// A path or file name: no control bytes.
std::optional<std::string> CheckPath(std::string_view value) {
  // The reasons leave the path out, so a very long one does not fill the message. An empty path
  // passes, which the defaults of area_path and outbound_packets need.
  if (value.size() > 1024) return std::string("of more than 1024 characters");
  for (char c : value)
    if (static_cast<unsigned char>(c) < 32) return std::string("with a control character in it");
  return std::nullopt;
}

std::optional<std::string> CheckBoardName(std::string_view value) {
  if (value.size() > 50) return Quoted(value) + " (50 characters at most)";
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 128 up pass. Brackets do not, because a FidoNet Origin line ends with the node's
    // address in brackets.
    if (b < 32 || b == 127 || c == '(' || c == ')')
      return Quoted(value) + " (no control characters or brackets)";
  }
  return std::nullopt;
}

// An Ed25519 public key in standard base64: 43 characters and "=".
std::optional<std::string> CheckMemberKey(std::string_view value) {
  // The key's 32 bytes are 256 bits. The first 42 characters hold 252 of them and the 43rd the
  // last 4, so the two low bits of its index must be 0, which is the % 4 test: A (0) and E (4) may
  // stand there, B (1) may not.
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The length is settled first: with any other size `good` is false, and neither the loop nor the
  // test of value[42] reads the value.
  bool good = value.size() == 44 && value.back() == '=';
  for (std::size_t i = 0; good && i < 43; ++i)
    good = alphabet.find(value[i]) != std::string_view::npos;
  // The last character before the padding carries 2 bits of the key, so its
  // low 4 bits of the alphabet index are 0.
  if (good) good = alphabet.find(value[42]) % 4 == 0;
  if (good) return std::nullopt;
  return Quoted(value) + " (a public key as kivored /NETKEY prints it: 44 base64 characters)";
}

// These checks are local, so they must be defined above the table. CheckNetName refuses an empty
// value, so `to` cannot have an empty default as `address` has.
constexpr std::array<KeyDecl, 8> kNetKeys = {{
    {"address", "", CheckNetAddress,
     "this board's address in the network, zone:net/node; empty: the board shares no topics"},
    {"area", "", CheckAreaTag, "the tag of the data area the member boards share"},
    {"to", "KIVOR", CheckNetName, "the name kivor's messages are addressed to"},
    {"area_type", "msg", CheckAreaType,
     "how the tosser keeps the data area: msg (a *.MSG directory) or jam (a JAM base)"},
    {"area_path", "", CheckPath, "the *.MSG directory, or the JAM base without its ending"},
    {"outbound_packets", "", CheckPath,
     "the directory kivored /NETSCAN leaves its packets in for the tosser (kivor's own)"},
    {"key_file", "KIVORNET.KEY", CheckPath,
     "the board's secret key (kivored /NETKEY makes it; beside the data files unless a path)"},
    {"board_name", "kivor", CheckBoardName, "the board's name on the Origin line"},
}};

// With null checks a section takes only its listed keys. net.members is the reverse: it lists
// none, so each of its lines has its key checked as an address and its value as a public key.
constexpr std::array<SectionDecl, 5> kSections = {{
    {"terminal", kTerminalKeys, nullptr, nullptr, "How the door talks to the caller's terminal."},
    {"ballots", kBallotKeys, nullptr, nullptr,
     "Who may vote and add topics, and the rules a topic a caller adds starts with (the "
     "sysop sets each topic's own rules with kivored)."},
    {"texts", kTextKeys, nullptr, nullptr,
     "Caller texts that are not in strings.txt, with pipe codes (|01 to |15 colours, |16 to "
     "|23 backgrounds). Write a text in double quotes to keep blanks at its ends."},
    {"net", kNetKeys, nullptr, nullptr,
     "Shared polls with other boards over a FidoNet-technology network (docs/interbbs.md)."},
    {"net.members",
     {},
     CheckNodeAddress,
     CheckMemberKey,
     "One line per member board, this one included, as its kivored /NETKEY printed it: "
     "<address> = <public key>."},
}};

}  // namespace

std::span<const SectionDecl> Schema() {
  return kSections;
}

// Searches the table it is given, so that ReadSettingsText can work with another schema than the
// built-in one. The result points into that table.
const SectionDecl* FindSection(std::span<const SectionDecl> schema, std::string_view name) {
  for (const SectionDecl& s : schema)
    if (s.name == name) return &s;
  return nullptr;
}

const KeyDecl* FindKey(const SectionDecl& section, std::string_view key) {
  for (const KeyDecl& k : section.keys)
    if (k.name == key) return &k;
  return nullptr;
}

// Exact words only: "ON" and an empty value are refused. Settings::paging and chatRestore rely on
// this, since they compare with "on" and take anything else as off.
std::optional<std::string> CheckOnOff(std::string_view value) {
  if (value == "on" || value == "off") return std::nullopt;
  return Quoted(value) + " (on or off)";
}

// A word added here also needs a case in Settings::charset, which takes one it does not know as
// cp437.
std::optional<std::string> CheckCharset(std::string_view value) {
  if (value == "cp437" || value == "utf8" || value == "auto") return std::nullopt;
  return Quoted(value) + " (cp437, utf8 or auto)";
}

std::optional<std::string> CheckYesNo(std::string_view value) {
  if (value == "yes" || value == "no") return std::nullopt;
  return Quoted(value) + " (yes or no)";
}

std::optional<std::string> CheckSecurityLevel(std::string_view value) {
  // A drop file's security level is a 16-bit number.
  const std::optional<std::int32_t> n = text::ParseNumber(value);
  if (n && *n >= 0 && *n <= 32767) return std::nullopt;
  return Quoted(value) + " (a security level, 0 to 32767)";
}

std::optional<std::string> CheckResultsShown(std::string_view value) {
  if (value == "always" || value == "voted" || value == "closed") return std::nullopt;
  return Quoted(value) + " (always, voted or closed)";
}

std::optional<std::string> CheckCallerText(std::string_view value) {
  // Counts bytes, pipe codes included: "|12Hi" is 5.
  if (value.size() > 255) return "of " + std::to_string(value.size()) + " characters (255 at most)";
  for (char c : value) {
    // As unsigned char, bytes 128 to 255 pass, which code page 437 needs; as a signed char they
    // would be negative and be refused as control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return std::string("with a control character in it");
  }
  return std::nullopt;
}

std::string DefaultIniText() {
  std::string out;
  auto line = [&out](std::string_view text) { out.append(text).append("\r\n"); };
  line("; KIVOR.INI: the voting booth's settings beyond KIVOR.CFG.");
  line("; Every key is shown at its default; a missing file, section or key means the");
  line("; default. Keys and section names may be written in any letter case; a line");
  line("; that is not understood stops the door with a message naming it.");
  for (const SectionDecl& section : kSections) {
    line("");
    line("; " + std::string(section.help));
    line("[" + std::string(section.name) + "]");
    for (const KeyDecl& key : section.keys) {
      // A help text must hold no line break: `; ` is written once, so a second line would be read
      // as a setting.
      line("; " + std::string(key.help));
      // A value that starts with a quote is wrapped too, because the parser would take that quote
      // as the opening one. Quotes inside need no escape: `"x"` is written as `""x""` and read
      // back as `"x"`, since only the line's last quote closes the text.
      std::string value(key.defaultValue);
      // Blanks at either end would be lost without the quotes.
      if (!value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '"'))
        value = "\"" + value + "\"";
      line(std::string(key.name) + " = " + value);
    }
  }
  return out;
}

}  // namespace settings
