// The survey of the data files that the check reports and the repair acts on:
// one pass over the vote file in record order, deciding for every vote record
// whether it stands, and then every topic record against the votes that stand.
//
// A vote stands when its topic record exists, its choice is one of the
// topic's choices (1 to choiceCount, read as readers read it: a count outside
// 0-20 as the nearest of them) and it is the first standing vote of its
// caller on that topic (the door reads and changes the first match, so the
// first is the one that counts). A voter name longer than its capacity is read
// cut to it, as every reader reads it. A topic record is sound when its
// choiceCount is 0-20, no text is longer than its field, every count equals
// the standing votes for its choice and totalVotes their sum (as 16-bit
// numbers, the way the door counts).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "votedata/data_files.h"
#include "votedata/records.h"

namespace editor {

// One broken rule: where it is, what is wrong, and what a repair does about it.
struct Finding {
  std::string where;    // "KIVOR2.DAT record 5", "KIVOR1.DAT record 0 (topic 1)"
  std::string problem;  // "names topic 10, which does not exist"
  std::string remedy;   // "dropped"
};

// A deletion or repair of the data files that its program did not finish
// (KIVOR.TMP, see votedata/deletion.h), as a finding; none when there is none.
std::optional<Finding> InterruptedRewrite(std::string_view dir);

// A change of a door that its program did not finish (KIVOR.JNL, see
// votedata/update_journal.h), as a finding; none when there is none: the
// journal of another boot, one of an older version's journal, and, for a
// program that holds the files `alone`, a change written and not yet done
// (while doors run, one is only waiting for its sync). The caller holds the update lock, either
// side.
std::optional<Finding> InterruptedUpdate(const votedata::DataFiles& files, bool alone);

// The whole records and the bytes of a torn record after them.
struct FileShape {
  std::int32_t topicRecords = 0;
  std::int64_t topicTailBytes = 0;
  std::int32_t voteRecords = 0;
  std::int64_t voteTailBytes = 0;
};
FileShape ShapeOf(const votedata::DataFiles& files);
// The findings for torn records at the ends of the files.
std::vector<Finding> TailFindings(const FileShape& shape);
// "KIVOR1.DAT: 3 topics, KIVOR2.DAT: 120 votes", for a report's closing line.
std::string RecordCounts(const FileShape& shape);

// The standing votes per choice of the topic records that votes can name.
using StandingCounts = std::vector<std::array<std::int32_t, votedata::kMaxChoices>>;

// What becomes of one vote record.
enum class VoteFate {
  kStands,        // as it is
  kStandsMended,  // with its voter name cut to the field
  kDropped,
};

// Called for every vote record in order with the record as it stands after a
// repair (for kDropped: as read) and, unless it stands as it is, the finding.
using VoteVisit = std::function<void(std::int32_t record, const votedata::VoteRecord& vote,
                                     VoteFate fate, const Finding* finding)>;

// The first topic records (up to 256, the ones votes can name), read in full.
std::vector<votedata::TopicRecord> ReadVotableTopics(const votedata::DataFiles& files,
                                                     const FileShape& shape);

// The pass over the vote records 0 to shape.voteRecords - 1; returns the
// standing votes per choice. A vote that would carry its choice's count or its
// topic's total past 32767 (the most a count holds; the door refuses such a
// vote) does not stand.
StandingCounts WalkVotes(const votedata::DataFiles& files, const FileShape& shape,
                         const std::vector<votedata::TopicRecord>& votable, const VoteVisit& visit);

// Called for every topic record in order with the record as a repair leaves
// it and a finding for each change (none when it is sound).
using TopicVisit = std::function<void(std::int32_t record, const votedata::TopicRecord& mended,
                                      const std::vector<Finding>& findings)>;

// The pass over the topic records `from` to shape.topicRecords - 1 against the
// standing votes that WalkVotes counted: the records of `votable` are taken
// from it, the later ones read in blocks (no vote can name them: all their
// counts stand at 0).
void MendTopics(const votedata::DataFiles& files, const FileShape& shape,
                const std::vector<votedata::TopicRecord>& votable, const StandingCounts& standing,
                std::int32_t from, const TopicVisit& visit);

// Calls `visit(record, topic)` for the topic records `from` to
// shape.topicRecords - 1 in order, read in blocks.
void ForEachTopic(const votedata::DataFiles& files, const FileShape& shape,
                  const std::function<void(std::int32_t, const votedata::TopicRecord&)>& visit,
                  std::int32_t from = 0);

// "KIVOR1.DAT record 2 (topic 3)".
std::string TopicPlace(std::int32_t record);

}  // namespace editor
