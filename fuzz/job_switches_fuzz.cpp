// kivored's command line: the job switches, their values and /WAIT, as a
// sysop or a script types them (the input split into parameters at NUL
// bytes), through the same reading as the program.
//
// What must hold besides "no crash":
//  - a topic change names a topic from 1; /CHOICE a choice 1-20;
//  - its text holds no control byte, is at most 70 characters long and not
//    only blanks;
//  - a closing time is a real date and time in "YYYY-MM-DD HH:MM", which
//    reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "editor/maintenance_switches.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> params(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      params.emplace_back();
    else
      params.back() += static_cast<char>(data[i]);
  }
  const auto parsed = editor::ParseJobSwitches(params);
  const auto* request = std::get_if<editor::JobRequest>(&parsed);
  if (request == nullptr || !editor::IsTopicChange(request->job)) return 0;
  const editor::TopicJob& job = request->change;
  fuzz::Check(job.topic >= 1);
  if (request->job == editor::Job::kChoice) fuzz::Check(job.choice >= 1 && job.choice <= 20);
  if (request->job == editor::Job::kTitle || request->job == editor::Job::kChoice) {
    fuzz::Check(!job.text.empty() && job.text.size() <= 70);
    fuzz::Check(job.text.find_first_not_of(' ') != std::string::npos);
    for (char c : job.text) fuzz::Check(static_cast<unsigned char>(c) >= 32 && c != 127);
  }
  if (job.closes) {
    const std::string shown = platform::FormatLocalDateTime(*job.closes);
    const auto again = platform::ParseLocalDateTime(shown);
    fuzz::Check(again && platform::FormatLocalDateTime(*again) == shown);
  }
  return 0;
}
