/*
 * Goes through the journals of interrupted changes, the record files and the rules file in turn,
 * printing one line per finding and counting them for the closing line and the return value. The
 * vote walk has to come before the topic pass, because its tallies, once they have gone through
 * CountSharedTopics, are what the stored counts are compared with. The remedy of a finding is not
 * printed here.
 */
#include "editor/maintenance_check.h"

#include <string>
#include <vector>

#include "editor/maintenance_rules.h"
#include "editor/maintenance_survey.h"
#include "editor/net_jobs.h"

namespace editor {

namespace {

void Line(std::FILE* report, const Finding& f) {
  std::fprintf(report, "%s: %s\n", f.where.c_str(), f.problem.c_str());
}

}  // namespace

long CheckDataFiles(const votedata::DataFiles& files, std::string_view dir, std::FILE* report) {
  long problems = 0;
  auto note = [&](const Finding& f) {
    Line(report, f);
    ++problems;
  };
  if (const auto rewrite = InterruptedRewrite(dir)) note(*rewrite);
  // False, because doors may have the files open meanwhile; the repair, which holds them alone,
  // passes true.
  if (const auto update = InterruptedUpdate(files, false)) note(*update);

  const FileShape shape = ShapeOf(files);
  for (const Finding& f : TailFindings(shape)) note(f);
  const auto votable = ReadVotableTopics(files, shape);
  StandingCounts standing =
      WalkVotes(files, shape, votable,
                [&](std::int32_t, const votedata::VoteRecord&, VoteFate, const Finding* f) {
                  if (f != nullptr) note(*f);
                });
  // A shared topic's counts are the network's.
  if (const auto network = CountSharedTopics(files, dir, standing)) note(*network);
  MendTopics(files, shape, votable, standing, 0,
             [&](std::int32_t, const votedata::TopicRecord&, const std::vector<Finding>& findings) {
               for (const Finding& f : findings) note(f);
             });
  for (const Finding& f : SurveyRules(files, shape).findings) note(f);

  const std::string counts = RecordCounts(shape);
  if (problems == 0)
    std::fprintf(report, "%s: no damage found.\n", counts.c_str());
  else
    std::fprintf(report, "%s: %ld %s found.\n", counts.c_str(), problems,
                 problems == 1 ? "problem" : "problems");
  return problems;
}

}  // namespace editor
