/*
 * Gives a test a uniquely named directory that lives as long as its TempDir object, with file
 * helpers that turn a bare name into a path through File. Lines are written by way of CrLfLines
 * and Write, and ReadLines takes the endings off again on top of Read. ScopedChdir is separate: it
 * switches the working directory of the whole process and goes back when destroyed.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kivor-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and path_ is taken from
  // it only afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failure through ec, where the other would throw out of a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view contents) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void TempDir::WriteLines(std::string_view name,
                         std::initializer_list<std::string_view> lines) const {
  Write(name, CrLfLines(lines));
}

void TempDir::WriteLines(std::string_view name, const std::vector<std::string>& lines) const {
  Write(name, CrLfLines(lines));
}

std::vector<std::string> TempDir::ReadLines(std::string_view name) const {
  std::vector<std::string> lines;
  std::string text = Read(name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // For "a\r\n\n" the first pass has end 2 and stop 1, giving "a"; the second has start and end
    // 3, giving an empty line. The end > start test keeps an empty line from looking at the byte
    // before it.
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

std::string CrLfLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out.append(line).append("\r\n");
  return out;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out.append(line).append("\r\n");
  return out;
}

bool TempDir::Exists(std::string_view name) const {
  struct stat st;
  return stat(File(name).c_str(), &st) == 0;
}

long TempDir::Size(std::string_view name) const {
  struct stat st;
  if (stat(File(name).c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  // If getcwd fails, old_ stays empty and the destructor leaves the directory alone.
  if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScopedChdir::~ScopedChdir() {
  if (!old_.empty() && chdir(old_.c_str()) != 0) {
  }
}

}  // namespace testsupport
