// A change of one topic made by the sysop while doors run (kivored's
// command-line jobs): its title, one choice's text or its rules. The files
// are opened as a door opens them (the session lock shared, so doors go on
// and the editor cannot start meanwhile), and each change is one change
// under the update lock: the topic record and its rules are read anew under
// it, so no door's vote in between is lost, and a door that looks again after
// it sees the new text or rules at once.
//
// A change of the topic record (title, choice text) is a journalled change
// like a door's vote (update_journal.h); a change of the rules is the one
// record write of topic_rules.h. Either leaves the files as before or as
// after it, whenever the program or the machine stops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "votedata/data_files.h"
#include "votedata/maintenance_open.h"
#include "votedata/records.h"
#include "votedata/topic_rules.h"

namespace votedata {

// Opens both files of `dir` read/write as a door does (never creating a data
// file): kBusy while the editor, a deletion or a repair holds them alone.
JobOpen OpenForChange(DataFiles& files, std::string_view dir, JobOpenFailure* failure);

enum class ChangeResult {
  kChanged,
  kUnchanged,    // the change was already so: nothing written
  kNoSuchTopic,  // no topic record of that number
  kRefused,      // the edit refused the topic as it is now (its message says why)
  kNotStored,    // a write failed (the log says which and why); the files are as before
};

// Edits `topic` and `rules` (both read anew under the update lock); returns
// false to refuse. It may change the topic record or the rules, not both.
using TopicEdit = std::function<bool(TopicRecord& topic, TopicRules& rules)>;

// Applies `edit` to topic record `topic` under the update lock.
ChangeResult ApplyTopicChange(const DataFiles& files, std::int32_t topic, const TopicEdit& edit);

}  // namespace votedata
