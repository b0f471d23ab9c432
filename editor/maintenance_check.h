// The check: every broken rule of the two data files and of an interrupted
// deletion, one report line each, without changing anything.
#pragma once

#include <cstdio>
#include <string_view>

#include "votedata/data_files.h"

namespace editor {

// Reports on `report` every finding of the survey (see maintenance_survey.h)
// and a closing line; returns the number of findings. The files are read as
// they stand: the caller holds them still (the update lock's shared side).
long CheckDataFiles(const votedata::DataFiles& files, std::string_view dir, std::FILE* report);

}  // namespace editor
