/*
 * Compares the rules file, if the board has one, with the number of whole topic records and tells
 * each departure as a finding: a torn end, a wrong number of records, a record of unknown values.
 * Along the way it keeps the lowest record number concerned, and from there to the last topic it
 * builds the records a repair writes. The check uses the findings alone, the repair also
 * firstChange and mended.
 */
#include "editor/maintenance_rules.h"

#include <algorithm>
#include <string>

#include "text/text.h"

namespace editor {

namespace {

using votedata::kRulesFileName;
using votedata::kRulesRecordSize;
using votedata::TopicRulesRecord;

std::string Number(std::int64_t n) {
  return text::IntToText(n);
}

// What is unknown in a record, for the report.
std::string UnknownValue(const TopicRulesRecord& r) {
  // Only the first unknown field is told; the last line is reached when these four are in range
  // and IsKnownRecord still refused the record.
  if (r.closed > 1) return "its open/closed value is " + Number(r.closed);
  if (r.resultsShown > 2) return "its results value is " + Number(r.resultsShown);
  if (r.ownChoices > 1) return "its own-choice value is " + Number(r.ownChoices);
  if (r.closesAt < 0) return "its closing time is " + Number(r.closesAt);
  return "it holds values in bytes that no rule uses";
}

}  // namespace

RulesSurvey SurveyRules(const votedata::DataFiles& files, const FileShape& shape) {
  RulesSurvey survey;
  const auto contents = votedata::ReadRulesFile(files);
  if (!contents) return survey;
  survey.present = true;
  const auto whole = static_cast<std::int32_t>(contents->records.size());
  const std::int64_t tail = contents->bytes - std::int64_t{whole} * std::int64_t{kRulesRecordSize};
  const std::int32_t topics = shape.topicRecords;
  std::int32_t first = topics;

  if (tail != 0) {
    survey.findings.push_back(
        {std::string(kRulesFileName) + " record " + Number(whole),
         "a torn record: " + Number(tail) + " bytes after the last whole record", "cut off"});
    first = std::min(first, whole);
  }
  if (whole != topics) {
    const std::string counts = Number(whole) + " rules records for " + Number(topics) + " topics";
    survey.findings.push_back({kRulesFileName, counts,
                               whole < topics ? "the missing ones added with the default rules"
                                              : "the records past the last topic cut off"});
    // With 8 records for 10 topics first becomes 8 and two default records follow; with 12 it
    // stays 10 and mended stays empty, but the finding alone makes NeedsRewrite true.
    first = std::min(first, whole);
  }
  for (std::int32_t r = 0; r < std::min(whole, topics); ++r) {
    const TopicRulesRecord& record = contents->records[static_cast<std::size_t>(r)];
    if (votedata::IsKnownRecord(record)) continue;
    survey.findings.push_back(
        {std::string(kRulesFileName) + " record " + Number(r) + " (topic " + Number(r + 1) + ")",
         UnknownValue(record), "set to the rules it is read as"});
    first = std::min(first, r);
  }
  survey.firstChange = first;
  // Sound records after the first change are included too, since mended replaces the whole end of
  // the file.
  for (std::int32_t r = first; r < topics; ++r) {
    // A record is mended to what every reader already reads it as.
    survey.mended.push_back(r < whole ? votedata::RecordOf(votedata::RulesOf(
                                            contents->records[static_cast<std::size_t>(r)]))
                                      : TopicRulesRecord{});
  }
  return survey;
}

}  // namespace editor
