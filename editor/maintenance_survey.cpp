/*
 * Finds what is wrong with the topic and vote files and builds the mended topic records in memory;
 * the check prints the findings, the repair also acts on them. ShapeOf measures the files,
 * ReadVotableTopics loads the topics that votes can name, WalkVotes decides on each vote and
 * tallies those that stand, and MendTopics sets the topics against these tallies. The shape and
 * the tallies are handed from step to step, so the files must not change in between. A block that
 * comes back short ends the job through RunError, so no tally rests on part of a file.
 */
#include "editor/maintenance_survey.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/program.h"
#include "text/cp437.h"
#include "text/text.h"
#include "votedata/deletion.h"
#include "votedata/update_journal.h"

namespace editor {

namespace {

using text::IntToText;
using votedata::kMaxChoices;
using votedata::kMaxVotableTopics;
using votedata::kVoteBlockRecords;
using votedata::TopicRecord;
using votedata::VoteRecord;

constexpr std::int32_t kTopicBlockRecords = 256;
constexpr std::int32_t kPrefetchAhead = 16;
constexpr std::int32_t kMaxCount = 32767;  // the most a 16-bit count holds

std::string VotePlace(std::int32_t record) {
  return std::string(votedata::kVoteFileName) + " record " + IntToText(record);
}

// A caller's name as the report shows it: without control bytes, as UTF-8.
std::string Shown(std::string_view text) {
  return "\"" + text::Cp437ToUtf8(text::CleanText(text)) + "\"";
}

// The standing votes by (topic, caller), to find a caller's second vote on a
// topic: open addressing over record numbers, each slot keeping 32 bits of the
// key's hash besides its record. Equal tags are compared in full, with the
// earlier record read back, so no two different callers are ever taken for one.
class VoterIndex {
 public:
  // Twice as many slots as votes, at least 16, rounded up to a power of two so that a mask can
  // pick the slot: 1000 votes give 2048 slots. Each vote takes at most one slot, so the table is
  // never more than half full and the search in Insert, which has no other end, meets a free slot.
  explicit VoterIndex(std::int32_t votes) {
    std::size_t want = std::max<std::size_t>(16, static_cast<std::size_t>(votes) * 2);
    slots_.assign(std::bit_ceil(want), Slot{0, -1});
    mask_ = slots_.size() - 1;
  }

  // The record number of the standing vote that `vote` (record `record`,
  // whose Hash is `h`) repeats, or -1 after noting `vote` as standing.
  // `earlier(n)` gives record n.
  template <typename Earlier>
  std::int32_t Insert(std::int32_t record, const VoteRecord& vote, std::uint64_t h,
                      Earlier&& earlier) {
    // The slot comes from the low bits and the tag from the high half, so different keys that meet
    // in one slot still mostly differ in their tags.
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = static_cast<std::size_t>(h) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      // Slots are never freed again, so an equal key cannot lie beyond the first free one.
      if (s.record < 0) {
        s = Slot{tag, record};
        return -1;
      }
      // The tag is compared first because earlier() may have to read the record back from the
      // file.
      if (s.tag == tag && SameKey(earlier(s.record), vote)) return s.record;
    }
  }

