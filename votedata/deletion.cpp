#include "votedata/deletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "votedata/checksum.h"

namespace votedata {

namespace {

constexpr std::array<char, 8> kTrailerMark = {'K', 'I', 'V', 'O', 'R', 'D', 'E', 'L'};
constexpr std::array<char, 8> kTrailerEndMark = {'K', 'I', 'V', 'O', 'R', 'E', 'N', 'D'};
constexpr std::uint32_t kJournalVersion = 2;
constexpr std::uint32_t kJournalVersionWithoutRules = 1;
// Bytes per block of the copies; each copy cuts its blocks at whole records.
constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

std::string JournalPlace(std::string_view operation) {
  return std::string(kJournalFileName) + " " + std::string(operation);
}

[[noreturn]] void JournalFail(int status, std::string_view operation) {
  platform::RunError(status, JournalPlace(operation));
}

int WriteStatus(int err) {
  return err == EROFS ? platform::kStatusWriteProtected : platform::kStatusDiskWrite;
}

// What the sysop is told when the journal could not be made: the file, what
// failed and why, and that the data files were not touched.
std::string Unmade(RewriteKind kind, std::string_view operation, int err) {
  return std::string(kJournalFileName) + " " + std::string(operation) + ": " +
         platform::FileErrorText(err) +
         (kind == RewriteKind::kRepair ? "; nothing was repaired" : "; the topic was not deleted") +
         ", the data files are as they were.";
}

// Ends the program with `line` on the sysop's screen and log (the console's,
// or standard error without one) instead of the run-time error report.
[[noreturn]] void StopWith(platform::Console* log, int status, const std::string& line) {
  if (log != nullptr)
    log->WriteLocalMessageLine(line);
  else
    platform::WriteLocalMessageWithoutConsole(line + "\n");
  platform::Halt(status);
}

// Makes the directory's entries (the journal's creation or removal) durable.
void SyncDirectory(platform::FileSystem& fs, std::string_view dir) {
  if (fs.SyncDirectory(std::string(dir)) != 0)
    JournalFail(WriteStatus(errno), std::string("directory flush"));
}

// Takes the running sum by value, so the writer's own sum stays that of the records. The bytes
// added are the 48 before the checksum field; endMark lies behind it and is compared directly
// instead.
std::uint64_t TrailerChecksum(Checksum sum, const JournalTrailer& trailer) {
  sum.Add(&trailer, offsetof(JournalTrailer, checksum));
  return sum.Value();
}

}  // namespace

// The journal being written: records collected in a block and written at the
// end of what is there, with their checksum.
class JournalWriter {
 public:
  JournalWriter(const platform::FileHandle& file, std::string path, platform::Console* log,
                RewriteKind kind)
      : file_(file),
        path_(std::move(path)),
        log_(log),
        kind_(kind),
        block_(std::make_unique<char[]>(kCopyBlockBytes)) {}

  // Appends `size` bytes of whole records (a run of them may be larger
  // than a block: it is cut at the block's end, the checksum does not mind).
  void Add(const void* records, std::size_t size) {
    const auto* from = static_cast<const char*>(records);
    while (size > 0) {
      // A block that is exactly full stays in memory until more bytes arrive or Flush is called,
      // so the last records reach the file only through an explicit Flush.
      if (used_ == kCopyBlockBytes) Flush();
      const std::size_t n = std::min(size, kCopyBlockBytes - used_);
      std::memcpy(block_.get() + used_, from, n);
      used_ += n;
      from += n;
      size -= n;
    }
  }

  // The sum is taken here and not in Write, so the trailer, which goes straight to Write, stays
  // out of it. Flush must come before such a direct Write, or the trailer would land ahead of
  // records still in the block.
  void Flush() {
    if (used_ == 0) return;
    sum_.Add(block_.get(), used_);
    Write(block_.get(), used_);
    used_ = 0;
  }

