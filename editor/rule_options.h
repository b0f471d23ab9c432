// The record screen's options for the shown topic's ballot rules, made while
// doors run: "4" closes an open topic and opens a closed one, "5" sets its
// closing time, "6" who sees its results, "7" whether callers may add their
// own choice. Each saved change is one change under the update lock
// (votedata/topic_change.h), read anew under it, so a door sees it at its
// next look and no vote stored meanwhile is lost.
#pragma once

#include <string_view>

#include "editor/editor_state.h"
#include "editor/record_screen.h"

namespace editor {

// The rows of the rules on the record screen: each label (with its colour
// codes) and the value after it in blue.
inline constexpr std::string_view kRuleLabels[] = {
    "|08<|094|08>|09 Open or closed: |01",
    "|08<|095|08>|09 Closes (YYYY-MM-DD HH:MM or never): |01",
    "|08<|096|08>|09 Results shown (always, voted or closed): |01",
    "|08<|097|08>|09 Own choices allowed: |01",
};

// "4": closed when it is open, else opened as /OPEN opens it (a closing time
// that has passed goes too); what the screen showed decides which.
void ToggleClosed(Editor& editor, const RecordScreenRows& rows);
// "5": a closing time typed over the shown one, in local time, or "never";
// an empty line keeps it, a time that is none is refused with a message.
void EditClosingTime(Editor& editor, const RecordScreenRows& rows);
// "6": "always", "voted" or "closed" typed over the shown rule; an empty line
// keeps it, another word is refused with a message.
void EditResultsShown(Editor& editor, const RecordScreenRows& rows);
// "7": callers may add their own choice when they may not, and the other way.
void ToggleOwnChoices(Editor& editor, const RecordScreenRows& rows);

}  // namespace editor
