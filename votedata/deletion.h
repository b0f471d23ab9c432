// Deleting a topic together with its votes, so that an editor stopped at any
// moment leaves both files either as before the deletion or as after it.
//
// The new vote file and the new topic file are first written to the journal
// KIVOR.TMP and made durable; a trailer written last marks the journal complete.
// Only then are the data files overwritten in place and cut to length, and the
// journal removed. On the next open (door or editor) a complete journal is
// applied again, an incomplete one removed: the data files' own contents are
// untouched until the journal is complete. The files keep their identity (no
// rename), so the session locks held on them stay meaningful.
#pragma once

#include <cstdint>
#include <string_view>

#include "votedata/data_files.h"

namespace votedata {

// Deletes topic record `topic`: every vote on it is removed, votes on later
// topics get topicIndex - 1 (order kept), later topic records move down by one
// and the topic file loses its last record. Needs the exclusive session lock.
void DeleteTopic(const DataFiles& files, std::string_view dir, std::int32_t topic);

// Finishes or undoes a deletion that was interrupted (see above). Needs the
// exclusive session lock; returns true when there was a journal.
bool RecoverInterruptedDeletion(const DataFiles& files, std::string_view dir);

// Test points: the deletion calls this hook with the number of each step it
// reaches, so tests can stop the process there.
using DeletionStepHook = void (*)(int step);
void SetDeletionStepHook(DeletionStepHook hook);

}  // namespace votedata
