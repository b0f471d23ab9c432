// What the caller's terminal is: the charset it reads and its size, settled
// once at the session start from, in this order, what the host says
// (DOORDROP.INI), the telnet client's window size (NAWS), the terminal's own
// answers to the probe, DOOR.SYS's page length, else code page 437 on 24 x 80.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/cp437.h"

namespace platform {
class Channel;
class Clock;
}  // namespace platform

namespace kit {

class SessionContext;

// What the host and the link said before the terminal was settled.
struct CallerTerminalHints {
  std::optional<text::CallerCharset> dropCharset;  // DOORDROP.INI COMM_CHARSET
  std::int32_t dropRows = 0, dropColumns = 0;      // DOORDROP.INI TERM_ROWS, TERM_COLS
  std::int32_t pageLength = 0;                     // DOOR.SYS line 21
};

// The whole probe is bounded by this: a terminal that answers nothing costs
// the caller at most this wait.
inline constexpr int kProbeLimitMs = 1500;

// The probe's queries: a cursor-position report, the UTF-8 zero-width
// no-break space, a second report (a UTF-8 terminal's cursor has not moved,
// a code page 437 terminal's has moved three columns), and with `size` the
// cursor sent to the far corner and a third report (the screen's size).
std::string_view ProbeQueries(bool size);

// Reads the answers to the probe (cursor-position reports ESC [ row ; col R)
// from a stream cut anywhere; other bytes are passed over.
class ProbeAnswers {
 public:
  void Feed(unsigned char b);
  int Count() const { return count_; }
  // UTF-8: the two first reports on the same column; nullopt before both came.
  std::optional<bool> Utf8() const;
  // The third report: rows and columns (0 when it did not come).
  int Rows() const { return count_ >= 3 ? reports_[2].row : 0; }
  int Columns() const { return count_ >= 3 ? reports_[2].column : 0; }

 private:
  struct Report {
    int row = 0, column = 0;
  };
  enum class State : std::uint8_t { kIdle, kEscape, kRow, kColumn };
  State state_ = State::kIdle;
  int row_ = 0, column_ = 0;
  Report reports_[3];
  int count_ = 0;
};

// Sends the probe and waits for its answers, at most kProbeLimitMs in all.
ProbeAnswers RunProbe(platform::Channel& channel, platform::Clock& clock, bool size);

// Settles the charset and the size into the session record and the link.
// Called by the session start once the link is open, before anything else is
// sent to the caller.
void SettleCallerTerminal(SessionContext& kit);

// A telnet client may tell its window size after the start (and again when
// the window changes): takes the last one it told into the session record,
// unless the host's DOORDROP.INI gave the size. Called where the size is used.
void RefreshCallerSize(SessionContext& kit);

}  // namespace kit
