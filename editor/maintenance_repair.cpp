#include "editor/maintenance_repair.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/maintenance_rules.h"
#include "editor/maintenance_survey.h"
#include "editor/net_jobs.h"
#include "platform/program.h"
#include "votedata/deletion.h"
#include "votedata/update_journal.h"

namespace editor {

namespace {

using votedata::kVoteBlockRecords;
using votedata::TopicRecord;
using votedata::VoteRecord;

void Line(std::FILE* report, const Finding& f) {
  std::fprintf(report, "%s: %s: %s\n", f.where.c_str(), f.problem.c_str(), f.remedy.c_str());
}

// What the survey decided for the vote records.
struct VotePlan {
  std::vector<bool> dropped;  // by record number
  std::int32_t firstChange;   // the first record dropped or mended; the count when none
};

// Writes the new ends of both files through the journal: the standing votes
// from the first changed vote record on, and the mended topics from
// `topicStart` on.
void Rewrite(const votedata::DataFiles& files, std::string_view dir, const FileShape& shape,
             const VotePlan& plan, const std::vector<TopicRecord>& votable,
             const StandingCounts& standing, std::int32_t topicStart, const RulesSurvey& rules) {
  votedata::JournalledRewrite rewrite(files, dir, votedata::RewriteKind::kRepair);
  if (rules.NeedsRewrite()) rewrite.SetRules(rules.firstChange, rules.mended);
  std::vector<VoteRecord> block(static_cast<std::size_t>(kVoteBlockRecords));
  for (std::int32_t first = plan.firstChange; first < shape.voteRecords;
       first += kVoteBlockRecords) {
    const std::int32_t want = std::min(kVoteBlockRecords, shape.voteRecords - first);
    if (files.votes.ReadBlock(first, want, block.data()) != want)
      rewrite.Abandon(platform::kStatusDiskRead, std::string(votedata::kVoteFileName) + " read");
    // The votes that stay, moved together and cut to their fields.
    std::size_t kept = 0;
    for (std::int32_t k = 0; k < want; ++k) {
      if (plan.dropped[static_cast<std::size_t>(first + k)]) continue;
      if (kept != static_cast<std::size_t>(k)) block[kept] = block[static_cast<std::size_t>(k)];
      VoteRecord& vote = block[kept++];
      vote.voterName.length = static_cast<std::uint8_t>(vote.voterName.Size());
    }
    rewrite.AddVotes(block.data(), kept);
  }
  rewrite.EndVotes(plan.firstChange);

  MendTopics(files, shape, votable, standing, topicStart,
             [&](std::int32_t, const TopicRecord& mended, const std::vector<Finding>&) {
               rewrite.AddTopic(mended);
             });
  rewrite.Finish(topicStart);
}

}  // namespace

long RepairDataFiles(const votedata::DataFiles& files, std::string_view dir, std::FILE* report) {
  long changes = 0;
  auto note = [&](const Finding& f) {
    Line(report, f);
    ++changes;
  };

  // What the next start would do, first: the survey reads the files as they
  // are once it is done.
  if (const auto rewrite = InterruptedRewrite(dir)) {
    note(*rewrite);
    votedata::RecoverInterruptedDeletion(files, dir);
  }
  if (files.journal.IsOpen()) {
    if (const auto update = InterruptedUpdate(files, true)) note(*update);
    // Every change the journal holds is in the files, durably, and the
    // journal empty, before the files change by other ways (see
    // votedata/update_journal.h).
    votedata::ReplayAndEmptyJournal(votedata::Journalled(files));
  }

  const FileShape shape = ShapeOf(files);
  const std::vector<Finding> tails = TailFindings(shape);
  for (const Finding& f : tails) note(f);
  const auto votable = ReadVotableTopics(files, shape);
  VotePlan plan{std::vector<bool>(static_cast<std::size_t>(shape.voteRecords)), shape.voteRecords};
  StandingCounts standing =
      WalkVotes(files, shape, votable,
                [&](std::int32_t record, const VoteRecord&, VoteFate fate, const Finding* f) {
                  if (fate == VoteFate::kStands) return;
                  if (f != nullptr) note(*f);
                  plan.firstChange = std::min(plan.firstChange, record);
                  if (fate == VoteFate::kDropped)
                    plan.dropped[static_cast<std::size_t>(record)] = true;
                });
  std::int32_t topicStart = shape.topicRecords;
  // A shared topic's counts are the network's.
  if (const auto network = CountSharedTopics(files, dir, standing)) note(*network);
  MendTopics(files, shape, votable, standing, 0,
             [&](std::int32_t record, const TopicRecord&, const std::vector<Finding>& findings) {
               for (const Finding& f : findings) note(f);
               if (!findings.empty()) topicStart = std::min(topicStart, record);
             });

  const RulesSurvey rules = SurveyRules(files, shape);
  for (const Finding& f : rules.findings) note(f);

  const bool rewrite = !tails.empty() || plan.firstChange < shape.voteRecords ||
                       topicStart < shape.topicRecords || rules.NeedsRewrite();
  if (rewrite) Rewrite(files, dir, shape, plan, votable, standing, topicStart, rules);

  const std::string counts = RecordCounts(ShapeOf(files));
  if (changes == 0)
    std::fprintf(report, "%s: no damage found, nothing changed.\n", counts.c_str());
  else
    std::fprintf(report, "%s: %ld %s made.\n", counts.c_str(), changes,
                 changes == 1 ? "repair" : "repairs");
  return changes;
}

}  // namespace editor