  void Write(const void* data, std::size_t size) {
    if (!file_.WriteAt(data, size, offset_)) Unwritten("write", errno);
    offset_ += static_cast<off_t>(size);
  }

  void Sync() {
    if (!file_.Sync()) Unwritten("flush", errno);
  }

  // A journal that cannot be completed is removed before the program stops:
  // the data files are still untouched.
  [[noreturn]] void Abandon(int status, std::string_view place) {
    file_.Files().Unlink(path_);
    platform::RunError(status, place);
  }

  // The journal's own write failed (a full disk, say): it is removed, and the
  // program ends with a message that names it and the reason.
  [[noreturn]] void Unwritten(std::string_view operation, int err) {
    file_.Files().Unlink(path_);
    StopWith(log_, WriteStatus(err), Unmade(kind_, operation, err));
  }

  const Checksum& Sum() const { return sum_; }

 private:
  const platform::FileHandle& file_;
  std::string path_;
  platform::Console* log_;
  RewriteKind kind_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  off_t offset_ = 0;
  Checksum sum_;
};

namespace {

// Reads `size` bytes of the journal at `offset`.
void ReadJournal(const platform::FileHandle& journal, void* buf, std::size_t size, off_t offset) {
  if (!journal.ReadAt(buf, size, offset)) JournalFail(platform::kStatusDiskRead, "read");
}

// The largest std::int32_t. The bound lets ApplyJournal narrow the four trailer fields without
// loss, and keeps the byte counts computed from them far below the 64-bit limit.
constexpr std::uint64_t kMaxRecords = 0x7FFFFFFF;

// True when the journal is complete: see deletion.h.
bool ReadCompleteTrailer(const platform::FileHandle& journal, JournalTrailer* trailer,
                         JournalRulesPart* rules) {
  const off_t size = journal.Size();
  if (size < 0) JournalFail(platform::DosStatusFromErrno(errno), "size");
  if (size < static_cast<off_t>(sizeof(JournalTrailer))) return false;
  const off_t bodyBytes = size - static_cast<off_t>(sizeof(JournalTrailer));
  ReadJournal(journal, trailer, sizeof(JournalTrailer), bodyBytes);
  if (trailer->mark != kTrailerMark || trailer->endMark != kTrailerEndMark ||
      (trailer->version != kJournalVersion && trailer->version != kJournalVersionWithoutRules))
    return false;
  if (trailer->voteStart > kMaxRecords || trailer->voteCount > kMaxRecords ||
      trailer->topicStart > kMaxRecords || trailer->topicCount > kMaxRecords)
    return false;
  std::uint64_t expected =
      trailer->voteCount * kVoteRecordSize + trailer->topicCount * kTopicRecordSize;
  *rules = JournalRulesPart{};
  if (trailer->version == kJournalVersion) {
    if (bodyBytes < static_cast<off_t>(sizeof(JournalRulesPart))) return false;
    ReadJournal(journal, rules, sizeof *rules,
                bodyBytes - static_cast<off_t>(sizeof(JournalRulesPart)));
    if (rules->rulesStart > kMaxRecords || rules->rulesCount > kMaxRecords || rules->present > 1)
      return false;
    expected += rules->rulesCount * kRulesRecordSize + sizeof(JournalRulesPart);
  }
  if (expected != static_cast<std::uint64_t>(bodyBytes)) return false;

  Checksum sum;
  auto block = std::make_unique<char[]>(kCopyBlockBytes);
  for (off_t at = 0; at < bodyBytes;) {
    std::size_t n = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(kCopyBlockBytes), bodyBytes - at));
    ReadJournal(journal, block.get(), n, at);
    sum.Add(block.get(), n);
    at += static_cast<off_t>(n);
  }
  return TrailerChecksum(sum, *trailer) == trailer->checksum;
}

