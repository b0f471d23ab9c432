// What one door session has read of the vote file: the caller's own votes
// with their record numbers, and how far the file has been read. A session
// reads the whole file once, at its first look; every later look reads only
// the records appended since. The memory it keeps is bounded by the topics a
// vote can name (one record number each), not by the file.
//
// It relies on how the vote file changes while doors run (the lock protocol
// in data_files.h says why it holds): records are only appended, a record
// changed in place keeps its topic and its voter, and the vote file's reads
// never count a record that a change not yet done appended. So the index is
// brought up to date without any lock. A file shorter than what was read, or another caller's
// name, makes the next look read the whole file again; so does a record that
// the index names and that is no longer the caller's vote on its topic
// (data_files.cpp checks each record before it uses it).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "votedata/record_file.h"
#include "votedata/records.h"

namespace votedata {

// Whether a vote record is the caller's, whose name in its stored form is
// `storedName` (see StoredName): compared byte for byte, or without the
// control bytes that a record written before they were removed may hold.
bool SameVoter(const VoteRecord& vote, std::string_view storedName);

class CallerVotes {
 public:
  CallerVotes() { Forget(); }

  // Whether the index is of the caller `storedName` and `voteCount` (the
  // vote file's record count) is what it has read: nothing to read then.
  bool Current(std::string_view storedName, std::int32_t voteCount) const {
    return storedName == name_ && voteCount == read_;
  }

  // Brings the index up to date with `votes` for the caller `storedName`:
  // reads the records appended since the last look, or the whole file at the
  // first look, for another caller, or when the file is shorter than what was
  // read.
  void Refresh(const RecordFile& votes, std::string_view storedName);

  // The record number of the caller's first vote on `topic`, or -1.
  std::int32_t RecordOf(std::int32_t topic) const;
  // Bit t is set when the caller has voted on topic t.
  std::bitset<kMaxVotableTopics> Topics() const;

  // Right after a Refresh, under the same hold of the update lock: this
  // session appended the caller's vote on `topic` as record `record`.
  void NoteAppended(std::int32_t topic, std::int32_t record);

  // Drops everything read: the next look reads the whole file.
  void Forget();

 private:
  std::string name_;   // the stored name of the caller the index is of
  std::int32_t read_;  // records 0 .. read_ - 1 are indexed
  std::array<std::int32_t, kMaxVotableTopics> record_;  // per topic; -1: no vote
};

}  // namespace votedata
