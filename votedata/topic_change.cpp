/*
 * Opens the existing data files for a change to one topic and applies an edit to it. The edit
 * works on copies of the topic's record and rules, read under the update lock; comparing them with
 * what was read decides whether the record goes through StoreChange, the rules alone through
 * WriteTopicRules, or nothing is written.
 */
#include "votedata/topic_change.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "votedata/update_journal.h"

namespace votedata {

namespace {

// Both data files must be there: a change never creates one.
bool BothExist(std::string_view dir, platform::FileSystem& fs, JobOpenFailure* failure) {
  for (const char* name : {kTopicFileName, kVoteFileName}) {
    RecordFile file;
    const OpenResult opened = file.OpenReadOnly(platform::ResolveFileName(dir, name), fs);
    if (opened == OpenResult::kOpened) continue;
    if (failure != nullptr)
      *failure = {name, opened == OpenResult::kNotFound ? std::string(std::strerror(ENOENT))
                                                        : platform::FileErrorText(errno)};
    return false;
  }
  return true;
}

}  // namespace

JobOpen OpenForChange(DataFiles& files, std::string_view dir, JobOpenFailure* failure) {
  // Must come first, since OpenDataFiles can create a missing file.
  if (!BothExist(dir, *files.fileSystem, failure)) return JobOpen::kUnreadable;
  std::string failedPath;
  switch (OpenDataFiles(files, dir, /*exclusive=*/false, &failedPath)) {
    case SessionOpen::kOpened:
      return JobOpen::kOpened;
    case SessionOpen::kLocked:
      return JobOpen::kBusy;
    case SessionOpen::kUnavailable:
      break;
  }
  if (failure != nullptr) {
    // Only the name is reported: "data/KIVOR1.DAT" gives "KIVOR1.DAT".
    const std::size_t slash = failedPath.rfind('/');
    *failure = {slash == std::string::npos ? failedPath : failedPath.substr(slash + 1),
                platform::FileErrorText(errno)};
  }
  return JobOpen::kUnreadable;
}

ChangeResult ApplyTopicChange(const DataFiles& files, std::int32_t topic, const TopicEdit& edit) {
  if (topic < 0) return ChangeResult::kNoSuchTopic;
  // Held until the return, so no other holder changes the count, record or rules between reading
  // and writing.
  UpdateLock lock(files);
  const std::int32_t count = files.topics.Count();
  if (topic >= count) return ChangeResult::kNoSuchTopic;
  TopicRecord before;
  files.topics.Read(topic, &before);
  const TopicRules rulesBefore = ReadTopicRules(files, topic);
  TopicRecord after = before;
  TopicRules rules = rulesBefore;
  // A refusal writes nothing, whatever the edit did to its copies.
  if (!edit(after, rules)) return ChangeResult::kRefused;

  // The record has no padding, so comparing bytes is exact; a changed byte beyond a string's
  // length counts as a change too.
  const bool topicChanged = std::memcmp(&before, &after, sizeof before) != 0;
  if (topicChanged) {
    RecordChange change;
    change.topicNumber = topic;
    change.topic = after;
    if (StoreChange(files, lock, change) != StoreOutcome::kStored) return ChangeResult::kNotStored;
    return ChangeResult::kChanged;
  }
  if (rules == rulesBefore) return ChangeResult::kUnchanged;
  return WriteTopicRules(files, topic, count, rules) ? ChangeResult::kChanged
                                                     : ChangeResult::kNotStored;
}

}  // namespace votedata