  // Asks the processor for the slot where a key of hash `h` starts, ahead of
  // its Insert: the table is far larger than the caches.
  void Prefetch(std::uint64_t h) const {
    // The 1 announces a write, as Insert stores into the free slot it finds for a new key.
    __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & mask_], 1);
  }

  // A caller's votes are told by the name without its control bytes, as the
  // door tells them (names are stored clean; older records may hold some).
  static std::uint64_t Hash(const VoteRecord& vote) {
    // FNV-1a over the topic and then the cleaned name. It must cover just what SameKey compares:
    // if it took in a control byte, two votes of one caller could start at different slots and
    // never be compared.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto add = [&h](unsigned char b) {
      h ^= b;
      h *= 0x100000001b3ULL;
    };
    add(vote.topicIndex);
    std::string storage;
    for (char c : text::CleanView(vote.voterName.View(), storage))
      add(static_cast<unsigned char>(c));
    // Spread the low bits, which pick the slot.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return h;
  }

 private:
  struct Slot {
    std::uint32_t tag;
    // -1 while the slot is free.
    std::int32_t record;
  };

  static bool SameKey(const VoteRecord& a, const VoteRecord& b) {
    // Two buffers, since the view that CleanView returns may lie in the one it was given, and both
    // views are needed at once.
    std::string sa, sb;
    return a.topicIndex == b.topicIndex &&
           text::CleanView(a.voterName.View(), sa) == text::CleanView(b.voterName.View(), sb);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

std::string TooLong(std::string_view field, std::size_t length, std::size_t capacity) {
  return std::string(field) + " is " + IntToText(static_cast<std::int64_t>(length)) +
         " characters long, more than its " + IntToText(static_cast<std::int64_t>(capacity));
}

// Cuts a counted string's length to its capacity; a finding when it was longer.
template <std::size_t N>
void MendLength(text::CountedString<N>& field, std::string_view name, const std::string& where,
                std::vector<Finding>& findings) {
  // The stored length byte can say up to 255 whatever N is. Only that byte is changed; the
  // characters within the field stay as they are.
  if (field.length <= N) return;
  findings.push_back({where, TooLong(name, field.length, N), "cut to " + IntToText(N)});
  field.length = static_cast<std::uint8_t>(N);
}

}  // namespace

// Records are numbered from 0 and topics from 1, so record 4 is shown as topic 5.
std::string TopicPlace(std::int32_t record) {
  return std::string(votedata::kTopicFileName) + " record " + IntToText(record) + " (topic " +
         IntToText(std::int64_t{record} + 1) + ")";
}

// Only tells the state of the journal; the repair calls RecoverInterruptedDeletion itself after
// reporting it. The kind is named only for a complete journal.
std::optional<Finding> InterruptedRewrite(std::string_view dir) {
  votedata::RewriteKind kind = votedata::RewriteKind::kDeletion;
  switch (votedata::InspectDeletionJournal(dir, &kind)) {
    case votedata::JournalState::kNone:
      break;
    case votedata::JournalState::kIncomplete:
      return Finding{votedata::kJournalFileName,
                     "a topic deletion or a repair stopped before its journal was complete; the "
                     "next start undoes it",
                     "undone"};
    case votedata::JournalState::kComplete:
      return Finding{
          votedata::kJournalFileName,
          std::string(kind == votedata::RewriteKind::kRepair ? "a repair" : "a topic deletion") +
              " stopped after its journal was complete; the next start finishes it",
          "finished"};
  }
  return std::nullopt;
}

// None when no journal is open. A journal from another boot is reported as a whole, before any
// single record is looked for; otherwise the one interrupted change is named by its topic and, if
// voteNumber is not negative, by its vote.
std::optional<Finding> InterruptedUpdate(const votedata::DataFiles& files, bool alone) {
  if (!files.journal.IsOpen()) return std::nullopt;
  // After the machine stopped, the data files may lack changes the journal
  // holds: they are written again before anyone reads the files as a door
  // does.
  if (votedata::JournalFromAnotherBoot(files.journal, files.bootId))
    return Finding{votedata::kUpdateJournalFileName,
                   "changes stored before the machine last started may not all be in the data "
                   "files yet; the next start writes them again",
                   "finished"};
  votedata::UpdateJournalRecord record;
  if (!votedata::FindInterruptedUpdate(votedata::Journalled(files), &record, alone))
    return std::nullopt;
  std::string change = "a change of " + TopicPlace(record.topicNumber);
  if (record.voteNumber >= 0) change += " and " + VotePlace(record.voteNumber);
  return Finding{votedata::kUpdateJournalFileName,
                 change + " stopped before it was finished; the next start finishes it",
                 "finished"};
}

FileShape ShapeOf(const votedata::DataFiles& files) {
  FileShape shape;
  auto measure = [](const votedata::RecordFile& file, std::int32_t& records, std::int64_t& tail) {
    const off_t bytes = file.Handle().Size();
    if (bytes < 0) platform::RunError(platform::DosStatusFromErrno(errno), file.Path() + " size");
    records = file.Count();
    // What the size has beyond the whole records: 10 records of 100 bytes in a file of 1050 bytes
    // leave a tail of 50.
    tail = static_cast<std::int64_t>(bytes) -
           static_cast<std::int64_t>(records) * static_cast<std::int64_t>(file.RecordSize());
  };
  measure(files.topics, shape.topicRecords, shape.topicTailBytes);
  measure(files.votes, shape.voteRecords, shape.voteTailBytes);
  return shape;
}

