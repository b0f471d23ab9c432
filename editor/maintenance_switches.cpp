#include "editor/maintenance_switches.h"

#include <optional>

#include "text/text.h"

namespace editor {

namespace {

std::string Quoted(std::string_view s) {
  return "\"" + text::CleanText(s) + "\"";
}

struct JobSwitch {
  std::string_view name;
  Job job;
  enum { kNoValue, kOptionalValue, kValue } value;
};

constexpr JobSwitch kJobs[] = {
    {"CHECK", Job::kCheck, JobSwitch::kNoValue},
    {"REPAIR", Job::kRepair, JobSwitch::kNoValue},
    {"EXPORT", Job::kExport, JobSwitch::kOptionalValue},
    {"BULLETIN", Job::kBulletin, JobSwitch::kValue},
    {"HTML", Job::kHtml, JobSwitch::kValue},
};

}  // namespace

std::variant<JobRequest, std::string> ParseJobSwitches(const std::vector<std::string>& params) {
  JobRequest request;
  std::string jobSwitch;
  bool waitGiven = false;
  for (const std::string& param : params) {
    const std::size_t equals = param.find('=');
    const bool hasValue = equals != std::string::npos;
    const std::string name = text::UpperCase(param.substr(0, equals));
    const std::string value = hasValue ? param.substr(equals + 1) : std::string();
    const std::string malformed = "kivored: malformed switch " + Quoted(param);
    if (name == "/WAIT") {
      const auto seconds = text::ParseNumberAs<int>(value);
      if (!hasValue || waitGiven || !seconds || *seconds < 0) return malformed;
      request.waitSeconds = *seconds;
      waitGiven = true;
      continue;
    }
    const JobSwitch* known = nullptr;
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
    request.file = value;
    jobSwitch = param;
  }
  if (jobSwitch.empty()) return "kivored: /WAIT needs a job switch";
  return request;
}

}  // namespace editor
