// Deleting a topic together with its votes, so that an editor stopped at any
// moment leaves both files either as before the deletion or as after it.
//
// The new vote file and the new topic file are first written to the journal
// KIVOR.TMP and made durable; a trailer written last marks the journal complete.
// Only then are the data files overwritten in place and cut to length, and the
// journal removed. On the next open (door or editor) a complete journal is
// applied again, an incomplete one removed: the data files' own contents are
// untouched until the journal is complete. The files keep their identity (no
// rename), so the session locks held on them stay meaningful.
//
// The journal holds only what changes. The vote records before the first vote
// on the deleted topic or a later one, and the topic records before the deleted
// one, stay where they are; the journal holds the rest of each file as it is
// to become:
//
//   vote records    voteCount x 39 bytes: the new vote records from record
//                   voteStart of KIVOR2.DAT on (votes on the deleted topic
//                   left out, later topics' topicIndex lowered by one)
//   topic records   topicCount x 1572 bytes: the new topic records from record
//                   topicStart of KIVOR1.DAT on (the records after the deleted
//                   topic, each one place lower)
//   rules records   rulesCount x 32 bytes: the new rules records (KIVOR3.DAT,
//                   topic_rules.h) from record rulesStart on
//   rules part      24 bytes, JournalRulesPart below
//   trailer         64 bytes, JournalTrailer below
//
// Applying it writes the vote part at record voteStart of KIVOR2.DAT and cuts
// that file to voteStart + voteCount records, then does the same for KIVOR1.DAT
// and, when the rules part says the board has one, for KIVOR3.DAT, syncs them
// and removes the journal. (A journal of version 1 has no rules records and
// no rules part.) Applying it again gives the same files,
// so an application that is itself interrupted is simply repeated. A journal is
// complete only when its trailer's marks, its version and its length agree and
// the checksum matches what precedes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace votedata {

inline constexpr const char* kJournalFileName = "KIVOR.TMP";

struct JournalRulesPart {
  std::uint64_t rulesStart;
  std::uint64_t rulesCount;
  std::uint32_t present;   // 1: KIVOR3.DAT is rewritten; 0: the board has none
  std::uint32_t reserved;  // 0
};
static_assert(sizeof(JournalRulesPart) == 24);

struct JournalTrailer {
  std::array<char, 8> mark;  // "KIVORDEL"
  std::uint32_t version;     // 2 (1: without the rules)
  std::uint32_t reserved;    // the RewriteKind (0 in every journal of a deletion)
  std::uint64_t voteStart;
  std::uint64_t voteCount;
  std::uint64_t topicStart;
  std::uint64_t topicCount;
  std::uint64_t checksum;       // 64-bit FNV-1a of the records, then of the trailer up to here
  std::array<char, 8> endMark;  // "KIVOREND"
};
static_assert(sizeof(JournalTrailer) == 64);

// What a journal was written for. Both kinds are applied alike; only the
// check's report tells them apart.
enum class RewriteKind : std::uint32_t { kDeletion = 0, kRepair = 1 };

class JournalWriter;

// A rewrite of the ends of both data files through the journal, as a deletion
// makes it: the new vote records from record voteStart on are added in order,
// then the new topic records from record topicStart on; Finish makes the
// journal complete and applies it (its steps are listed below). Needs the
// exclusive session lock. A failure ends the program with the run-time
// error report; up to the complete journal, the journal is
// removed first and the data files are as before.
class JournalledRewrite {
 public:
  JournalledRewrite(const DataFiles& files, std::string_view dir, RewriteKind kind);
  ~JournalledRewrite();
  JournalledRewrite(const JournalledRewrite&) = delete;
  JournalledRewrite& operator=(const JournalledRewrite&) = delete;

  void AddVote(const VoteRecord& vote);
  void AddVotes(const VoteRecord* votes, std::size_t count);
  // After the last vote: the added votes replace KIVOR2.DAT from `voteStart` on.
  void EndVotes(std::int32_t voteStart);
  void AddTopic(const TopicRecord& topic);
  // Before Finish, for a board with KIVOR3.DAT: `rules` replace it from
  // record `rulesStart` on (without this call it is left as it is).
  void SetRules(std::int32_t rulesStart, std::vector<TopicRulesRecord> rules);
  // The added topics replace KIVOR1.DAT from `topicStart` on.
  void Finish(std::int32_t topicStart);
  // Removes the journal, then the run-time error report with `status` at `place`.
  [[noreturn]] void Abandon(int status, std::string_view place);

 private:
  const DataFiles& files_;
  std::string dir_;
  std::string path_;
  platform::FileHandle journal_;
  std::unique_ptr<JournalWriter> writer_;
  JournalTrailer trailer_{};
  JournalRulesPart rulesPart_{};
  std::vector<TopicRulesRecord> rules_;
};

// Deletes topic record `topic`: every vote on it is removed, votes on later
// topics get topicIndex - 1 (order kept), later topic records move down by one
// and the topic file loses its last record; so do the rules records of
// KIVOR3.DAT, when the board has one. Needs the exclusive session lock.
// A record number outside the file changes nothing. What the files' session
// has read of the vote file is dropped (the records are renumbered).
void DeleteTopic(DataFiles& files, std::string_view dir, std::int32_t topic);

// Finishes or undoes a deletion that was interrupted (see above). Needs the
// exclusive session lock; returns true when there was a journal.
bool RecoverInterruptedDeletion(const DataFiles& files, std::string_view dir);

// True when `dir` holds a journal (complete or not).
bool DeletionJournalExists(std::string_view dir);

// What the next open will do with the journal of `dir`, found without changing
// anything: nothing (there is none), remove it (kIncomplete: the data files
// are as before the deletion or repair) or apply it (kComplete: they become
// the files after it; `kind`, when given, receives what it was written for).
// A journal that cannot be read ends the program with the run-time error
// report.
enum class JournalState { kNone, kIncomplete, kComplete };
JournalState InspectDeletionJournal(std::string_view dir, RewriteKind* kind = nullptr);

// The steps of a rewrite, in order; those from "KIVOR2.DAT overwritten" on
// are taken by a recovery too. A process stopped after any of them leaves
// the files as before it (up to the trailer's write) or as after it, once
// they are next opened:
//  - KIVOR.TMP exists, empty;
//  - the new vote records are in the journal, the new topic records (and
//    the rules records) follow them;
//  - the records are durable; no trailer yet;
//  - the trailer is written, not yet durable: from here on the rewrite
//    completes;
//  - the trailer (and the journal's name) is durable;
//  - KIVOR2.DAT holds the new records, then has its new length;
//  - KIVOR1.DAT holds the new records, then has its new length (and
//    KIVOR3.DAT its new records and length, not yet durable);
//  - the data files are durable;
//  - KIVOR.TMP is gone: the rewrite is over.

}  // namespace votedata
