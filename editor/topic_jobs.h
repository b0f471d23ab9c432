// kivored's changes of one topic from the command line (/CLOSE, /OPEN,
// /CLOSES, /RESULTS, /OWNCHOICES, /TITLE, /CHOICE), made while doors run: each is one
// change under the update lock (votedata/topic_change.h). What was done goes
// to standard output, why nothing was done to standard error.
#pragma once

#include <cstdio>
#include <string>

#include "editor/maintenance_switches.h"
#include "platform/calendar.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace editor {

// Makes the change `request` asks for on the open `files`; returns the exit
// code: 0 (also when it was so already), 64 for a topic or choice that does
// not exist or a closing time that is no local time, 101 when a write failed
// (the files as before; the line before it names the file and the reason).
int ChangeTopic(const votedata::DataFiles& files, const JobRequest& request,
                platform::Calendar& calendar, std::FILE* out, std::FILE* err);

// Opens a topic as /OPEN does: no longer closed by the sysop, and a closing
// time that has passed is gone too.
void OpenTopic(votedata::TopicRules& rules, std::int64_t nowUtcMinutes);

// How a topic stands by its rules, for people: "open", "open until <local
// time>", "closed", "closed since <local time>".
std::string DescribeOpening(const votedata::TopicRules& rules, std::int64_t nowUtcMinutes,
                            platform::Calendar& calendar);

}  // namespace editor
