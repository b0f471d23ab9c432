// The results bulletins: every topic as the callers' results screen shows it
// (its title and author, each choice with its votes and its percentage of the
// topic's total), with a bar for each choice. Texts from callers lose their
// control bytes first (text::CleanText), so none can carry a terminal
// sequence or markup of its own into a bulletin; their pipe codes become
// colours, as in the door.
//
//  - ANSI: code page 437 with ANSI colour sequences, for a BBS's bulletin
//    menu: 79 columns at most (no line reaches the 80th, where terminals
//    wrap), at most 24 rows per topic, CR LF line ends.
//  - HTML: one self-contained HTML5 page in UTF-8 (inline CSS, no script, no
//    outside resource), every caller text escaped and decoded from code page
//    437, pipe codes as coloured spans, every text colour readable on the
//    page's black (4.5:1 or more), and the time it was made ("As of
//    YYYY-MM-DD HH:MM", the clock's local time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/output_file.h"
#include "platform/clock.h"
#include "votedata/data_files.h"

namespace editor {

// Each topic's ballot rules (votedata/topic_rules.h) at `nowUtcMinutes` count
// as they do for a caller who has not voted: a closed topic is marked
// "[closed]", and a topic whose results are held back (until it closes, or
// for callers who have voted) lists its choices without counts or bars, with
// a line that says when they are shown.
void WriteAnsiBulletin(const votedata::DataFiles& files, OutputFile& out,
                       std::int64_t nowUtcMinutes);
// The page says when it was made, by `clock`'s local date and time.
void WriteHtmlBulletin(const votedata::DataFiles& files, OutputFile& out, platform::Clock& clock,
                       std::int64_t nowUtcMinutes);

}  // namespace editor
