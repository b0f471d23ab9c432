// A topic's rules as the sysop types and reads them, on kivored's command
// line (/CLOSES, /RESULTS) and on the record screen alike: a closing time is
// "YYYY-MM-DD HH:MM" in local time or "never", a results rule one of
// "always", "voted" and "closed"; the words in either letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"
#include "votedata/topic_rules.h"

namespace editor {

// A closing time as typed: a local date and time, or none for "never".
struct TypedClosingTime {
  std::optional<platform::LocalDateTime> at;
};
// nullopt when `typed` is neither (nothing around it is skipped).
std::optional<TypedClosingTime> ParseClosingTime(std::string_view typed);
// The closing time kept for it (UTC minutes, topic_rules.h): 0 for "never",
// at least 1 for a time; nullopt when the local time is none of this time zone.
std::optional<std::int64_t> ClosingMinutes(const TypedClosingTime& time,
                                           platform::Calendar& calendar);
// Why a local time that ClosingMinutes refuses was refused: "<time> is no
// time of this time zone".
std::string NoLocalTime(const platform::LocalDateTime& time);

std::optional<votedata::ResultsShown> ParseResultsWord(std::string_view typed);
// The word of `shown`, in lower case.
std::string_view ResultsWord(votedata::ResultsShown shown);

}  // namespace editor
