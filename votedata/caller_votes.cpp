#include "votedata/caller_votes.h"

#include <algorithm>
#include <vector>

#include "text/text.h"

namespace votedata {

// Names are stored without control bytes; a record written before they were
// removed may hold some, and it still belongs to its caller: it is compared
// without them. Such a record of the whole 36 bytes was cut before it was
// cleaned, so its clean form may stop short of the caller's name: then it is
// the caller's when it is where the caller's name begins.
bool SameVoter(const VoteRecord& vote, std::string_view storedName) {
  const std::string_view stored = vote.voterName.View();
  if (stored == storedName) return true;
  // Without its control bytes a record is shorter than it is, so only a
  // longer one, or one cut at the whole 36 bytes, can still be the caller's.
  if (stored.size() <= storedName.size() && stored.size() != vote.voterName.kCapacity) return false;
  // Nearly every record is clean: then it is not the caller's, since it
  // differs before any control byte.
  const auto [differs, _] =
      std::mismatch(stored.begin(), stored.end(), storedName.begin(), storedName.end());
  if (differs == stored.end()) return false;
  if (!text::IsControlByte(*differs)) return false;
  std::size_t matched = static_cast<std::size_t>(differs - stored.begin());
  for (char c : stored.substr(matched)) {
    if (text::IsControlByte(c)) continue;
    if (matched >= storedName.size() || storedName[matched] != c) return false;
    ++matched;
  }
  return matched == storedName.size() || stored.size() == vote.voterName.kCapacity;
}

void CallerVotes::Refresh(const RecordFile& votes, std::string_view storedName) {
  const std::int32_t count = votes.Count();
  if (storedName != name_ || count < read_) {
    Forget();
    name_ = storedName;
  }
  if (count <= read_) return;
  // A block as large as what is to be read, up to the block size.
  std::vector<VoteRecord> block(
      static_cast<std::size_t>(std::min(kVoteBlockRecords, count - read_)));
  while (read_ < count) {
    const std::int32_t want = std::min(static_cast<std::int32_t>(block.size()), count - read_);
    const std::int32_t got = votes.ReadBlock(read_, want, block.data());
    for (std::int32_t i = 0; i < got; ++i) {
      const VoteRecord& vote = block[static_cast<std::size_t>(i)];
      std::int32_t& known = record_[vote.topicIndex];
      if (known < 0 && SameVoter(vote, name_)) known = read_ + i;
    }
    read_ += got;
    if (got < want) return;  // the file ends sooner (a partial last record is no record)
  }
}

std::int32_t CallerVotes::RecordOf(std::int32_t topic) const {
  if (topic < 0 || topic >= kMaxVotableTopics) return -1;
  return record_[static_cast<std::size_t>(topic)];
}

std::bitset<kMaxVotableTopics> CallerVotes::Topics() const {
  std::bitset<kMaxVotableTopics> voted;
  for (std::size_t t = 0; t < record_.size(); ++t) voted[t] = record_[t] >= 0;
  return voted;
}

void CallerVotes::NoteAppended(std::int32_t topic, std::int32_t record) {
  // Only right after the Refresh that read up to the appended record.
  if (record != read_ || topic < 0 || topic >= kMaxVotableTopics) return;
  std::int32_t& known = record_[static_cast<std::size_t>(topic)];
  if (known < 0) known = record;
  ++read_;
}

void CallerVotes::Forget() {
  name_.clear();
  read_ = 0;
  record_.fill(-1);
}

}  // namespace votedata
