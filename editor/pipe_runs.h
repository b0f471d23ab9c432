// A text with pipe codes as the door writes it, cut into runs of characters
// that share one colour: a bar with 01-15 sets the foreground, with 16-23 the
// background 0-7; any other number after a bar (00, 24 and up, negative) and
// the line-end code "|CR" are taken out without effect; a bar that starts no
// code is a character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace editor {

struct PipeColour {
  int foreground = 7;  // 0-15
  int background = 0;  // 0-7
  bool operator==(const PipeColour&) const = default;
};

struct PipeRun {
  std::string text;
  PipeColour colour;
};

// The runs of `text`, starting in `colour`; no run is empty.
std::vector<PipeRun> PipeRuns(std::string_view text, PipeColour colour);

// The runs cut to `columns` characters in all.
void CutRuns(std::vector<PipeRun>& runs, std::size_t columns);

// The characters of the runs.
std::size_t RunsLength(const std::vector<PipeRun>& runs);

}  // namespace editor