std::vector<Finding> TailFindings(const FileShape& shape) {
  std::vector<Finding> findings;
  auto tail = [&](const char* name, std::int32_t records, std::int64_t bytes) {
    if (bytes == 0) return;
    // The torn record is named by the number it would have had, which equals the count of whole
    // records because numbering starts at 0.
    findings.push_back({std::string(name) + " record " + IntToText(records),
                        "a torn record: " + IntToText(bytes) + " bytes after the last whole record",
                        "cut off"});
  };
  tail(votedata::kTopicFileName, shape.topicRecords, shape.topicTailBytes);
  tail(votedata::kVoteFileName, shape.voteRecords, shape.voteTailBytes);
  return findings;
}

std::string RecordCounts(const FileShape& shape) {
  return std::string(votedata::kTopicFileName) + ": " + IntToText(shape.topicRecords) +
         " topics, " + votedata::kVoteFileName + ": " + IntToText(shape.voteRecords) + " votes";
}

// Holds only the first kMaxVotableTopics topics; MendTopics reads the others from the file in
// blocks. The position in the result is the record number, and WalkVotes and MendTopics index by
// it.
std::vector<TopicRecord> ReadVotableTopics(const votedata::DataFiles& files,
                                           const FileShape& shape) {
  std::vector<TopicRecord> topics(
      static_cast<std::size_t>(std::min(shape.topicRecords, kMaxVotableTopics)));
  const auto n = static_cast<std::int32_t>(topics.size());
  if (n > 0 && files.topics.ReadBlock(0, n, topics.data()) != n)
    platform::RunError(platform::kStatusDiskRead, std::string(votedata::kTopicFileName) + " read");
  return topics;
}

