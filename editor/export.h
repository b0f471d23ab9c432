// The statistics export: every topic with its author, each choice with its
// votes, its percentage and the names of those who voted for it, written to
// the text file KIVOR.TXT (CR LF line ends).
#pragma once

#include <string>

#include "votedata/data_files.h"

namespace editor {

// Option "X": the export with its messages on the screen and the key wait.
void ExportStatistics();

// Writes the statistics of the topics and votes of `files` to the text file at
// `path`, replacing it. The vote file is read in large blocks, once to count
// and once more for every 16 MiB of voter names, so the memory used stays
// bounded however many votes there are.
void WriteStatistics(const votedata::DataFiles& files, const std::string& path);

}  // namespace editor
