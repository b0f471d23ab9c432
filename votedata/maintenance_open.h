// Opening the data files for the sysop's command-line jobs of kivored. Unlike
// OpenDataFiles these never create a file and never finish or undo an
// interrupted deletion: they take the files as they find them.
//
//  - The read-only jobs (check, export, bulletins) run while callers are in:
//    both files are opened for reading only and the session lock is taken
//    shared, as a door takes it, so no deletion or repair runs meanwhile. A door
//    writes a change to the journal under the update lock, and a sync writes
//    it into the data files under the sync lock (update_journal.h); a job
//    that holds ReadLock (the shared side of both) keeps every such change
//    out while it reads, and reads the files as the changes not yet done
//    found them (they follow the journal, data_files.h's read rule), so it
//    reads one state of the files, never half of a vote.
//  - The repair takes the files as the interactive editor does: both opened
//    read/write and the session lock exclusive, so no door runs meanwhile.
//
// Both open the update journal KIVOR.JNL as well when it exists, never
// creating it. Neither waits for the session lock; a job that wants to wait
// tries again.
#pragma once

#include <string>
#include <string_view>

#include "votedata/data_files.h"

namespace votedata {

enum class JobOpen {
  kOpened,
  kBusy,        // the session lock is held the other way (the editor, or a door)
  kUnreadable,  // a file is missing or cannot be opened; JobOpenFailure tells which and why
};

struct JobOpenFailure {
  std::string file;    // the name of the file
  std::string reason;  // the system's reason
};

// Both files of `dir` (empty or ending in "/") for reading, the session lock shared.
JobOpen OpenForReading(DataFiles& files, std::string_view dir, JobOpenFailure* failure);

// Both files of `dir` read/write, the session lock exclusive.
JobOpen OpenForRepair(DataFiles& files, std::string_view dir, JobOpenFailure* failure);

// The shared side of the update lock and of the sync lock on the open files,
// held from a successful TryTake until the object goes. Files opened for
// reading can hold it.
class ReadLock {
 public:
  explicit ReadLock(const DataFiles& files) : fd_(files.topics.Fd()) {}
  ~ReadLock();
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;

  // Takes both without waiting; false while a door holds either.
  // Any other failure ends the program with the run-time error report.
  bool TryTake();

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace votedata
