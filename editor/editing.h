// The record screen's options other than the export: paging, editing the
// title, the author and the choices in place, deleting the current topic with
// its votes, and quitting. The editor runs beside the doors (it holds the
// session lock shared, as a door does): every saved text is one change under
// the update lock; only a deletion and the statistics export need the board
// empty.
#pragma once

#include <string_view>

#include "editor/editor_state.h"

namespace editor {

// "[" and "]": one topic back or on; nothing at either end.
void PreviousTopic(EditorState& state);
void NextTopic(EditorState& state);
// "1" and "2": a new title or author typed over the shown one; an empty line
// keeps it.
void EditTitle(Editor& editor);
void EditAuthor(Editor& editor);
// "3": the choice editor, until the number typed reads as 0.
void EditChoices(Editor& editor);
// Deletes the current topic and every vote cast on it; the caller holds the
// files alone.
void DeleteCurrentTopic(EditorState& state);
// "D": the deletion without asking, only while no door runs (the sole hold of
// the files, taken for it): else the editor says so and changes nothing.
void DeleteOption(Editor& editor);
// Stores the texts of the topic on the screen (title, author, choices) as one
// change under the update lock (votedata/topic_change.h): the record is read
// anew under it, so the counts of votes that doors store meanwhile stay.
// Nothing is written when the texts are as stored. False when a write failed
// (the sysop's log says which and why): the files and the buffer are then as
// stored before.
bool SaveTopicTexts(EditorState& state);
// Runs `job` with the files held alone (no door running), the editor's
// session lock turned exclusive for it and back to shared after; false, with
// `refusal` shown and a key waited for, when a door holds them.
bool WithTheBoardEmpty(Editor& editor, std::string_view refusal, void (*job)(Editor&));

// What the sysop is told when a job needs the board empty.
inline constexpr std::string_view kDeleteNeedsEmptyBoard =
    "|12A topic can only be deleted while no caller is in the door; try again once they have left.";
inline constexpr std::string_view kExportNeedsEmptyBoard =
    "|12The statistics can only be exported while no caller is in the door; try again once they "
    "have left.";
// "Q": the closing title line, then the end with exit code 0.
[[noreturn]] void Quit(Editor& editor);

// The longest line the console accepts, more than any field holds.
inline constexpr int kConsoleLineCapacity = 126;

}  // namespace editor
