// A file of fixed-size records: open or create, count by whole records, read
// record n, put record n (appending at the count, overwriting below it). Every
// failure that the caller does not test itself ends the program with the
// run-time error report "Runtime error N at <place> <operation>.": N is 103 when
// the file is not open, 100 for a failed or short read, 101 for a failed write
// (150 when the file system is read-only), and the DOS-style status of errno for
// a failed size query or a bad record number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace votedata {

struct JournalTail;

enum class OpenResult {
  kOpened,    // an existing file, opened read/write
  kCreated,   // it did not exist and was created empty
  kNotFound,  // it does not exist (and was not to be created)
  kFailed,    // it exists (or may exist) but cannot be opened: never created anew
};

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(std::size_t recordSize, std::string place)
      : size_(recordSize), place_(std::move(place)) {}

  // Opens `path` read/write through `fs`; with `create`, a file that does not
  // exist is created empty (and its directory entry made durable). errno
  // tells why on kFailed.
  OpenResult Open(const std::string& path, bool create,
                  platform::FileSystem& fs = platform::SystemFileSystem());
  // Opens `path` for reading only (never creating it); kNotFound when it does
  // not exist, kFailed with errno set when it cannot be opened.
  OpenResult OpenReadOnly(const std::string& path,
                          platform::FileSystem& fs = platform::SystemFileSystem());
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  int Fd() const { return file_.Fd(); }
  std::size_t RecordSize() const { return size_; }
  const platform::FileHandle& Handle() const { return file_; }

  // Reads that must not see a change half made: `journal` is the update
  // journal (update_journal.h), whose changes not yet done this file's reads
  // do not see (`topicFile`: this is the topic file, else the vote file).
  // Count, Read and ReadBlock then give the records as they were before the
  // first of them: the journal's end is looked at before and after the read,
  // and the read is made again when a change began, ended or was made void
  // meanwhile. None: the file as it is.
  void FollowJournal(const platform::FileHandle* journal, bool topicFile) {
    journal_ = journal;
    topicFile_ = topicFile;
  }

  // While its program holds the update lock (data_files.h), after the
  // journal was brought up to date, the file is read as the changes waiting
  // to be made durable will leave it (`holderTail`, the journal's end as the
  // lock found it; none: the lock is let go): what the next change is built
  // on. No new change is written meanwhile, and a sync writing the waiting
  // ones into the file does not change what the view shows, so the one look
  // serves every read; a change made void meanwhile makes the holder's own
  // change void too.
  void ReadAsHolder(const JournalTail* holderTail) const { holderTail_ = holderTail; }

  // The number of whole records (a trailing partial record is not counted).
  std::int32_t Count() const;
  // The same of the file as it is, without the journal.
  std::int32_t StoredCount() const;
  // Reads record n into `record` (RecordSize() bytes).
  void Read(std::int32_t n, void* record) const;
  // Writes record n; n equal to Count() appends, over a trailing partial record.
  void Put(std::int32_t n, const void* record) const;
  // Reads up to `count` records from record `first` into `buffer`; returns how
  // many whole records were read (for block scans).
  std::int32_t ReadBlock(std::int32_t first, std::int32_t count, void* buffer) const;
  // Writes `count` records from record `first` (for block copies).
  void WriteBlock(std::int32_t first, std::int32_t count, const void* buffer) const;
  // Cuts the file to `count` records.
  void Truncate(std::int32_t count) const;
  // Makes every write so far durable (fsync).
  void Sync() const;

  // The same for the journalled changes, which undo what they began when a
  // step fails: false with errno set instead of the run-time error report.
  bool TryPut(std::int32_t n, const void* record) const;
  bool TryTruncateBytes(off_t length) const;
  bool TrySync() const;
  // The file's length in bytes, or -1 with errno set.
  off_t Bytes() const { return file_.Size(); }

 private:
  void CheckOpen(std::string_view operation) const;
  [[noreturn]] void Fail(int status, std::string_view operation) const;
  off_t Offset(std::int32_t n, std::string_view operation) const;

  template <typename ReadFn>
  auto Committed(ReadFn read) const;
  std::int32_t StoredBlock(std::int32_t first, std::int32_t count, void* buffer) const;

  platform::FileHandle file_;
  const platform::FileHandle* journal_ = nullptr;
  bool topicFile_ = false;
  mutable const JournalTail* holderTail_ = nullptr;
  std::size_t size_ = 0;
  std::string path_;
  std::string place_;
};

}  // namespace votedata
