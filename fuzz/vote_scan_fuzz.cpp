// The topic and vote record readers and the vote scans, on data files made of
// the input: a topic file, a vote file (any length, torn tails included), a
// caller's name and a topic number.
//
// What must hold besides "no crash":
//  - reading never changes a file;
//  - the files count whole records only, and every record below the count
//    reads;
//  - the vote scan's answer is a vote of that caller on that topic, inside
//    the vote file, and the one-pass scan of the caller's topics agrees with
//    it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_files.h"
#include "votedata/data_files.h"
#include "votedata/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dir = fuzz::ScratchDir();
  const std::string topicPath = dir + votedata::kTopicFileName;
  const std::string votePath = dir + votedata::kVoteFileName;
  const std::string userName = input.ConsumeRandomLengthString(60);
  const auto topic = input.ConsumeIntegralInRange<std::int32_t>(0, votedata::kMaxVotableTopics - 1);
  const std::string topicBytes = input.ConsumeRandomLengthString(4 * votedata::kTopicRecordSize);
  const std::string voteBytes = input.ConsumeRemainingBytesAsString();
  fuzz::WriteFile(topicPath, topicBytes);
  fuzz::WriteFile(votePath, voteBytes);

  {
    votedata::DataFiles files;
    fuzz::Check(files.topics.Open(topicPath, false) == votedata::OpenResult::kOpened);
    fuzz::Check(files.votes.Open(votePath, false) == votedata::OpenResult::kOpened);

    const std::int32_t topics = files.topics.Count();
    const std::int32_t votes = files.votes.Count();
    fuzz::Check(topics ==
                static_cast<std::int32_t>(topicBytes.size() / votedata::kTopicRecordSize));
    fuzz::Check(votes == static_cast<std::int32_t>(voteBytes.size() / votedata::kVoteRecordSize));
    for (std::int32_t n = 0; n < topics; ++n) {
      votedata::TopicRecord record;
      files.topics.Read(n, &record);
    }

    votedata::VoteRecord found{};
    const auto at = votedata::FindVote(files, topic, userName, &found);
    const auto voted = votedata::TopicsVotedBy(files, userName);
    fuzz::Check(at.has_value() == voted.test(static_cast<std::size_t>(topic)));
    if (at) {
      fuzz::Check(*at >= 0 && *at < votes);
      votedata::VoteRecord again;
      files.votes.Read(*at, &again);
      fuzz::Check(again.topicIndex == found.topicIndex && found.topicIndex == topic);
      fuzz::Check(again.voterName.View() == found.voterName.View());
    }
  }

  fuzz::Check(fuzz::ReadFile(topicPath) == topicBytes);
  fuzz::Check(fuzz::ReadFile(votePath) == voteBytes);
  return 0;
}