// Copies `count` records of `file`'s size from the journal at `journalOffset`
// to record `first` of `file`, in blocks.
void CopyFromJournal(const platform::FileHandle& journal, off_t journalOffset,
                     const RecordFile& file, std::int32_t first, std::int32_t count) {
  const std::size_t size = file.RecordSize();
  // Rounded down to whole records: 26886 votes or 667 topics fit in a block. Copying 30000 votes
  // thus takes one block of 26886 and one of 3114; a count of 0 copies nothing.
  const auto perBlock = static_cast<std::int32_t>(kCopyBlockBytes / size);
  auto block = std::make_unique<char[]>(static_cast<std::size_t>(perBlock) * size);
  for (std::int32_t done = 0; done < count;) {
    std::int32_t n = std::min(perBlock, count - done);
    ReadJournal(journal, block.get(), static_cast<std::size_t>(n) * size,
                journalOffset + static_cast<off_t>(done) * static_cast<off_t>(size));
    file.WriteBlock(first + done, n, block.get());
    done += n;
  }
}

// Writes the journal's rules records into KIVOR3.DAT (creating it when a
// crash took it) and cuts it after them; made durable with the data files.
void ApplyRules(const DataFiles& files, std::string_view dir, const platform::FileHandle& journal,
                off_t rulesPart, const JournalRulesPart& rules, platform::FileHandle& out) {
  const std::string path = platform::ResolveFileName(dir, kRulesFileName);
  if (!out.Open(path, O_RDWR | O_CREAT, *files.fileSystem))
    platform::FileRunError(platform::DosStatusFromErrno(errno),
                           std::string(kRulesFileName) + " open", path, errno);
  const std::size_t bytes = static_cast<std::size_t>(rules.rulesCount) * kRulesRecordSize;
  std::string block(bytes, '\0');
  if (bytes > 0) ReadJournal(journal, block.data(), bytes, rulesPart);
  const off_t start = static_cast<off_t>(rules.rulesStart * kRulesRecordSize);
  if ((bytes > 0 && !out.WriteAt(block.data(), bytes, start)) ||
      !out.Truncate(start + static_cast<off_t>(bytes)))
    platform::FileRunError(WriteStatus(errno), std::string(kRulesFileName) + " write", path, errno);
}

// Writes a complete journal's records into the data files and removes it.
void ApplyJournal(const DataFiles& files, std::string_view dir, const std::string& path,
                  const platform::FileHandle& journal, const JournalTrailer& trailer,
                  const JournalRulesPart& rules) {
  const auto voteStart = static_cast<std::int32_t>(trailer.voteStart);
  const auto voteCount = static_cast<std::int32_t>(trailer.voteCount);
  const auto topicStart = static_cast<std::int32_t>(trailer.topicStart);
  const auto topicCount = static_cast<std::int32_t>(trailer.topicCount);
  const off_t topicPart = static_cast<off_t>(trailer.voteCount * kVoteRecordSize);

  CopyFromJournal(journal, 0, files.votes, voteStart, voteCount);
  files.votes.Truncate(voteStart + voteCount);
  CopyFromJournal(journal, topicPart, files.topics, topicStart, topicCount);
  files.topics.Truncate(topicStart + topicCount);
  platform::FileHandle rulesFile;
  if (rules.present == 1)
    ApplyRules(files, dir, journal,
               topicPart + static_cast<off_t>(trailer.topicCount * kTopicRecordSize), rules,
               rulesFile);
  files.votes.Sync();
  files.topics.Sync();
  if (rulesFile.IsOpen() && !rulesFile.Sync())
    platform::FileRunError(WriteStatus(errno), std::string(kRulesFileName) + " flush",
                           platform::ResolveFileName(dir, kRulesFileName), errno);
  if (files.fileSystem->Unlink(path) != 0)
    JournalFail(platform::DosStatusFromErrno(errno), "erase");
  SyncDirectory(*files.fileSystem, dir);
}

std::string JournalPath(std::string_view dir) {
  return platform::ResolveFileName(dir, kJournalFileName);
}

}  // namespace

