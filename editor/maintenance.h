// kivored's jobs from the command line, for nightly events and cron: with a
// switch the editor does one job without a screen and ends with an exit code
// of sysexits.h, apart from the run-time error codes (DOS status numbers).
//
//   /CHECK            report every broken rule of the data files
//   /REPAIR           mend them (the files alone: no door may run)
//   /EXPORT[=<file>]  the statistics, as option X writes them to KIVOR.TXT
//   /BULLETIN=<file>  the results of every topic with bars, as an ANSI screen
//   /HTML=<file>      the same as one HTML page
//   /CLOSE=<n>, /OPEN=<n>, /CLOSES=<n>,<YYYY-MM-DD HH:MM>|never,
//   /RESULTS=<n>,always|voted|closed, /TITLE=<n>,<text>, /CHOICE=<n>,<c>,<text>
//                     one change of topic n while doors run
//   /WAIT=<seconds>   while the files are busy, try again until then
//
// The read-only jobs run while callers are in (see votedata/maintenance_open.h);
// every output is written whole and renamed into place (output_file.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/program.h"

namespace editor {

inline constexpr int kExitOk = 0;        // EX_OK: all well
inline constexpr int kExitUsage = 64;    // EX_USAGE: an unknown or malformed switch
inline constexpr int kExitDamage = 65;   // EX_DATAERR: the check found damage
inline constexpr int kExitNoInput = 66;  // EX_NOINPUT: a data file cannot be read
inline constexpr int kExitBusy = 75;     // EX_TEMPFAIL: another program holds the files

// Runs the job that `params` ask for on the data files in `dir` (empty or
// ending in "/"), with its report on standard output and its errors on
// standard error; returns the exit code. `program` removes an unfinished
// output at its end. `calendar` gives the time and the local time zone of the
// closing times.
int RunMaintenance(platform::Program& program, const std::vector<std::string>& params,
                   std::string_view dir, platform::Clock& clock, platform::Calendar& calendar);

}  // namespace editor
