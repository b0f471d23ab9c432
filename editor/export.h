// The statistics export: every topic with its author, each choice with its
// votes, its percentage and the names of those who voted for it, written to
// the text file KIVOR.TXT (CR LF line ends).
#pragma once

#include <cstddef>
#include <string>

#include "editor/editor_state.h"
#include "votedata/data_files.h"

namespace editor {

// Option "X": the export of the files of `state`, with its messages on the
// console and the wait for a key of its keyboard.
void ExportStatistics(platform::Console& console, const EditorState& state);

// Writes the statistics of the topics and votes of `files` to the text file at
// `path`, replacing it. The vote file is read in large blocks, once to count
// and once more for every `nameWindowBytes` of voter names (16 MiB), so the
// memory used stays bounded however many votes there are.
inline constexpr std::size_t kNameWindowBytes = 16u << 20;
void WriteStatistics(const votedata::DataFiles& files, const std::string& path,
                     std::size_t nameWindowBytes = kNameWindowBytes);

}  // namespace editor
