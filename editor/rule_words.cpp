/*
 * Translates both ways between a topic's stored rules and the words typed or shown for them. A
 * closing time takes two steps, text to local time and then local time to UTC minutes, so callers
 * can tell a malformed entry from a time that this zone does not have.
 */
#include "editor/rule_words.h"

#include <algorithm>

#include "text/text.h"

namespace editor {

std::optional<TypedClosingTime> ParseClosingTime(std::string_view typed) {
  if (text::UpperCase(typed) == "NEVER") return TypedClosingTime{};
  const auto at = platform::ParseLocalDateTime(typed);
  if (!at) return std::nullopt;
  return TypedClosingTime{at};
}

std::optional<std::int64_t> ClosingMinutes(const TypedClosingTime& time,
                                           platform::Calendar& calendar) {
  // Any value below 1 is raised to 1 further down, so a result of 0 stands for "never" alone.
  if (!time.at) return 0;
  const auto utc = calendar.LocalToUtcMinutes(*time.at);
  if (!utc) return std::nullopt;
  // 0 is "never": the first minute of 1970 closes a minute later.
  return std::max<std::int64_t>(*utc, 1);
}

std::string NoLocalTime(const platform::LocalDateTime& time) {
  return platform::FormatLocalDateTime(time) + " is no time of this time zone";
}

std::optional<votedata::ResultsShown> ParseResultsWord(std::string_view typed) {
  const std::string word = text::UpperCase(typed);
  if (word == "ALWAYS") return votedata::ResultsShown::kAlways;
  if (word == "VOTED") return votedata::ResultsShown::kVoted;
  if (word == "CLOSED") return votedata::ResultsShown::kClosed;
  return std::nullopt;
}

std::string_view ResultsWord(votedata::ResultsShown shown) {
  switch (shown) {
    // Leaves for the last return, which also gives a word to a value outside the enumeration.
    case votedata::ResultsShown::kAlways:
      break;
    case votedata::ResultsShown::kVoted:
      return "voted";
    case votedata::ResultsShown::kClosed:
      return "closed";
  }
  return "always";
}

}  // namespace editor
