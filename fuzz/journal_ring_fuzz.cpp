// The update journal's ring (a header and up to four change records after
// it) and the data files, made of the input: its reader, the replay after a
// machine restart and the commit of what waits, as a program that holds the
// files alone runs them. Records and the header can be sealed first (their
// marks, version and checksums set), with numbers that fit their slots, so
// that the fuzzer reaches the run, the committed prefix and the roll-forward.
//
// What must hold besides "no crash":
//  - a reader's look never fails on a journal it can read;
//  - after two recoveries nothing waits: a third finds nothing and changes no
//    file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/journal_files.h"
#include "votedata/checksum.h"
#include "votedata/data_files.h"
#include "votedata/update_journal.h"

namespace {

using votedata::UpdateJournalHeader;
using votedata::UpdateJournalRecord;

constexpr const char* kThisBoot = "fuzz boot";

void SealRecord(UpdateJournalRecord& r, std::uint32_t sequence, int mark) {
  const char* marks[] = {"KIVORUPD", "KIVORDON", "KIVORVOD"};
  std::memcpy(r.mark.data(), marks[mark % 3], 8);
  std::memcpy(r.endMark.data(), "KIVOREND", 8);
  r.version = 2;
  r.sequence = sequence;
  votedata::Checksum sum;
  sum.Add("KIVORUPD", 8);
  sum.AddWords(reinterpret_cast<const char*>(&r) + 8, offsetof(UpdateJournalRecord, checksum) - 8);
  r.checksum = sum.Value();
}

void SealHeader(UpdateJournalHeader& h, bool thisBoot, std::uint32_t last) {
  std::memcpy(h.mark.data(), "KIVORJNL", 8);
  std::memcpy(h.endMark.data(), "KIVOREND", 8);
  h.version = 2;
  h.bootId = {};
  std::memcpy(h.bootId.data(), thisBoot ? kThisBoot : "an earlier boot", thisBoot ? 9 : 15);
  h.lastSequence = last;
  h.reserved = 0;
  votedata::Checksum sum;
  sum.AddWords(&h, 56);
  h.checksum = sum.Value();
}

template <typename T>
T FromBytes(const std::string& bytes) {
  T value{};
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

template <typename T>
std::string ToBytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool sealHeader = input.ConsumeBool();
  const bool thisBoot = input.ConsumeBool();
  const int slots = input.ConsumeIntegralInRange(0, 4);
  const auto last = input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
  auto header = FromBytes<UpdateJournalHeader>(input.ConsumeBytesAsString(64));
  if (sealHeader) SealHeader(header, thisBoot, last);
  std::string journal = ToBytes(header);
  for (int s = 1; s <= slots; ++s) {
    const bool seal = input.ConsumeBool();
    const int mark = input.ConsumeIntegralInRange(0, 2);
    const std::uint32_t sequence = input.ConsumeBool() ? static_cast<std::uint32_t>(s) : 0;
    auto record = FromBytes<UpdateJournalRecord>(input.ConsumeBytesAsString(48));
    record.topicNumber = input.ConsumeIntegralInRange(-1, 3);
    record.voteNumber = input.ConsumeIntegralInRange(-2, 3);
    record.topicBytes =
        input.ConsumeIntegralInRange<std::int64_t>(-1, 4 * votedata::kTopicRecordSize);
    record.voteBytes =
        input.ConsumeIntegralInRange<std::int64_t>(-1, 4 * votedata::kVoteRecordSize);
    if (seal) SealRecord(record, sequence, mark);
    journal += ToBytes(record);
  }
  const std::string topicBytes = input.ConsumeRandomLengthString(3 * votedata::kTopicRecordSize);
  const std::string voteBytes = input.ConsumeRemainingBytesAsString();
  const fuzz::JournalFiles paths = fuzz::WriteJournalFiles(topicBytes, voteBytes, journal);

  votedata::DataFiles files;
  files.bootId = kThisBoot;
  fuzz::OpenJournalFiles(files, paths);
  const votedata::JournalledFiles journalled = votedata::Journalled(files);

  votedata::JournalTail tail;
  fuzz::Check(votedata::ReadJournalTail(files.journal, &tail));
  votedata::RecoverInterruptedUpdate(journalled);
  votedata::RecoverInterruptedUpdate(journalled);

  fuzz::CheckNothingLeftToRecover(journalled, paths);
  return 0;
}