// Takes the votes in file order and calls `visit` once for each, so of a caller's votes on one
// topic the first that passes the other tests stands. The tests run in the order topic, choice,
// count limit, repeat; a vote that fails one is neither counted nor entered in the index. The
// result holds the standing votes by topic and choice.
StandingCounts WalkVotes(const votedata::DataFiles& files, const FileShape& shape,
                         const std::vector<TopicRecord>& votable, const VoteVisit& visit) {
  StandingCounts counts(votable.size(), std::array<std::int32_t, kMaxChoices>{});
  // A topic's total is a 16-bit count as well: two choices of 20000 votes each fit, but their sum
  // of 40000 does not.
  std::vector<std::int32_t> totals(votable.size(), 0);
  VoterIndex voters(shape.voteRecords);
  std::vector<VoteRecord> block(static_cast<std::size_t>(kVoteBlockRecords));
  std::vector<std::uint64_t> hashes(block.size());
  // Declared outside the loop because `earlier` captures it by reference and must see which block
  // is in memory.
  std::int32_t blockFirst = 0;
  VoteRecord fetched{};
  // A record of the current block is taken from memory, an older one read back into the single
  // buffer `fetched`, so the reference is good only until the next call.
  auto earlier = [&](std::int32_t n) -> const VoteRecord& {
    if (n >= blockFirst) return block[static_cast<std::size_t>(n - blockFirst)];
    files.votes.Read(n, &fetched);
    return fetched;
  };

  for (; blockFirst < shape.voteRecords; blockFirst += kVoteBlockRecords) {
    const std::int32_t want = std::min(kVoteBlockRecords, shape.voteRecords - blockFirst);
    if (files.votes.ReadBlock(blockFirst, want, block.data()) != want)
      platform::RunError(platform::kStatusDiskRead, std::string(votedata::kVoteFileName) + " read");
    // The keys' hashes first, so that each slot can be fetched from memory
    // a few votes before it is needed.
    for (std::int32_t k = 0; k < want; ++k)
      hashes[static_cast<std::size_t>(k)] = VoterIndex::Hash(block[static_cast<std::size_t>(k)]);
    for (std::int32_t k = 0; k < want; ++k) {
      // Only the hashes of this block are filled in, so looking ahead stops at its end; the first
      // 16 votes of each block are inserted without a prefetch.
      if (k + kPrefetchAhead < want)
        voters.Prefetch(hashes[static_cast<std::size_t>(k + kPrefetchAhead)]);
      const std::int32_t record = blockFirst + k;
      VoteRecord& vote = block[static_cast<std::size_t>(k)];
      const int topic = vote.topicIndex;
      const int choice = vote.choiceNumber;
      // Must come before `topic` indexes votable, counts and totals below.
      if (topic >= static_cast<int>(votable.size())) {
        Finding f{VotePlace(record),
                  "names topic " + IntToText(topic + 1) + " (record " + IntToText(topic) +
                      "), which does not exist",
                  "dropped"};
        visit(record, vote, VoteFate::kDropped, &f);
        continue;
      }
      const int choices = votedata::UsableChoices(votable[static_cast<std::size_t>(topic)]);
      // Choices are numbered from 1, so 0 is refused here and choice - 1 below is a valid slot:
      // with 3 choices, 1 to 3 pass.
      if (choice < 1 || choice > choices) {
        Finding f{VotePlace(record),
                  "names choice " + IntToText(choice) + " of topic " + IntToText(topic + 1) +
                      ", which has " + IntToText(choices) + (choices == 1 ? " choice" : " choices"),
                  "dropped"};
        visit(record, vote, VoteFate::kDropped, &f);
        continue;
      }
      std::int32_t& count =
          counts[static_cast<std::size_t>(topic)][static_cast<std::size_t>(choice - 1)];
      std::int32_t& total = totals[static_cast<std::size_t>(topic)];
      // Comes before Insert, so a vote refused here is not noted as its caller's standing vote. It
      // also keeps each tally and each topic's sum at 32767 or less, so they fit the 16-bit fields
      // they are compared with.
      if (count == kMaxCount || total == kMaxCount) {
        Finding f{VotePlace(record),
                  "one vote more than " +
                      std::string(count == kMaxCount ? "choice " + IntToText(choice)
                                                     : "topic " + IntToText(topic + 1)) +
                      " can count (" + IntToText(kMaxCount) + ")",
                  "dropped"};
        visit(record, vote, VoteFate::kDropped, &f);
        continue;
      }
      const bool overlong = vote.voterName.length > text::CountedString<36>::kCapacity;
      const std::uint8_t storedLength = vote.voterName.length;
      // Cut in the block itself, so that later votes are compared with the cut name and the
      // visitor receives the mended record.
      if (overlong) vote.voterName.length = text::CountedString<36>::kCapacity;
      // (A name longer than its field hashes as cut: Hash reads it so.)
      const std::int32_t first =
          voters.Insert(record, vote, hashes[static_cast<std::size_t>(k)], earlier);
      if (first >= 0) {
        // A dropped vote is handed on as the file holds it. It is not in the index, so no later
        // vote is compared with it.
        vote.voterName.length = storedLength;
        Finding f{VotePlace(record),
                  "a second vote of " + Shown(vote.voterName.View()) + " on topic " +
                      IntToText(topic + 1) + " (the first is record " + IntToText(first) + ")",
                  "dropped"};
        visit(record, vote, VoteFate::kDropped, &f);
        continue;
      }
      // Reached only when every test has passed; both are references into the tallies, so the
      // limit test of the next vote sees the new values.
      ++count;
      ++total;
      if (overlong) {
        Finding f{VotePlace(record), TooLong("voterName", storedLength, 36), "cut to 36"};
        visit(record, vote, VoteFate::kStandsMended, &f);
      } else {
        visit(record, vote, VoteFate::kStands, nullptr);
      }
    }
  }
  return counts;
}

