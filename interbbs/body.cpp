/*
 * Writes a network message as "key: value" lines and reads such lines back into a Body. EncodeBody
 * puts out the common lines and those the kind needs; ParseBody first gathers all lines in a
 * Fields, then checks format, kind, id and time before the kind's own fields. Line order is
 * therefore free when reading, except among choices. The first problem ends the parse with its
 * reason in `error`, and `body` is set only when everything has passed.
 */
#include "interbbs/body.h"

#include <array>
#include <ctime>
#include <map>

#include "text/text.h"

namespace interbbs {

namespace {

// In the order of Kind, which counts from 1: KindName takes one off to index this, ParseBody adds
// one to the index found. A new kind needs its name at the matching place.
constexpr std::array<std::string_view, 6> kKindNames = {
    "topic", "choice-added", "ballot", "ballot-withdrawn", "rules-changed", "topic-withdrawn"};
// Indexed directly by ResultsRule, which counts from 0, so both must keep the same order.
constexpr std::array<std::string_view, 3> kResultsNames = {"always", "voted", "closed"};
// Texts may hold no more bytes than a line reader is sure to keep.
constexpr std::size_t kLineMax = 200;

std::string_view KindName(Kind k) {
  return kKindNames[static_cast<std::size_t>(k) - 1];
}

std::string YesNo(bool b) {
  return b ? "yes" : "no";
}

// Counts bytes, not words or blanks; a text of exactly `max` bytes stays whole.
std::string Cut(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, s.size() < max ? s.size() : max));
}

// Writes all four rules even when they have their default values, because ReadRules refuses a
// message that lacks one.
void AddRules(std::vector<std::string>& lines, const Rules& r) {
  lines.push_back("closed: " + YesNo(r.closed));
  lines.push_back("closes: " + MinuteText(r.closesMinute));
  lines.push_back("results: " + std::string(kResultsNames[static_cast<std::size_t>(r.results)]));
  lines.push_back("own-choices: " + YesNo(r.ownChoices));
}

std::optional<std::int64_t> ParseTime(std::string_view s) {
  // Twelve digits stay far inside 64 bits, so the sum below needs no overflow check. A sign is no
  // digit, so a time is never negative.
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<bool> ParseYesNo(std::string_view s) {
  if (s == "yes") return true;
  if (s == "no") return false;
  return std::nullopt;
}

// The lines as keys and values; the keys that may come more than once
// ("choice") keep every value in order.
class Fields {
 public:
  bool Read(const std::vector<std::string>& lines, std::string& error) {
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      // The limit covers key and value together. The longest choice line EncodeBody writes is 111
      // bytes: 8 for the key, 32 for the id, a blank and 70 of text.
      if (line.size() > kLineMax) {
        error = "a line is too long";
        return false;
      }
      // Only the first ": " splits the line, so "title: Tea: hot" gives the value "Tea: hot". The
      // blank is required: "title:" alone is refused.
      std::size_t colon = line.find(": ");
      if (colon == std::string::npos || colon == 0) {
        error = "a line is not \"key: value\"";
        return false;
      }
      std::string key = line.substr(0, colon);
      std::string value = line.substr(colon + 2);
      // Choices bypass the map and its check for repeats, so ParseBody has to check their number
      // for each kind.
      if (key == "choice") {
        choices.push_back(value);
        continue;
      }
      // A repeated key fails the whole message, so no reader has to choose between two values.
      // Keys that nobody asks for are stored here too and do no harm to the parse.
      if (!values_.emplace(key, value).second) {
        error = "the key \"" + text::CleanText(key) + "\" is given twice";
        return false;
      }
    }
    return true;
  }
  // The pointer leads into the map and holds only as long as this Fields does; null means the key
  // was not given.
  const std::string* Get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> choices;

 private:
  std::map<std::string, std::string> values_;
};

// A text field: cleaned, not empty, at most `max` bytes.
bool Text(const Fields& f, const std::string& key, std::size_t max, std::string& out,
          std::string& error) {
  const std::string* v = f.Get(key);
  if (v == nullptr) {
    error = "no " + key;
    return false;
  }
  // Cleaned first, so that the checks below measure the text that is kept. A text too long is
  // refused here, whereas EncodeBody cuts it.
  out = text::CleanText(*v);
  if (out.empty() || out.size() > max) {
    error = "the " + key + " is empty or too long";
    return false;
  }
  return true;
}

