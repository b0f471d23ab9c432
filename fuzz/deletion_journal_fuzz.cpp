// The deletion journal's reader and its application, on a journal and data
// files made of the input. Half the inputs are a journal the fuzzer filled
// and this target sealed (a trailer with the marks, the counts of the records
// it holds, starts inside the data files, and the checksum), so that the
// application is reached; the others are raw bytes.
//
// What must hold besides "no crash":
//  - a sealed journal is applied: each data file is its records before the
//    start, then the journal's records for it, and nothing after (KIVOR3.DAT
//    too, for a journal of version 2 with rules; without, it is not made);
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

// A journal of version 2 when `rules` is given: its rules records (to go
// from record `rulesStart` of KIVOR3.DAT on) and the rules part follow the
// topic records.
std::string Sealed(const std::string& votePart, const std::string& topicPart,
                   std::uint64_t voteStart, std::uint64_t topicStart,
                   const std::string* rules = nullptr, std::uint64_t rulesStart = 0) {
  votedata::JournalTrailer trailer{};
  std::memcpy(trailer.mark.data(), "KIVORDEL", 8);
  std::memcpy(trailer.endMark.data(), "KIVOREND", 8);
  trailer.version = rules != nullptr ? 2 : 1;
  std::string rulesPart;
  if (rules != nullptr) {
    votedata::JournalRulesPart part{};
    part.rulesStart = rulesStart;
    part.rulesCount = rules->size() / votedata::kRulesRecordSize;
    part.present = 1;
    rulesPart = *rules + std::string(reinterpret_cast<const char*>(&part), sizeof part);
  }
  trailer.voteStart = voteStart;
  trailer.voteCount = votePart.size() / votedata::kVoteRecordSize;
  trailer.topicStart = topicStart;
  trailer.topicCount = topicPart.size() / votedata::kTopicRecordSize;
  votedata::Checksum sum;
  sum.Add(votePart.data(), votePart.size());
  sum.Add(topicPart.data(), topicPart.size());
  sum.Add(rulesPart.data(), rulesPart.size());
  sum.Add(&trailer, offsetof(votedata::JournalTrailer, checksum));
  trailer.checksum = sum.Value();
  std::string journal = votePart + topicPart + rulesPart;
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
  std::size_t voteStart = 0, topicStart = 0, rulesStart = 0;
  const std::string rulesPath = dir + votedata::kRulesFileName;
  bool withRules = false;
  std::string rulesBytes, rulesPart;
  if (seal) {
    voteStart = input.ConsumeIntegralInRange<std::size_t>(0, votes);
    topicStart = input.ConsumeIntegralInRange<std::size_t>(0, topics);
    withRules = input.ConsumeBool();
    votePart = Whole(input.ConsumeRandomLengthString(20 * votedata::kVoteRecordSize),
                     votedata::kVoteRecordSize);
    if (withRules) {
      rulesStart = input.ConsumeIntegralInRange<std::size_t>(0, topics);
      rulesBytes = input.ConsumeRandomLengthString(5 * votedata::kRulesRecordSize);
      rulesPart = Whole(input.ConsumeRandomLengthString(5 * votedata::kRulesRecordSize),
                        votedata::kRulesRecordSize);
    }
    topicPart = Whole(input.ConsumeRemainingBytesAsString(), votedata::kTopicRecordSize);
    journal = Sealed(votePart, topicPart, voteStart, topicStart, withRules ? &rulesPart : nullptr,
                     rulesStart);
  } else {
    journal = input.ConsumeRemainingBytesAsString();
  }
  if (withRules)
    fuzz::WriteFile(rulesPath, rulesBytes);
  else
    fuzz::RemoveFile(rulesPath);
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
    if (withRules) {
      // What lay before the start, zeros where the file was shorter.
      std::string kept = rulesBytes.substr(0, rulesStart * votedata::kRulesRecordSize);
      kept.resize(rulesStart * votedata::kRulesRecordSize, '\0');
      fuzz::Check(fuzz::ReadFile(rulesPath) == kept + rulesPart);
    } else {
      fuzz::Check(fuzz::ReadFile(rulesPath) == "<none>");
    }
  } else {
    fuzz::Check(fuzz::ReadFile(votePath) == voteBytes);
    fuzz::Check(fuzz::ReadFile(topicPath) == topicBytes);
  }
  return 0;
}
