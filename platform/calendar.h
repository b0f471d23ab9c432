// The calendar: the wall-clock time in whole minutes of UTC, and the
// conversion between those minutes and the local date and time of the
// machine's time zone (TZ). Times kept in files are UTC minutes since
// 1970-01-01 00:00; people type and read local times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
};

class Calendar {
 public:
  virtual ~Calendar() = default;
  // Whole minutes of UTC since 1970-01-01 00:00 (rounded down).
  virtual std::int64_t NowUtcMinutes() = 0;
  // The UTC minute that the local `time` names; nullopt when it is no real
  // date or time (2027-02-30, 24:00). A local time that a clock change skips
  // or repeats is taken as the system takes it.
  virtual std::optional<std::int64_t> LocalToUtcMinutes(const LocalDateTime& time) = 0;
  // The local date and time of UTC minute `minutes`.
  virtual LocalDateTime UtcMinutesToLocal(std::int64_t minutes) = 0;
};

// The system's clock and time zone.
class SystemCalendar final : public Calendar {
 public:
  std::int64_t NowUtcMinutes() override;
  std::optional<std::int64_t> LocalToUtcMinutes(const LocalDateTime& time) override;
  LocalDateTime UtcMinutesToLocal(std::int64_t minutes) override;
};

// "YYYY-MM-DD HH:MM".
std::optional<LocalDateTime> ParseLocalDateTime(std::string_view text);
std::string FormatLocalDateTime(const LocalDateTime& time);

}  // namespace platform