bool Id(const Fields& f, const std::string& key, MessageId& out, std::string& error) {
  const std::string* v = f.Get(key);
  std::optional<MessageId> id = v ? ParseMessageId(*v) : std::nullopt;
  if (!id) {
    error = "no " + key + " or not an address and serial";
    return false;
  }
  out = *id;
  return true;
}

// "<address> <serial> <text>".
bool ChoiceLine(const std::string& line, ChoiceText& out, std::string& error) {
  std::size_t first = line.find(' ');
  // The second blank ends the id: in "2:250/1 0000002b vi" the blanks are at 7 and 16, and the
  // text starts at 17. It may hold blanks itself. Without a first blank the search is skipped, as
  // npos + 1 would wrap to 0.
  std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  std::optional<MessageId> id =
      second == std::string::npos ? std::nullopt : ParseMessageId(line.substr(0, second));
  if (!id) {
    error = "a choice line names no choice";
    return false;
  }
  out.id = *id;
  out.text = text::CleanText(line.substr(second + 1));
  if (out.text.empty() || out.text.size() > kChoiceMax) {
    error = "a choice's text is empty or too long";
    return false;
  }
  return true;
}

bool ReadRules(const Fields& f, Rules& r, std::string& error) {
  const std::string* closed = f.Get("closed");
  const std::string* closes = f.Get("closes");
  const std::string* results = f.Get("results");
  const std::string* own = f.Get("own-choices");
  std::optional<bool> c = closed ? ParseYesNo(*closed) : std::nullopt;
  std::optional<std::uint32_t> m = closes ? ParseMinute(*closes) : std::nullopt;
  std::optional<bool> o = own ? ParseYesNo(*own) : std::nullopt;
  // Stays -1 when the line is missing or its value unknown; 0 would not do, being the valid rule
  // "always".
  int res = -1;
  for (std::size_t i = 0; results && i < kResultsNames.size(); ++i)
    if (*results == kResultsNames[i]) res = static_cast<int>(i);
  if (!c || !m || !o || res < 0) {
    error = "the rules are missing or unknown";
    return false;
  }
  // Reached only with all four rules valid, so a failure leaves `r` untouched.
  r = {*c, *m, static_cast<ResultsRule>(res), *o};
  return true;
}

}  // namespace

