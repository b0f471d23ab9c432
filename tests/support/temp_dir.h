// A temporary directory for a test, removed with everything in it at the end.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }  // no trailing "/"
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view contents) const;
  // Writes `lines`, each ended by CR LF, as BBS hosts write drop files and
  // sysops write KIVOR.CFG.
  void WriteLines(std::string_view name, std::initializer_list<std::string_view> lines) const;
  void WriteLines(std::string_view name, const std::vector<std::string>& lines) const;
  std::string Read(std::string_view name) const;  // the bytes as stored; empty when missing
  // The file's lines with their CR LF or LF ends taken off.
  std::vector<std::string> ReadLines(std::string_view name) const;
  bool Exists(std::string_view name) const;
  long Size(std::string_view name) const;  // -1 when missing

 private:
  std::string path_;
};

// `lines` joined, each ended by CR LF.
std::string CrLfLines(std::initializer_list<std::string_view> lines);
std::string CrLfLines(const std::vector<std::string>& lines);

// Changes the working directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string old_;
};

}  // namespace testsupport
