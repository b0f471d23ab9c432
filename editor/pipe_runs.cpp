/*
 * Splits text with pipe colour codes into runs of one colour each, which can then be cut to a
 * width or measured without counting the codes.
 */
#include "editor/pipe_runs.h"

#include "text/text.h"

namespace editor {

std::vector<PipeRun> PipeRuns(std::string_view text, PipeColour colour) {
  std::vector<PipeRun> runs;
  auto add = [&](std::string_view chars) {
    // A run starts only when text arrives, so colour codes with no text between them leave no
    // empty run.
    if (runs.empty() || runs.back().colour != colour) runs.push_back({std::string(), colour});
    runs.back().text += chars;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '|') {
      add(text.substr(i, 1));
      ++i;
      continue;
    }
    const std::string_view code = text.substr(i + 1, 2);
    if (code == "CR") {
      i += 3;
      continue;
    }
    const auto v = code.empty() ? std::nullopt : text::ParseNumber(code);
    if (!v) {
      add("|");
      ++i;
      continue;
    }
    // Other numbers, such as 0 or 24, change nothing but are still dropped from the text.
    if (*v >= 1 && *v <= 15) colour.foreground = *v;
    if (*v >= 16 && *v <= 23) colour.background = *v - 16;
    i += 3;
  }
  return runs;
}

void CutRuns(std::vector<PipeRun>& runs, std::size_t columns) {
  std::size_t used = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // With 5 columns, runs of 3 and 4 become 3 and 2.
    if (used + runs[k].text.size() >= columns) {
      runs[k].text.resize(columns - used);
      runs.resize(runs[k].text.empty() ? k : k + 1);
      return;
    }
    used += runs[k].text.size();
  }
}

std::size_t RunsLength(const std::vector<PipeRun>& runs) {
  std::size_t n = 0;
  for (const PipeRun& r : runs) n += r.text.size();
  return n;
}

}  // namespace editor