std::string MinuteText(std::uint32_t minute) {
  // Minute 0 is taken by "never", so midnight of 1 January 1970 has no text of its own.
  if (minute == 0) return "never";
  // Widened before multiplying, since most minute values times 60 would not fit 32 bits.
  std::time_t t = static_cast<std::time_t>(minute) * 60;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

std::optional<std::uint32_t> ParseMinute(std::string_view text) {
  if (text == "never") return 0u;
  // YYYY-MM-DD HH:MM
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
    return std::nullopt;
  // Gives -1 at a character that is no digit; each range check below has a lower bound that
  // catches it.
  auto num = [&](std::size_t at, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2);
  if (y < 1970 || y > 9000 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  std::time_t t = timegm(&tm);
  // Less than 60 seconds would become minute 0 and read as "never"; "1970-01-01 00:01" is the
  // earliest time taken and gives 1.
  if (t < 60 || t / 60 > 0xFFFFFFFF) return std::nullopt;
  // A day past the month's end (31 Feb) rolls over in timegm: refuse it.
  std::tm back{};
  gmtime_r(&t, &back);
  // Comparing the day is enough: the other fields are already in range, and a day rolls over by
  // three at most. 2027-02-31 comes back as 3 March, and 3 is not 31.
  if (back.tm_mday != d) return std::nullopt;
  return static_cast<std::uint32_t>(t / 60);
}

std::vector<std::string> EncodeBody(const Body& b) {
  std::vector<std::string> lines;
  lines.push_back("kivor: 1");
  lines.push_back("id: " + MessageIdText(b.id));
  lines.push_back("kind: " + std::string(KindName(b.kind)));
  // A topic message is named by its own id, so it carries no topic line.
  if (b.kind != Kind::kTopic) lines.push_back("topic: " + MessageIdText(b.topic));
  switch (b.kind) {
    case Kind::kTopic:
      lines.push_back("title: " + Cut(b.title, kTitleMax));
      lines.push_back("author: " + Cut(b.author, kAuthorMax));
      for (const ChoiceText& c : b.choices)
        lines.push_back("choice: " + MessageIdText(c.id) + " " + Cut(c.text, kChoiceMax));
      AddRules(lines, b.rules);
      break;
    case Kind::kChoiceAdded:
      lines.push_back("choice: " + MessageIdText(b.choice.id) + " " +
                      Cut(b.choice.text, kChoiceMax));
      // Slot 0 is left out, not written as 0, which ParseBody would refuse; a missing line reads
      // back as 0.
      if (b.slot != 0) lines.push_back("slot: " + std::to_string(b.slot));
      break;
    case Kind::kBallot:
    case Kind::kBallotWithdrawn:
      lines.push_back("voter: " + Cut(b.voter, kVoterMax));
      lines.push_back("at: " + AddressText(b.voterBoard));
      if (b.kind == Kind::kBallot) lines.push_back("vote: " + MessageIdText(b.choiceId));
      break;
    case Kind::kRulesChanged:
      AddRules(lines, b.rules);
      break;
    case Kind::kTopicWithdrawn:
      break;
  }
  // ParseTime takes one to twelve digits without a sign, so only times from 0 to 999999999999 can
  // be read back.
  lines.push_back("time: " + std::to_string(b.time));
  return lines;
}

BodyParse ParseBody(const std::vector<std::string>& lines) {
  BodyParse out;
  Fields f;
  if (!f.Read(lines, out.error)) return out;
  // Checked before any other field, so a message of another format is reported as that and not as
  // one with bad fields.
  const std::string* format = f.Get("kivor");
  if (format == nullptr || *format != "1") {
    out.error = "not a kivor message of format 1";
    return out;
  }
  Body b;
  const std::string* kind = f.Get("kind");
  // No kind has the number 0, so it marks a missing or unknown name.
  int k = 0;
  for (std::size_t i = 0; kind && i < kKindNames.size(); ++i)
    if (*kind == kKindNames[i]) k = static_cast<int>(i) + 1;
  if (k == 0) {
    out.error = "no kind or an unknown one";
    return out;
  }
  b.kind = static_cast<Kind>(k);
  if (!Id(f, "id", b.id, out.error)) return out;
  const std::string* time = f.Get("time");
  std::optional<std::int64_t> t = time ? ParseTime(*time) : std::nullopt;
  if (!t) {
    out.error = "no time or not a number";
    return out;
  }
  b.time = *t;
  if (b.kind != Kind::kTopic && !Id(f, "topic", b.topic, out.error)) return out;
  // Refused here because the last cases below never look at the choices and would drop them
  // silently.
  if (b.kind != Kind::kTopic && b.kind != Kind::kChoiceAdded && !f.choices.empty()) {
    out.error = "a choice line where none belongs";
    return out;
  }
  switch (b.kind) {
    case Kind::kTopic:
      if (!Text(f, "title", kTitleMax, b.title, out.error) ||
          !Text(f, "author", kAuthorMax, b.author, out.error) || !ReadRules(f, b.rules, out.error))
        return out;
      if (f.choices.empty() || f.choices.size() > kChoicesMax) {
        out.error = "a topic needs 1 to 20 choices";
        return out;
      }
      for (const std::string& line : f.choices) {
        ChoiceText c;
        if (!ChoiceLine(line, c, out.error)) return out;
        b.choices.push_back(std::move(c));
      }
      break;
    case Kind::kChoiceAdded: {
      if (f.choices.size() != 1) {
        out.error = "a choice-added message names one choice";
        return out;
      }
      if (!ChoiceLine(f.choices[0], b.choice, out.error)) return out;
      if (const std::string* slot = f.Get("slot")) {
        auto n = text::ParseNumberAs<int>(*slot);
        // The range alone is not enough: the digit test also keeps out signs and blanks, whatever
        // the number reader accepts.
        if (!n || *n < 1 || *n > kChoicesMax ||
            slot->find_first_not_of("0123456789") != std::string::npos) {
          out.error = "the slot is not 1 to 20";
          return out;
        }
        b.slot = *n;
      }
      break;
    }
    case Kind::kBallot:
    case Kind::kBallotWithdrawn: {
      if (!Text(f, "voter", kVoterMax, b.voter, out.error)) return out;
      const std::string* at = f.Get("at");
      std::optional<Address> a = at ? ParseAddress(*at) : std::nullopt;
      if (!a) {
        out.error = "no voter's board address";
        return out;
      }
      b.voterBoard = *a;
      // A withdrawal names only voter, board and topic, so `choiceId` keeps its default there.
      if (b.kind == Kind::kBallot && !Id(f, "vote", b.choiceId, out.error)) return out;
      break;
    }
    case Kind::kRulesChanged:
      if (!ReadRules(f, b.rules, out.error)) return out;
      break;
    case Kind::kTopicWithdrawn:
      break;
  }
  out.body = std::move(b);
  return out;
}

}  // namespace interbbs
