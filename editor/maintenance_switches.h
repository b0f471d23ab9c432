// The command line of kivored's jobs: one job switch, and /WAIT. Switch names
// and the words of their values (never, always, voted, closed, yes, no) are read in
// either letter case; file names and texts keep theirs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/calendar.h"
#include "votedata/topic_rules.h"

namespace editor {

enum class Job {
  kCheck,
  kRepair,
  kExport,
  kBulletin,
  kHtml,
  // One change of one topic, made while doors run:
  kClose,       // /CLOSE=<n>
  kOpen,        // /OPEN=<n>
  kCloses,      // /CLOSES=<n>,<YYYY-MM-DD HH:MM> | never
  kResults,     // /RESULTS=<n>,always | voted | closed
  kTitle,       // /TITLE=<n>,<text>
  kChoice,      // /CHOICE=<n>,<c>,<text>
  kOwnChoices,  // /OWNCHOICES=<n>,yes | no
  // The shared polls (net_jobs.h):
  kNetKey,    // /NETKEY
  kNetShare,  // /NETSHARE=<n>
  kNetScan,   // /NETSCAN
  kNetToss,   // /NETTOSS
};

// What a topic change names: the topic as callers count it (1 for the first
// record) and what it sets.
struct TopicJob {
  int topic = 0;     // also /NETSHARE's
  int choice = 0;    // /CHOICE: from 1
  std::string text;  // /TITLE, /CHOICE: cleaned of control bytes, at most 70 characters
  std::optional<platform::LocalDateTime> closes;                     // /CLOSES: none for "never"
  votedata::ResultsShown results = votedata::ResultsShown::kAlways;  // /RESULTS
  bool ownChoices = true;                                            // /OWNCHOICES
};

struct JobRequest {
  Job job = Job::kCheck;
  std::string file;     // /EXPORT=, /BULLETIN=, /HTML=; empty for KIVOR.TXT of /EXPORT
  TopicJob change;      // the topic changes
  int waitSeconds = 0;  // /WAIT=: how long a busy data file is tried again
};

bool IsTopicChange(Job job);

// The job the parameters ask for, or a one-line message naming the switch
// that is unknown or malformed.
std::variant<JobRequest, std::string> ParseJobSwitches(const std::vector<std::string>& params);

}  // namespace editor
