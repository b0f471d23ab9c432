// KIVOR3.DAT, the ballot rules of the topics, as /CHECK and /REPAIR read it
// and as the door reads it: a rules file of the input's bytes beside a topic
// file of a number of topics the input chooses.
//
// What must hold besides "no crash":
//  - every rule read lies within its known values;
//  - the file a repair writes (the records before its first change, then
//    what it mends) is one known record per topic, found sound by a second
//    survey, and reads as the same rules as the damaged file did.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "editor/maintenance_rules.h"
#include "fuzz/fuzz_files.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string dir = fuzz::ScratchDir();
  const std::string topicPath = dir + votedata::kTopicFileName;
  const std::string rulesPath = dir + votedata::kRulesFileName;
  const auto topics = input.ConsumeIntegralInRange<std::int32_t>(0, 40);
  fuzz::WriteFile(topicPath,
                  std::string(static_cast<std::size_t>(topics) * votedata::kTopicRecordSize, '\0'));
  const std::string rules = input.ConsumeRemainingBytesAsString();
  fuzz::WriteFile(rulesPath, rules);

  votedata::DataFiles files;
  fuzz::Check(files.topics.Open(topicPath, false) == votedata::OpenResult::kOpened);
  const auto read = votedata::ReadAllTopicRules(files, topics);
  for (const votedata::TopicRules& r : read) {
    fuzz::Check(votedata::IsKnownRecord(votedata::RecordOf(r)));
    fuzz::Check(r.closesAt >= 0);
  }
  editor::FileShape shape;
  shape.topicRecords = topics;
  const editor::RulesSurvey survey = editor::SurveyRules(files, shape);
  fuzz::Check(survey.present);
  if (survey.NeedsRewrite()) {
    std::string mended =
        rules.substr(0, static_cast<std::size_t>(survey.firstChange) * votedata::kRulesRecordSize);
    mended.append(reinterpret_cast<const char*>(survey.mended.data()),
                  survey.mended.size() * votedata::kRulesRecordSize);
    fuzz::WriteFile(rulesPath, mended);
  }
  fuzz::Check(fuzz::ReadFile(rulesPath).size() ==
              static_cast<std::size_t>(topics) * votedata::kRulesRecordSize);
  fuzz::Check(!editor::SurveyRules(files, shape).NeedsRewrite());
  fuzz::Check(votedata::ReadAllTopicRules(files, topics) == read);
  fuzz::RemoveFile(rulesPath);
  return 0;
}
