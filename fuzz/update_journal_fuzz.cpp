// The update journal's reader and its recovery, on a journal and data files
// made of the input. Most inputs can be sealed first (the marks, the version
// and the checksum of a complete record set), so that the fuzzer reaches the
// record numbers and the roll-forward, not only the checksum test.
//
// What must hold besides "no crash":
//  - a sealed record whose numbers fit the files is finished: the records it
//    names read as its new records afterwards;
//  - a recovery leaves no pending change: a second one finds nothing and
//    changes no file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/journal_files.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"
#include "votedata/update_journal.h"

namespace {

// The journal record in `bytes`, sealed as a complete one.
void Seal(std::string& bytes) {
  using votedata::UpdateJournalRecord;
  bytes.resize(sizeof(UpdateJournalRecord), '\0');
  UpdateJournalRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  std::memcpy(record.mark.data(), "KIVORUPD", 8);
  std::memcpy(record.endMark.data(), "KIVOREND", 8);
  record.version = 1;
  votedata::Checksum sum;
  sum.Add(&record, offsetof(UpdateJournalRecord, checksum));
  record.checksum = sum.Value();
  std::memcpy(bytes.data(), &record, sizeof record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool seal = input.ConsumeBool();
  std::string journal = input.ConsumeRandomLengthString(sizeof(votedata::UpdateJournalRecord) + 64);
  const std::string topicBytes = input.ConsumeRandomLengthString(3 * votedata::kTopicRecordSize);
  const std::string voteBytes = input.ConsumeRemainingBytesAsString();
  if (seal) Seal(journal);
  const fuzz::JournalFiles paths = fuzz::WriteJournalFiles(topicBytes, voteBytes, journal);

  votedata::DataFiles files;
  fuzz::OpenJournalFiles(files, paths);
  const votedata::JournalledFiles journalled = votedata::Journalled(files);

  const bool finished = votedata::RecoverInterruptedUpdate(journalled);
  if (finished) {
    fuzz::Check(seal);
    votedata::UpdateJournalRecord record;
    std::memcpy(&record, journal.data(), sizeof record);
    votedata::TopicRecord topic;
    files.topics.Read(record.topicNumber, &topic);
    fuzz::Check(std::memcmp(&topic, &record.topicAfter, sizeof topic) == 0);
    if (record.voteNumber >= 0) {
      votedata::VoteRecord vote;
      files.votes.Read(record.voteNumber, &vote);
      fuzz::Check(std::memcmp(&vote, &record.voteAfter, sizeof vote) == 0);
    }
  }

  fuzz::CheckNothingLeftToRecover(journalled, paths);
  if (!finished && !seal) {
    // Without a complete record nothing but the journal's mark may change.
    fuzz::Check(fuzz::ReadFile(paths.topics) == topicBytes &&
                fuzz::ReadFile(paths.votes) == voteBytes);
  }
  return 0;
}
