// The data files and the update journal of a journal target, written from
// its input into the scratch directory and opened as a program that holds
// them alone opens them; and the check that a recovery with nothing left to
// do changes no file.
#pragma once

#include <fcntl.h>

#include <string>

#include "fuzz/fuzz_files.h"
#include "votedata/data_files.h"
#include "votedata/update_journal.h"

namespace fuzz {

struct JournalFiles {
  std::string topics = ScratchDir() + votedata::kTopicFileName;
  std::string votes = ScratchDir() + votedata::kVoteFileName;
  std::string journal = ScratchDir() + votedata::kUpdateJournalFileName;

  // The three files' contents, one after the other.
  std::string Contents() const {
    return ReadFile(topics) + "|" + ReadFile(votes) + "|" + ReadFile(journal);
  }
};

inline JournalFiles WriteJournalFiles(const std::string& topicBytes, const std::string& voteBytes,
                                      const std::string& journalBytes) {
  JournalFiles paths;
  WriteFile(paths.topics, topicBytes);
  WriteFile(paths.votes, voteBytes);
  WriteFile(paths.journal, journalBytes);
  return paths;
}

inline void OpenJournalFiles(votedata::DataFiles& files, const JournalFiles& paths) {
  Check(files.topics.Open(paths.topics, false) == votedata::OpenResult::kOpened);
  Check(files.votes.Open(paths.votes, false) == votedata::OpenResult::kOpened);
  Check(files.journal.Open(paths.journal, O_RDWR));
}

// A recovery finds nothing to do and changes no file.
inline void CheckNothingLeftToRecover(const votedata::JournalledFiles& journalled,
                                      const JournalFiles& paths) {
  const std::string before = paths.Contents();
  Check(!votedata::RecoverInterruptedUpdate(journalled));
  Check(paths.Contents() == before);
}

}  // namespace fuzz
