// The deletion journal's reader and its application, on a journal and data
// files made of the input. Half the inputs are a journal the fuzzer filled
// and this target sealed (a trailer with the marks, the counts of the records
// it holds, starts inside the data files, and the checksum), so that the
// application is reached; the others are raw bytes.
//
// What must hold besides "no crash":
//  - a sealed journal is applied: each data file is its records before the
//    start, then the journal's records for it, and nothing after;
//  - any other journal changes no data file;
//  - either way the journal is gone, and a second recovery finds nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_files.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"
#include "votedata/deletion.h"

namespace {

std::string Sealed(const std::string& votePart, const std::string& topicPart,
                   std::uint64_t voteStart, std::uint64_t topicStart) {
  votedata::JournalTrailer trailer{};
  std::memcpy(trailer.mark.data(), "KIVORDEL", 8);
  std::memcpy(trailer.endMark.data(), "KIVOREND", 8);
  trailer.version = 1;
  trailer.voteStart = voteStart;
  trailer.voteCount = votePart.size() / votedata::kVoteRecordSize;
  trailer.topicStart = topicStart;
  trailer.topicCount = topicPart.size() / votedata::kTopicRecordSize;
  votedata::Checksum sum;
  sum.Add(votePart.data(), votePart.size());
  sum.Add(topicPart.data(), topicPart.size());
  sum.Add(&trailer, offsetof(votedata::JournalTrailer, checksum));
  trailer.checksum = sum.Value();
  std::string journal = votePart + topicPart;
  journal.append(reinterpret_cast<const char*>(&trailer), sizeof trailer);
  return journal;
}

// `bytes` cut to whole records of `size`.
std::string Whole(std::string bytes, std::size_t size) {
  bytes.resize(bytes.size() / size * size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dir = fuzz::ScratchDir();
  const std::string topicPath = dir + votedata::kTopicFileName;
  const std::string votePath = dir + votedata::kVoteFileName;
  const std::string journalPath = dir + votedata::kJournalFileName;
  const bool seal = input.ConsumeBool();
  const std::string topicBytes = input.ConsumeRandomLengthString(3 * votedata::kTopicRecordSize);
  const std::string voteBytes = input.ConsumeRandomLengthString(40 * votedata::kVoteRecordSize);
  const std::size_t topics = topicBytes.size() / votedata::kTopicRecordSize;
  const std::size_t votes = voteBytes.size() / votedata::kVoteRecordSize;
  std::string journal, votePart, topicPart;
  std::size_t voteStart = 0, topicStart = 0;
  if (seal) {
    voteStart = input.ConsumeIntegralInRange<std::size_t>(0, votes);
    topicStart = input.ConsumeIntegralInRange<std::size_t>(0, topics);
    votePart = Whole(input.ConsumeRandomLengthString(20 * votedata::kVoteRecordSize),
                     votedata::kVoteRecordSize);
    topicPart = Whole(input.ConsumeRemainingBytesAsString(), votedata::kTopicRecordSize);
    journal = Sealed(votePart, topicPart, voteStart, topicStart);
  } else {
    journal = input.ConsumeRemainingBytesAsString();
  }
  fuzz::WriteFile(topicPath, topicBytes);
  fuzz::WriteFile(votePath, voteBytes);
  fuzz::WriteFile(journalPath, journal);

  votedata::DataFiles files;
  fuzz::Check(files.topics.Open(topicPath, false) == votedata::OpenResult::kOpened);
  fuzz::Check(files.votes.Open(votePath, false) == votedata::OpenResult::kOpened);
  fuzz::Check(votedata::RecoverInterruptedDeletion(files, dir));
  fuzz::Check(!votedata::DeletionJournalExists(dir));
  fuzz::Check(!votedata::RecoverInterruptedDeletion(files, dir));

  if (seal) {
    fuzz::Check(fuzz::ReadFile(votePath) ==
                voteBytes.substr(0, voteStart * votedata::kVoteRecordSize) + votePart);
    fuzz::Check(fuzz::ReadFile(topicPath) ==
                topicBytes.substr(0, topicStart * votedata::kTopicRecordSize) + topicPart);
  } else {
    fuzz::Check(fuzz::ReadFile(votePath) == voteBytes);
    fuzz::Check(fuzz::ReadFile(topicPath) == topicBytes);
  }
  return 0;
}
