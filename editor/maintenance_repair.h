// The repair: the data files mended so that the check finds nothing, with one
// report line for each thing it changed.
#pragma once

#include <cstdio>
#include <string_view>

#include "votedata/data_files.h"

namespace editor {

// First finishes or undoes an interrupted deletion or repair (KIVOR.TMP) and a
// door's interrupted change (KIVOR.JNL), as the next start would; then cuts
// torn records off the ends of the files, drops the votes that do not stand
// (maintenance_survey.h: a missing topic or choice, a caller's second vote on
// a topic, one vote more than a count holds), cuts texts to their fields,
// brings choiceCount into 0-20 and sets every count from the votes that
// stand. The files are rewritten through the deletion's journal
// (votedata/deletion.h), so that a repair stopped at any moment leaves them
// as before or as repaired once the next program opens them; nothing is
// written when nothing is wrong. Needs the files read/write under the
// exclusive session lock; returns the number of changes, each reported on
// `report`, followed by a closing line.
long RepairDataFiles(const votedata::DataFiles& files, std::string_view dir, std::FILE* report);

}  // namespace editor
