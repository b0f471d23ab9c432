// The command line of kivored's jobs: one job switch, and /WAIT. Switch names
// are read in either letter case; file names keep theirs.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor {

enum class Job { kCheck, kRepair, kExport, kBulletin, kHtml };

struct JobRequest {
  Job job = Job::kCheck;
  std::string file;     // /EXPORT=, /BULLETIN=, /HTML=; empty for KIVOR.TXT of /EXPORT
  int waitSeconds = 0;  // /WAIT=: how long a busy data file is tried again
};

// The job the parameters ask for, or a one-line message naming the switch
// that is unknown or malformed.
std::variant<JobRequest, std::string> ParseJobSwitches(const std::vector<std::string>& params);

}  // namespace editor
