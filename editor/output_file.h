// A file that a job writes whole and puts in place at once: it is written under
// a temporary name in the same directory and renamed over the old one only
// when it is complete and durable, so a reader (a BBS showing a bulletin, a
// web server) finds the old file or the new one, never a part. Until then
// every end of the program removes the temporary file. Failures end the
// program with the run-time error report.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/program.h"

namespace editor {

class OutputFile {
 public:
  // Creates the temporary file beside `path`; `program`'s end removes it
  // until it is committed.
  OutputFile(platform::Program& program, std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file's path, for writers that open it themselves.
  const std::string& TemporaryPath() const { return temporary_; }

  // Appends bytes (buffered).
  void Write(std::string_view bytes);
  // Writes what is buffered, makes the file durable, gives it the permissions
  // of a newly created file and renames it to `path`.
  void Commit();

 private:
  void Flush();

  platform::Program& program_;
  std::string path_;
  std::string temporary_;
  platform::FileHandle file_;
  std::string buffer_;
  off_t offset_ = 0;
  bool committed_ = false;
};

}  // namespace editor
