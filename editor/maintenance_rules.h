// The check of KIVOR3.DAT, the ballot rules of the topics
// (votedata/topic_rules.h), for /CHECK and /REPAIR: one record per whole topic
// record, each of known values. A board without the file has nothing to check.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/maintenance_survey.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace editor {

struct RulesSurvey {
  bool present = false;           // the board has KIVOR3.DAT
  std::vector<Finding> findings;  // each broken rule, with what a repair does
  // What a repair writes: `mended` replaces the file from record `firstChange`
  // on (to one record per topic); nothing when firstChange is `topicRecords`
  // and the file already has that length.
  std::int32_t firstChange = 0;
  std::vector<votedata::TopicRulesRecord> mended;
  bool NeedsRewrite() const { return !findings.empty(); }
};

// Reads KIVOR3.DAT against the `shape` of the record files.
RulesSurvey SurveyRules(const votedata::DataFiles& files, const FileShape& shape);

}  // namespace editor
