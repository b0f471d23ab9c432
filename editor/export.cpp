#include "editor/export.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "editor/screen_output.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/terminal_view.h"
#include "text/text.h"

namespace editor {

namespace {

using votedata::kMaxChoices;
using votedata::kMaxVotableTopics;
using votedata::TopicRecord;
using votedata::UsableChoices;
using votedata::VoteRecord;

constexpr char kPlace[] = "KIVOR.TXT";
constexpr char kLineEnd[] = "\r\n";
constexpr std::int32_t kBlockRecords = 8192;  // votes per read: 312 KiB
constexpr std::size_t kOutputBufferBytes = 1u << 20;
constexpr int kBuckets = kMaxVotableTopics * kMaxChoices;

// The text file being written, through a buffer of its own.
class TextOutput {
 public:
  explicit TextOutput(const std::string& path) {
    // A FIFO or a device in the export's place is never written to.
    if (!file_.Open(path, O_WRONLY | O_CREAT | O_TRUNC))
      platform::FileRunError(platform::DosStatusFromErrno(errno), kPlace, path, errno);
    buffer_.reserve(kOutputBufferBytes);
  }
  void Write(std::string_view text) {
    if (buffer_.size() + text.size() > kOutputBufferBytes) {
      Flush();
      if (text.size() > kOutputBufferBytes) {
        Put(text);
        return;
      }
    }
    buffer_.append(text);
  }
  void WriteLine(std::string_view text = {}) {
    Write(text);
    Write(kLineEnd);
  }
  void Close() {
    Flush();
    file_.Close();
  }

 private:
  void Flush() {
    Put(buffer_);
    buffer_.clear();
  }
  void Put(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!file_.WriteAt(bytes.data(), bytes.size(), offset_))
      platform::FileRunError(platform::kStatusDiskWrite, kPlace, kPlace, errno);
    offset_ += static_cast<off_t>(bytes.size());
  }

  platform::FileHandle file_;
  std::string buffer_;
  off_t offset_ = 0;
};

// The names of the listed votes, each followed by one blank, as one stream in
// the order the export writes them: by topic, by choice, then in vote file
// order. Every choice's names are one stretch of the stream; a window of the
// stream is filled by one pass over the vote file when the export reaches it.
class VoterNames {
 public:
  VoterNames(const votedata::RecordFile& votes, const std::vector<TopicRecord>& topics,
             std::size_t windowBytes)
      : votes_(votes),
        topics_(topics),
        windowBytes_(std::max<std::size_t>(windowBytes, 1)),
        block_(static_cast<std::size_t>(kBlockRecords)) {
    voteCount_ = votes_.Count();
    std::array<std::uint64_t, kBuckets> bytes{};
    ForEachListedVote(
        [&](std::size_t bucket, std::string_view name) { bytes[bucket] += name.size() + 1; });
    std::uint64_t start = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      start_[b] = start;
      start += bytes[b];
    }
    total_ = start;
    for (std::size_t b = 0; b < kBuckets; ++b) end_[b] = b + 1 < kBuckets ? start_[b + 1] : total_;
  }

  // Writes the names of choice `choice` (from 1) of topic record `topic`.
  void WriteChoice(int topic, int choice, TextOutput& out) {
    if (topic >= kMaxVotableTopics) return;
    auto bucket = static_cast<std::size_t>(topic * kMaxChoices + (choice - 1));
    std::uint64_t from = start_[bucket];
    std::uint64_t to = end_[bucket];
    while (from < to) {
      if (from < windowStart_ || from >= windowStart_ + window_.size()) Fill(from);
      std::uint64_t upto = std::min<std::uint64_t>(to, windowStart_ + window_.size());
      out.Write(std::string_view(window_.data() + (from - windowStart_), upto - from));
      from = upto;
    }
  }

 private:
  // Calls `visit(bucket, name)` for every vote that belongs to a listed choice,
  // in vote file order.
  template <typename Visit>
  void ForEachListedVote(Visit visit) {
    for (std::int32_t first = 0; first < voteCount_; first += kBlockRecords) {
      std::int32_t want = std::min(kBlockRecords, voteCount_ - first);
      std::int32_t got = votes_.ReadBlock(first, want, block_.data());
      if (got != want) platform::RunError(platform::kStatusDiskRead, "KIVOR2.DAT");
      for (std::int32_t k = 0; k < got; ++k) {
        const VoteRecord& vote = block_[static_cast<std::size_t>(k)];
        if (vote.topicIndex >= topics_.size()) continue;
        int choice = vote.choiceNumber;
        if (choice < 1 || choice > UsableChoices(topics_[vote.topicIndex])) continue;
        visit(static_cast<std::size_t>(vote.topicIndex * kMaxChoices + (choice - 1)),
              text::CleanView(vote.voterName.View(), cleanName_));
      }
    }
  }

