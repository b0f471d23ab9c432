/*
 * Converts between UTC minutes, local date and time, and text, leaving time zone rules to the C
 * library. Both ways in, from fields and from text, check the ranges first, with DaysIn giving the
 * month's length.
 */
#include "platform/calendar.h"

#include <time.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

namespace {

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to be 1 to 12, as it indexes the table; callers test it earlier
// in the same condition.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The caller makes sure that at + count lies within the text. Signs and spaces fail like any other
// non-digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::int64_t SystemCalendar::NowUtcMinutes() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::int64_t seconds = ts.tv_sec;
  // Division truncates toward zero, so negative seconds are shifted to round down: -1 gives -60 /
  // 60 = -1, not 0.
  return seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
}

std::optional<std::int64_t> SystemCalendar::LocalToUtcMinutes(const LocalDateTime& time) {
  // Checked here because mktime would accept February 30 and roll it over into March.
  if (time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > DaysIn(time.year, time.month) || time.hour < 0 || time.hour > 23 ||
      time.minute < 0 || time.minute > 59)
    return std::nullopt;
  struct tm tm {};
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  // Negative lets mktime find out whether daylight saving time applies.
  tm.tm_isdst = -1;
  const time_t seconds = mktime(&tm);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;  // never a whole minute
  const std::int64_t s = seconds;
  return s >= 0 ? s / 60 : (s - 59) / 60;
}

LocalDateTime SystemCalendar::UtcMinutesToLocal(std::int64_t minutes) {
  const time_t seconds = static_cast<time_t>(minutes * 60);
  struct tm tm {};
  localtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text) {
  // YYYY-MM-DD HH:MM
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2),
             hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
  if (!year || !month || !day || !hour || !minute) return std::nullopt;
  // Digits yields no negative numbers, so hour and minute need just an upper limit.
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*year, *month) ||
      *hour > 23 || *minute > 59)
    return std::nullopt;
  return LocalDateTime{*year, *month, *day, *hour, *minute};
}

// The widths pad but do not check: in-range fields with a four-digit year give the 16 characters
// that ParseLocalDateTime expects.
std::string FormatLocalDateTime(const LocalDateTime& time) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute);
  return buf;
}

}  // namespace platform