bool DeletionJournalExists(std::string_view dir) {
  struct stat st;
  // A failing stat, for whatever reason, and a name that is not a regular file both count as no
  // journal.
  return ::stat(JournalPath(dir).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

JournalledRewrite::JournalledRewrite(const DataFiles& files, std::string_view dir, RewriteKind kind)
    : files_(files), dir_(dir), path_(JournalPath(dir)) {
  trailer_.mark = kTrailerMark;
  trailer_.endMark = kTrailerEndMark;
  trailer_.version = kJournalVersion;
  trailer_.reserved = static_cast<std::uint32_t>(kind);
  if (!journal_.Open(path_, O_RDWR | O_CREAT | O_TRUNC, *files.fileSystem)) {
    const int err = errno;
    StopWith(files.log,
             err == ENOSPC ? platform::kStatusDiskWrite : platform::DosStatusFromErrno(err),
             Unmade(kind, "create", err));
  }
  writer_ = std::make_unique<JournalWriter>(journal_, path_, files.log, kind);
}

// Defined here because unique_ptr needs the complete JournalWriter to destroy it, and the header
// only declares that class.
JournalledRewrite::~JournalledRewrite() = default;

void JournalledRewrite::AddVote(const VoteRecord& vote) {
  AddVotes(&vote, 1);
}

void JournalledRewrite::AddVotes(const VoteRecord* votes, std::size_t count) {
  writer_->Add(votes, count * sizeof *votes);
  trailer_.voteCount += count;
}

void JournalledRewrite::EndVotes(std::int32_t voteStart) {
  trailer_.voteStart = static_cast<std::uint64_t>(voteStart);
  writer_->Flush();
}

void JournalledRewrite::AddTopic(const TopicRecord& topic) {
  writer_->Add(&topic, sizeof topic);
  ++trailer_.topicCount;
}

void JournalledRewrite::SetRules(std::int32_t rulesStart, std::vector<TopicRulesRecord> rules) {
  rulesPart_.present = 1;
  rulesPart_.rulesStart = static_cast<std::uint64_t>(rulesStart);
  rulesPart_.rulesCount = rules.size();
  rules_ = std::move(rules);
}

void JournalledRewrite::Finish(std::int32_t topicStart) {
  trailer_.topicStart = static_cast<std::uint64_t>(topicStart);
  writer_->Add(rules_.data(), rules_.size() * kRulesRecordSize);
  writer_->Add(&rulesPart_, sizeof rulesPart_);
  writer_->Flush();
  writer_->Sync();

  trailer_.checksum = TrailerChecksum(writer_->Sum(), trailer_);
  writer_->Write(&trailer_, sizeof trailer_);
  writer_->Sync();
  SyncDirectory(*files_.fileSystem, dir_);

  ApplyJournal(files_, dir_, path_, journal_, trailer_, rulesPart_);
}

void JournalledRewrite::Abandon(int status, std::string_view place) {
  writer_->Abandon(status, place);
}

void DeleteTopic(DataFiles& files, std::string_view dir, std::int32_t topic) {
  const platform::DeferBreak noBreakInTheMiddle;
  files.callerVotes.Forget();
  const std::int32_t topicTotal = files.topics.Count();
  if (topic < 0 || topic >= topicTotal) return;
  const std::int32_t voteTotal = files.votes.Count();

  JournalledRewrite rewrite(files, dir, RewriteKind::kDeletion);
  // Votes before the first one on the deleted topic or a later topic stay as
  // they are; from there on the journal holds the new vote records.
  std::int32_t voteStart = voteTotal;
  {
    const auto perBlock = static_cast<std::int32_t>(kCopyBlockBytes / kVoteRecordSize);
    auto block = std::make_unique<VoteRecord[]>(static_cast<std::size_t>(perBlock));
    for (std::int32_t first = 0; first < voteTotal;) {
      std::int32_t want = std::min(perBlock, voteTotal - first);
      std::int32_t got = files.votes.ReadBlock(first, want, block.get());
      if (got < want)
        rewrite.Abandon(platform::kStatusDiskRead, std::string(kVoteFileName) + " read");
      for (std::int32_t i = 0; i < got; ++i) {
        VoteRecord vote = block[static_cast<std::size_t>(i)];
        if (voteStart == voteTotal) {
          if (vote.topicIndex < topic) continue;
          voteStart = first + i;
        }
        if (vote.topicIndex == topic) continue;
        if (vote.topicIndex > topic) --vote.topicIndex;
        rewrite.AddVote(vote);
      }
      first += got;
    }
  }
  rewrite.EndVotes(voteStart);

  {
    const auto perBlock = static_cast<std::int32_t>(kCopyBlockBytes / kTopicRecordSize);
    auto block = std::make_unique<TopicRecord[]>(static_cast<std::size_t>(perBlock));
    for (std::int32_t first = topic + 1; first < topicTotal;) {
      std::int32_t want = std::min(perBlock, topicTotal - first);
      std::int32_t got = files.topics.ReadBlock(first, want, block.get());
      if (got < want)
        rewrite.Abandon(platform::kStatusDiskRead, std::string(kTopicFileName) + " read");
      for (std::int32_t i = 0; i < got; ++i) rewrite.AddTopic(block[static_cast<std::size_t>(i)]);
      first += got;
    }
  }
  // The rules of the later topics move down with them; a record the file
  // lacks is the default it reads as.
  if (const auto rules = ReadRulesFile(files)) {
    std::vector<TopicRulesRecord> moved;
    for (std::int32_t t = topic + 1; t < topicTotal; ++t)
      moved.push_back(static_cast<std::size_t>(t) < rules->records.size()
                          ? rules->records[static_cast<std::size_t>(t)]
                          : TopicRulesRecord{});
    rewrite.SetRules(topic, std::move(moved));
  }
  rewrite.Finish(topic);
}

bool RecoverInterruptedDeletion(const DataFiles& files, std::string_view dir) {
  const platform::DeferBreak noBreakInTheMiddle;
  if (!DeletionJournalExists(dir)) return false;
  const std::string path = JournalPath(dir);
  platform::FileHandle journal;
  if (!journal.Open(path, O_RDONLY, *files.fileSystem)) {
    if (errno == ENOENT) return false;
    JournalFail(platform::DosStatusFromErrno(errno), "open");
  }
  JournalTrailer trailer;
  JournalRulesPart rules;
  if (ReadCompleteTrailer(journal, &trailer, &rules)) {
    ApplyJournal(files, dir, path, journal, trailer, rules);
  } else {
    // The deletion stopped before its journal was complete, so the data files
    // were never touched: the deletion simply did not happen.
    if (files.fileSystem->Unlink(path) != 0)
      JournalFail(platform::DosStatusFromErrno(errno), "erase");
    SyncDirectory(*files.fileSystem, dir);
  }
  return true;
}

JournalState InspectDeletionJournal(std::string_view dir, RewriteKind* kind) {
  if (!DeletionJournalExists(dir)) return JournalState::kNone;
  platform::FileHandle journal;
  if (!journal.Open(JournalPath(dir), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {
    if (errno == ENOENT) return JournalState::kNone;
    JournalFail(platform::DosStatusFromErrno(errno), "open");
  }
  JournalTrailer trailer;
  JournalRulesPart rules;
  if (!ReadCompleteTrailer(journal, &trailer, &rules)) return JournalState::kIncomplete;
  if (kind != nullptr)
    *kind = trailer.reserved == static_cast<std::uint32_t>(RewriteKind::kRepair)
                ? RewriteKind::kRepair
                : RewriteKind::kDeletion;
  return JournalState::kComplete;
}

}  // namespace votedata
