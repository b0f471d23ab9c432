#include "editor/maintenance.h"

#include <sysexits.h>

#include <cstdio>
#include <optional>
#include <variant>

#include "editor/bulletin.h"
#include "editor/command_line.h"
#include "editor/export.h"
#include "editor/maintenance_check.h"
#include "editor/maintenance_repair.h"
#include "editor/maintenance_survey.h"
#include "editor/maintenance_switches.h"
#include "editor/net_jobs.h"
#include "editor/output_file.h"
#include "editor/topic_jobs.h"
#include "platform/files.h"
#include "platform/program.h"
#include "votedata/deletion.h"
#include "votedata/maintenance_open.h"
#include "votedata/topic_change.h"
#include "votedata/update_journal.h"

namespace editor {

static_assert(kExitOk == EX_OK && kExitUsage == EX_USAGE && kExitDamage == EX_DATAERR &&
              kExitNoInput == EX_NOINPUT && kExitBusy == EX_TEMPFAIL);

namespace {

// How long a read-only job waits at least for a door's update to end.
constexpr std::int64_t kUpdateWaitMs = 10000;
constexpr int kRetryMs = 200;
constexpr int kLockPollMs = 10;

void Error(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Waits `ms` unless the deadline has passed; false when it has. A Ctrl-Break
// or SIGTERM meanwhile ends the program.
bool WaitBefore(platform::Clock& clock, std::int64_t deadline, int ms) {
  platform::CheckBreak();
  if (clock.MonotonicMs() >= deadline) return false;
  clock.Delay(ms);
  platform::CheckBreak();
  return true;
}

// How a job opens the files (votedata/maintenance_open.h), and what it tells
// when it cannot: "kivored: cannot <unreadable> <file><purpose>: <reason>."
// for a file that cannot be opened, `busy` while another program holds them.
struct JobOpening {
  votedata::JobOpen (*open)(votedata::DataFiles&, std::string_view, votedata::JobOpenFailure*);
  const char* unreadable;
  const char* purpose;
  const char* busy;
};

// Opens the files, trying again every kRetryMs while another program holds
// them, until `deadline`. None when they are open; else the exit code, the
// reason told on standard error.
std::optional<int> OpenJobFiles(const JobOpening& how, votedata::DataFiles& files,
                                std::string_view dir, platform::Clock& clock,
                                std::int64_t deadline) {
  votedata::JobOpenFailure failure;
  for (;;) {
    const votedata::JobOpen opened = how.open(files, dir, &failure);
    if (opened == votedata::JobOpen::kOpened) return std::nullopt;
    if (opened == votedata::JobOpen::kUnreadable) {
      Error(std::string("kivored: cannot ") + how.unreadable + " " + failure.file + how.purpose +
            ": " + failure.reason + ".");
      return kExitNoInput;
    }
    if (!WaitBefore(clock, deadline, kRetryMs)) {
      Error(how.busy);
      return kExitBusy;
    }
  }
}

int ExportStatisticsTo(platform::Program& program, const votedata::DataFiles& files,
                       std::string_view dir, const std::string& file) {
  const std::string path = file.empty() ? platform::ResolveFileName(dir, "KIVOR.TXT") : file;
  OutputFile out(program, path);
  WriteStatistics(files, out.TemporaryPath());
  out.Commit();
  std::printf("Statistics exported to \"%s\".\n", text::CleanText(path).c_str());
  return kExitOk;
}

int RunReadOnlyJob(platform::Program& program, const JobRequest& request, std::string_view dir,
                   platform::Clock& clock, std::int64_t deadline, platform::Calendar& calendar) {
  votedata::DataFiles files;
  if (const auto ended = OpenJobFiles(
          {votedata::OpenForReading, "read", "",
           "kivored: the editor is deleting a topic or exporting, or a repair runs; try again "
           "once it has ended."},
          files, dir, clock, deadline))
    return *ended;
  // A door holds the update lock for one vote at a time; a job that cannot
  // get in for long finds a door stopped in the middle of one.
  votedata::ReadLock still(files);
  const std::int64_t updateDeadline = std::max(deadline, clock.MonotonicMs() + kUpdateWaitMs);
  while (!still.TryTake()) {
    if (!WaitBefore(clock, updateDeadline, kLockPollMs)) {
      Error("kivored: a door has been changing the data files for too long; try again later.");
      return kExitBusy;
    }
  }
  if (request.job == Job::kCheck)
    return CheckDataFiles(files, dir, stdout) == 0 ? kExitOk : kExitDamage;
  // A deletion that stopped in the middle may have left the files half
  // rewritten; the next start of a door or the editor finishes or undoes it.
  if (votedata::InspectDeletionJournal(dir) != votedata::JournalState::kNone) {
    Error(std::string("kivored: a topic deletion or a repair was interrupted (") +
          votedata::kJournalFileName +
          "); it is finished when a door or the editor next starts, or by /REPAIR. Try again "
          "then.");
    return kExitBusy;
  }
  // So may the changes of a journal from before the machine last started,
  // or an older version's change, half written; the next door to start
  // writes them. (A change only written to the journal reads as not there.)
  if (InterruptedUpdate(files, false)) {
    Error(std::string("kivored: a change of the data files was interrupted (") +
          votedata::kUpdateJournalFileName +
          "); it is finished when a door next starts or stores a vote, or by /REPAIR. Try "
          "again then.");
    return kExitBusy;
  }
  switch (request.job) {
    case Job::kExport:
      return ExportStatisticsTo(program, files, dir, request.file);
    case Job::kBulletin:
    case Job::kHtml: {
      OutputFile out(program, request.file);
      if (request.job == Job::kBulletin)
        WriteAnsiBulletin(files, out, calendar.NowUtcMinutes());
      else
        WriteHtmlBulletin(files, out, clock, calendar.NowUtcMinutes());
      out.Commit();
      std::printf("Results written to \"%s\".\n", text::CleanText(request.file).c_str());
      return kExitOk;
    }
    default:
      break;
  }
  return kExitUsage;
}

// The repair holds the files alone, as the interactive editor does.
int RunRepairJob(platform::Program& program, std::string_view dir, platform::Clock& clock,
                 std::int64_t deadline) {
  votedata::DataFiles files;
  // A write that fails in the middle is told on standard error, by the file
  // and the reason.
  files.log = program.console;
  if (const auto ended = OpenJobFiles(
          {votedata::OpenForRepair, "open", " to repair it",
           "kivored: a door or the editor has the data files open; try again once it has ended "
           "(/WAIT=<seconds> tries until then)."},
          files, dir, clock, deadline))
    return *ended;
  RepairDataFiles(files, dir, stdout);
  return kExitOk;
}

// A change of one topic opens the files as a door does: it runs while doors
// run, and only the editor, a deletion or a repair keeps it out.
int RunTopicChangeJob(const JobRequest& request, std::string_view dir, platform::Clock& clock,
                      std::int64_t deadline, platform::Calendar& calendar) {
  votedata::DataFiles files;
  if (const auto ended = OpenJobFiles(
          {votedata::OpenForChange, "open", " to change it",
           "kivored: the editor, a topic deletion or a repair has the data files to itself; try "
           "again once it has ended (/WAIT=<seconds> tries until then)."},
          files, dir, clock, deadline))
    return *ended;
  // A shared topic's rules are its origin's, and its texts the network's.
  if (const std::string refusal =
          SharedTopicRefusal(files, dir, request.change.topic - 1, request.job);
      !refusal.empty()) {
    Error(refusal);
    return kExitUsage;
  }
  return ChangeTopic(files, request, calendar, stdout, stderr);
}

}  // namespace

int RunMaintenance(platform::Program& program, const std::vector<std::string>& params,
                   std::string_view dir, platform::Clock& clock, platform::Calendar& calendar) {
  const auto parsed = ParseJobSwitches(params);
  if (const auto* message = std::get_if<std::string>(&parsed)) {
    Error(*message);
    // The usage lines, without the explanations after them.
    Error(std::string(kUsage.substr(0, kUsage.find("\n  "))));
    return kExitUsage;
  }
  const JobRequest& request = std::get<JobRequest>(parsed);
  const std::int64_t deadline = clock.MonotonicMs() + std::int64_t{request.waitSeconds} * 1000;
  if (request.job == Job::kRepair) return RunRepairJob(program, dir, clock, deadline);
  if (IsNetJob(request.job)) return RunNetJob(request, dir, clock, deadline, calendar);
  if (IsTopicChange(request.job)) return RunTopicChangeJob(request, dir, clock, deadline, calendar);
  return RunReadOnlyJob(program, request, dir, clock, deadline, calendar);
}

}  // namespace editor
