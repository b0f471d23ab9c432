// The record screen's options other than the export: paging, editing the
// title, the author and the choices in place, deleting the current topic with
// its votes, and quitting.
#pragma once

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
// "D": deletes the current topic and every vote cast on it, without asking.
void DeleteCurrentTopic(EditorState& state);
// "Q": the closing title line, then the end with exit code 0.
[[noreturn]] void Quit(Editor& editor);

// The longest line the console accepts, more than any field holds.
inline constexpr int kConsoleLineCapacity = 126;

}  // namespace editor
