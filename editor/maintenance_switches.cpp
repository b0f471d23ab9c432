/*
 * Turns kivored's parameters into one JobRequest, or into a one-line message at the first
 * parameter it cannot take. ParseJobSwitches goes through them in order, looks each name up in
 * kJobs, checks whether a value may or must follow, and passes the values of topic changes on to
 * ParseTopicJob. Only the text is judged here: no data file is opened, so whether the topic or
 * choice exists is left to the job. A failed ParseTopicJob can leave its output half filled, which
 * is why the message is returned in place of the request.
 */
#include "editor/maintenance_switches.h"

#include <optional>

#include "editor/rule_words.h"
#include "text/text.h"
#include "votedata/records.h"

namespace editor {

namespace {

std::string Quoted(std::string_view s) {
  return "\"" + text::CleanText(s) + "\"";
}

// The longest text a title or a choice holds.
constexpr std::size_t kTextField = 70;

// `value` decides what the '=' may do: kNoValue refuses /CHECK=x, kOptionalValue takes /EXPORT and
// /EXPORT=x but not /EXPORT=, and kValue needs at least one character after the '='.
struct JobSwitch {
  std::string_view name;
  Job job;
  enum { kNoValue, kOptionalValue, kValue } value;
};

// Names stand in upper case and without the slash, because the parameter's name is upper-cased
// before it is compared. A new topic change also needs its case in IsTopicChange and in
// ParseTopicJob; without the first its value would end up as a file name.
constexpr JobSwitch kJobs[] = {
    {"CHECK", Job::kCheck, JobSwitch::kNoValue},
    {"REPAIR", Job::kRepair, JobSwitch::kNoValue},
    {"EXPORT", Job::kExport, JobSwitch::kOptionalValue},
    {"BULLETIN", Job::kBulletin, JobSwitch::kValue},
    {"HTML", Job::kHtml, JobSwitch::kValue},
    {"CLOSE", Job::kClose, JobSwitch::kValue},
    {"OPEN", Job::kOpen, JobSwitch::kValue},
    {"CLOSES", Job::kCloses, JobSwitch::kValue},
    {"RESULTS", Job::kResults, JobSwitch::kValue},
    {"TITLE", Job::kTitle, JobSwitch::kValue},
    {"CHOICE", Job::kChoice, JobSwitch::kValue},
    {"OWNCHOICES", Job::kOwnChoices, JobSwitch::kValue},
    {"NETKEY", Job::kNetKey, JobSwitch::kNoValue},
    {"NETSHARE", Job::kNetShare, JobSwitch::kValue},
    {"NETSCAN", Job::kNetScan, JobSwitch::kNoValue},
    {"NETTOSS", Job::kNetToss, JobSwitch::kNoValue},
};

// A topic or choice number: digits only, from 1.
std::optional<int> Count(std::string_view s) {
  // Nine digits at most keep the number below the limit of an int, and the digit test keeps out
  // signs and blanks.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto n = text::ParseNumberAs<int>(s);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

// The value cut at its first comma: the part before it and, when there is
// one, the rest.
std::pair<std::string_view, std::optional<std::string_view>> CutAtComma(std::string_view v) {
  // Only the first comma cuts, so a text keeps its own: "3,Yes, but later" gives "3" and "Yes, but
  // later". "3," gives an empty rest, which is not the same as none.
  const std::size_t comma = v.find(',');
  if (comma == std::string_view::npos) return {v, std::nullopt};
  return {v.substr(0, comma), v.substr(comma + 1)};
}

// A title or choice typed on the command line: control bytes out, cut to its
// field; nullopt when nothing is left.
std::optional<std::string> FieldText(std::string_view typed) {
  // Cleaned before it is cut, so that removed bytes do not use up the 70 places.
  std::string clean = text::CleanText(typed);
  if (clean.size() > kTextField) clean.resize(kTextField);
  if (clean.find_first_not_of(' ') == std::string::npos) return std::nullopt;
  return clean;
}

// The value of a topic change; false when it is malformed.
bool ParseTopicJob(Job job, std::string_view value, TopicJob& out) {
  const auto [number, rest] = CutAtComma(value);
  const auto topic = Count(number);
  if (!topic) return false;
  out.topic = *topic;
  switch (job) {
    case Job::kClose:
    case Job::kOpen:
      // Even an empty rest is refused, so /CLOSE=3, is malformed.
      return !rest;
    case Job::kCloses: {
      if (!rest) return false;
      const auto closes = ParseClosingTime(*rest);
      if (!closes) return false;
      // Two levels of "none" meet here: no result at all is a malformed time, while a result with
      // an empty `at` means "never".
      out.closes = closes->at;
      return true;
    }
    case Job::kResults: {
      if (!rest) return false;
      const auto results = ParseResultsWord(*rest);
      if (!results) return false;
      out.results = *results;
      return true;
    }
    case Job::kOwnChoices: {
      if (!rest) return false;
      const std::string word = text::UpperCase(*rest);
      if (word != "YES" && word != "NO") return false;
      out.ownChoices = word == "YES";
      return true;
    }
    case Job::kTitle: {
      if (!rest) return false;
      const auto t = FieldText(*rest);
      if (!t) return false;
      out.text = *t;
      return true;
    }
    case Job::kChoice: {
      if (!rest) return false;
      // A second cut gives choice and text: "3,2,Red, dark" sets topic 3, choice 2, "Red, dark".
      const auto [c, choiceText] = CutAtComma(*rest);
      const auto choice = Count(c);
      if (!choice || *choice > votedata::kMaxChoices || !choiceText) return false;
      const auto t = FieldText(*choiceText);
      if (!t) return false;
      out.choice = *choice;
      out.text = *t;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool IsTopicChange(Job job) {
  switch (job) {
    case Job::kClose:
    case Job::kOpen:
    case Job::kCloses:
    case Job::kResults:
    case Job::kTitle:
    case Job::kChoice:
    case Job::kOwnChoices:
      return true;
    default:
      return false;
  }
}

std::variant<JobRequest, std::string> ParseJobSwitches(const std::vector<std::string>& params) {
  JobRequest request;
  std::string jobSwitch;
  bool waitGiven = false;
  for (const std::string& param : params) {
    // The first '=' ends the name, so a title may contain others.
    const std::size_t equals = param.find('=');
    const bool hasValue = equals != std::string::npos;
    const std::string name = text::UpperCase(param.substr(0, equals));
    const std::string value = hasValue ? param.substr(equals + 1) : std::string();
    const std::string malformed = "kivored: malformed switch " + Quoted(param);
    if (name == "/WAIT") {
      // /WAIT may stand before or after the job switch, but only once.
      const auto seconds = text::ParseNumberAs<int>(value);
      if (!hasValue || waitGiven || !seconds || *seconds < 0) return malformed;
      request.waitSeconds = *seconds;
      waitGiven = true;
      continue;
    }
    const JobSwitch* known = nullptr;
    // The length is compared first, so name[0] is not read from an empty parameter.
    for (const JobSwitch& s : kJobs)
      if (name.size() == s.name.size() + 1 && name[0] == '/' && name.substr(1) == s.name)
        known = &s;
    if (known == nullptr) return "kivored: unknown switch " + Quoted(param);
    if (!jobSwitch.empty())
      return "kivored: " + Quoted(param) + " is a second job after " + Quoted(jobSwitch) +
             "; give one";
    if ((known->value == JobSwitch::kNoValue && hasValue) ||
        (known->value == JobSwitch::kValue && value.empty()) || (hasValue && value.empty()))
      return malformed;
    request.job = known->job;
    if (IsTopicChange(known->job)) {
      if (!ParseTopicJob(known->job, value, request.change)) return malformed;
    } else if (known->job == Job::kNetShare) {
      const auto topic = Count(value);
      if (!topic) return malformed;
      request.change.topic = *topic;
    } else {
      request.file = value;
    }
    jobSwitch = param;
  }
  if (jobSwitch.empty()) return "kivored: /WAIT needs a job switch";
  return request;
}

}  // namespace editor
