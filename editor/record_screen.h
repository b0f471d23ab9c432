// Start-up, the main loop, the record screen and the option key.
#pragma once

#include <cstdint>
#include <string>

#include "editor/editor_state.h"
#include "platform/calendar.h"

namespace editor {

// Opens both data files (creating what is missing) and takes the session lock
// shared, as a door does; ends the program when another program holds the
// files alone (a deletion, an export, a repair), a file exists but cannot be
// opened, or the vote file cannot be created. When the topic file cannot be
// created the editor goes on without it, and its first use ends the program
// (file not open). The current index becomes 0.
void StartEditor(Editor& editor);

// The main loop: while a topic exists, read the current topic, draw the record
// screen, read an option and run it. Ends the program (exit code 1 when no
// topic is left, 0 after Q).
[[noreturn]] void RunEditor(Editor& editor);

// Where the last drawing put the rows that options 4 to 7 work on: a title
// that takes two rows pushes them down by one.
struct RecordScreenRows {
  int rules = 0;   // the row of "<4>"; "<5>" to "<7>" follow it
  int prompt = 0;  // the row of the option prompt
  // The time (UTC minutes) the rules were shown by: whether "<4>" said open.
  std::int64_t shownAt = 0;
};

// Draws the record screen of the topic buffer and its rules on a cleared
// screen; `calendar` gives the time and shows the closing time in local time.
RecordScreenRows DrawRecordScreen(grid::ConsoleGrid& screen, const EditorState& state,
                                  platform::Calendar& calendar);

// Waits for one of the options "[]1234567DXQ" (letters folded to upper case);
// every other key, and both parts of a two-part key, is ignored without output.
char ReadOptionKey(platform::Keyboard& keyboard);

// The closing title line, written at every regular end of the editor.
std::string ClosingTitleLine();
void WriteClosingTitleLine(grid::ConsoleGrid& screen);

// The credit line of the record screen (41 characters, no colour codes).
extern const char kCreditLine[];

}  // namespace editor