  // Fills the window with the stream from `from` on.
  void Fill(std::uint64_t from) {
    windowStart_ = from;
    window_.assign(static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes_, total_ - from)),
                   ' ');
    const std::uint64_t windowEnd = windowStart_ + window_.size();
    std::array<std::uint64_t, kBuckets> next = start_;
    ForEachListedVote([&](std::size_t bucket, std::string_view name) {
      std::uint64_t at = next[bucket];
      next[bucket] += name.size() + 1;
      // The blank after the name is in the window already.
      std::uint64_t lo = std::max(at, windowStart_);
      std::uint64_t hi = std::min(at + name.size(), windowEnd);
      if (lo < hi)
        std::memcpy(window_.data() + (lo - windowStart_), name.data() + (lo - at), hi - lo);
    });
  }

  const votedata::RecordFile& votes_;
  const std::vector<TopicRecord>& topics_;
  const std::size_t windowBytes_;
  std::vector<VoteRecord> block_;
  std::int32_t voteCount_ = 0;
  std::array<std::uint64_t, kBuckets> start_{};
  std::array<std::uint64_t, kBuckets> end_{};
  std::uint64_t total_ = 0;
  std::vector<char> window_;
  std::uint64_t windowStart_ = 0;
  std::string cleanName_;  // a stored name that held control bytes, without them
};

std::string VotesLine(const TopicRecord& topic, int choice) {
  if (topic.totalVotes == 0) return "votes(0/0%)";
  std::int32_t count = topic.votes[static_cast<std::size_t>(choice - 1)];
  return "votes(" + text::IntToText(count) + "/" +
         text::IntToText(votedata::ChoicePercent(topic, choice)) + "%)";
}

// The stored texts go out without their control bytes: a sysop who looks at
// the file on a terminal must not have it run what a record carried.
void WriteTopic(int record, const TopicRecord& topic, VoterNames& names, TextOutput& out) {
  using text::CleanText;
  out.WriteLine("Topic " + text::IntToText(record + 1) + " - " + CleanText(topic.title.View()));
  out.WriteLine("Topic added by " + CleanText(topic.author.View()) + ".");
  out.WriteLine();
  for (int i = 1; i <= UsableChoices(topic); ++i) {
    out.WriteLine(text::IntToText(i) + ". " +
                  CleanText(topic.choices[static_cast<std::size_t>(i - 1)].View()));
    out.WriteLine(VotesLine(topic, i));
    out.Write("Users who voted on this choice: ");
    names.WriteChoice(record, i, out);
    out.WriteLine();
  }
  out.WriteLine();
}

}  // namespace

void WriteStatistics(const votedata::DataFiles& files, const std::string& path,
                     std::size_t nameWindowBytes) {
  const std::int32_t topicCount = files.topics.Count();
  // The topics that votes can name stay in memory for the whole export.
  std::vector<TopicRecord> votable(
      static_cast<std::size_t>(std::min(topicCount, kMaxVotableTopics)));
  for (std::size_t r = 0; r < votable.size(); ++r)
    files.topics.Read(static_cast<std::int32_t>(r), &votable[r]);

  VoterNames names(files.votes, votable, nameWindowBytes);
  TextOutput out(path);
  out.WriteLine("Quillmar Voting Booth v1.22 Statistics");
  out.WriteLine();
  TopicRecord later{};
  for (std::int32_t r = 0; r < topicCount; ++r) {
    if (r < kMaxVotableTopics) {
      WriteTopic(r, votable[static_cast<std::size_t>(r)], names, out);
    } else {
      files.topics.Read(r, &later);
      WriteTopic(r, later, names, out);
    }
  }
  out.Close();
}

void ExportStatistics(platform::Console& console, const EditorState& state) {
  grid::ConsoleGrid& screen = console.grid;
  screen.WriteLine();
  screen.WriteLine();
  screen.Write("Statistics being exported to \"KIVOR.TXT\"...");
  console.view.Refresh();
  WriteStatistics(state.files, platform::ResolveFileName(state.dir, kPlace));
  screen.WriteLine("Complete.");
  ScreenWaitKey(screen, console.Keys(), "|08[ |09press any key |08]");
}

}  // namespace editor