namespace {

// Topic record `record` as a repair leaves it, with a finding for each change
// (none when it is sound). `standing` is null for a record that no vote can
// name: all its counts stand at 0.
TopicRecord MendTopic(std::int32_t record, const TopicRecord& topic,
                      const std::array<std::int32_t, kMaxChoices>* standing,
                      std::vector<Finding>& findings) {
  // The changes go into a copy, so the findings can still quote the stored values from `topic`.
  TopicRecord mended = topic;
  const std::string where = TopicPlace(record);
  // Mended before the choice texts, because the loop over them takes its bound from
  // mended.choiceCount and must stay inside the array.
  if (topic.choiceCount < 0 || topic.choiceCount > kMaxChoices) {
    mended.choiceCount = static_cast<std::int16_t>(votedata::UsableChoices(topic));
    findings.push_back({where, "choiceCount is " + IntToText(topic.choiceCount) + ", not 0-20",
                        "set to " + IntToText(mended.choiceCount)});
  }
  MendLength(mended.title, "title", where, findings);
  MendLength(mended.author, "author", where, findings);
  for (int i = 1; i <= mended.choiceCount; ++i)
    MendLength(mended.choices[static_cast<std::size_t>(i - 1)], "choice " + IntToText(i), where,
               findings);

  std::int32_t sum = 0;
  // Runs over all slots, not just the used ones: WalkVotes lets no vote stand for a choice past
  // the usable ones, so a count left over in such a slot is found too.
  for (int i = 1; i <= kMaxChoices; ++i) {
    const auto slot = static_cast<std::size_t>(i - 1);
    const std::int32_t votes = standing != nullptr ? (*standing)[slot] : 0;
    sum += votes;
    const auto want = static_cast<std::int16_t>(votes);
    if (topic.votes[slot] == want) continue;
    mended.votes[slot] = want;
    findings.push_back({where,
                        "choice " + IntToText(i) + " counts " + IntToText(topic.votes[slot]) +
                            " votes, the vote records " + IntToText(votes),
                        "set to " + IntToText(want)});
  }
  const auto total = static_cast<std::int16_t>(sum);
  // Set against the sum of the tallies, not of the stored counts: tallies of 3 and 2 with a stored
  // total of 6 give "set to 5".
  if (topic.totalVotes != total) {
    mended.totalVotes = total;
    findings.push_back(
        {where,
         "totalVotes is " + IntToText(topic.totalVotes) + ", the vote records " + IntToText(sum),
         "set to " + IntToText(total)});
  }
  return mended;
}

}  // namespace

// Visits every record from `from` to the end, sound ones with an empty list, because the repair
// has to write each record after the first changed one. The list is one buffer cleared for every
// record, so a visitor must use it before it returns.
void MendTopics(const votedata::DataFiles& files, const FileShape& shape,
                const std::vector<TopicRecord>& votable, const StandingCounts& standing,
                std::int32_t from, const TopicVisit& visit) {
  std::vector<Finding> findings;
  auto mend = [&](std::int32_t record, const TopicRecord& topic) {
    findings.clear();
    const auto slot = static_cast<std::size_t>(record);
    const TopicRecord mended =
        MendTopic(record, topic, slot < standing.size() ? &standing[slot] : nullptr, findings);
    visit(record, mended, findings);
  };
  const auto held = static_cast<std::int32_t>(votable.size());
  for (std::int32_t record = from; record < held; ++record)
    mend(record, votable[static_cast<std::size_t>(record)]);
  // Starts after the topics held in memory, but not before `from`, so no record is visited twice:
  // with 200 held, a `from` of 10 starts here at 200 and one of 250 at 250.
  ForEachTopic(files, shape, mend, std::max(from, held));
}

// Reads in blocks so that memory does not grow with the file: 600 topics from 0 on come as 256,
// 256 and 88. The record given to `visit` lies in the block and is overwritten by the next read.
void ForEachTopic(const votedata::DataFiles& files, const FileShape& shape,
                  const std::function<void(std::int32_t, const TopicRecord&)>& visit,
                  std::int32_t from) {
  std::vector<TopicRecord> block(static_cast<std::size_t>(kTopicBlockRecords));
  for (std::int32_t first = from; first < shape.topicRecords; first += kTopicBlockRecords) {
    const std::int32_t want = std::min(kTopicBlockRecords, shape.topicRecords - first);
    if (files.topics.ReadBlock(first, want, block.data()) != want)
      platform::RunError(platform::kStatusDiskRead,
                         std::string(votedata::kTopicFileName) + " read");
    for (std::int32_t k = 0; k < want; ++k) visit(first + k, block[static_cast<std::size_t>(k)]);
  }
}

}  // namespace editor
