#include "editor/editing.h"

#include <string>

#include "editor/record_screen.h"
#include "editor/screen_output.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/deletion.h"
#include "votedata/topic_change.h"
#include "votedata/update_journal.h"

namespace editor {

namespace {

// Where a field is shown: from `column` of `row`, `blanks` wide when blanked out.
struct FieldPlace {
  int column, row, blanks;
};
// Where the record screen shows the title and the author.
constexpr FieldPlace kTitlePlace{12, 6, 63};
constexpr FieldPlace kAuthorPlace{15, 7, 35};
// Where the choice editor's list shows choice n: row n + 2, from column 4.
constexpr int kChoiceColumn = 4, kChoiceBlanks = 59;

std::string ReadLine(platform::Console& console) {
  return console.ReadConsoleLine(kConsoleLineCapacity);
}

// Blanks out `field` where `place` shows it and reads its new text there, from
// `inputColumn` on; a line that is not empty becomes the field, and the topic
// is stored with it.
template <std::size_t N>
void EditField(Editor& editor, text::CountedString<N>& field, FieldPlace place, int inputColumn) {
  grid::ConsoleGrid& screen = editor.console.grid;
  screen.GotoXY(place.column, place.row);
  screen.Write(std::string(static_cast<std::size_t>(place.blanks), ' '));
  screen.GotoXY(inputColumn, place.row);
  std::string line = ReadLine(editor.console);
  if (line.empty()) return;
  field.Assign(line);
  SaveTopicTexts(editor.state);
}

}  // namespace

void PreviousTopic(EditorState& state) {
  if (state.currentIndex > 0) --state.currentIndex;
}

void NextTopic(EditorState& state) {
  if (state.currentIndex < state.files.topics.Count() - 1) ++state.currentIndex;
}

void EditTitle(Editor& editor) {
  EditField(editor, editor.state.topic.title, kTitlePlace, kTitlePlace.column);
}

void EditAuthor(Editor& editor) {
  EditField(editor, editor.state.topic.author, kAuthorPlace, kAuthorPlace.column);
}

void EditChoices(Editor& editor) {
  grid::ConsoleGrid& screen = editor.console.grid;
  votedata::TopicRecord& topic = editor.state.topic;
  for (;;) {
    screen.ClrScr();
    // Stored texts are shown without their control bytes, as the door shows them.
    ScreenWriteCentredLn(screen, "|10" + text::CleanText(topic.title.View()) + " - " +
                                     text::CleanText(topic.author.View()));
    screen.WriteLine();
    int count = votedata::UsableChoices(topic);
    for (int i = 1; i <= count; ++i) {
      screen.TextColor(8);
      screen.Write(text::IntToText(i));
      ScreenWriteLn(
          screen,
          "|01: |09" + text::CleanText(topic.choices[static_cast<std::size_t>(i - 1)].View()));
    }
    screen.WriteLine();
    screen.Write("Enter choice # to edit (enter to quit): ");
    std::int32_t n = NumberOrZero(ReadLine(editor.console));
    if (n == 0) return;
    if (n >= 1 && n <= count) {
      const FieldPlace place{kChoiceColumn, n + 2, kChoiceBlanks};
      EditField(editor, topic.choices[static_cast<std::size_t>(n - 1)], place, n < 10 ? 4 : 5);
    }
  }
}

void SaveTopicTexts(EditorState& state) {
  const votedata::TopicRecord shown = state.topic;
  votedata::ApplyTopicChange(state.files, state.currentIndex,
                             [&shown](votedata::TopicRecord& t, votedata::TopicRules&) {
                               t.title = shown.title;
                               t.author = shown.author;
                               t.choices = shown.choices;
                               return true;
                             });
}

bool WithTheBoardEmpty(Editor& editor, std::string_view refusal, void (*job)(Editor&)) {
  votedata::DataFiles& files = editor.state.files;
  if (!votedata::TakeSessionLock(files, platform::LockKind::kExclusive)) {
    grid::ConsoleGrid& screen = editor.console.grid;
    screen.WriteLine();
    screen.WriteLine();
    ScreenWriteLn(screen, std::string(refusal));
    ScreenWaitKey(screen, editor.console.Keys(), "|08[ |09press any key |08]");
    return false;
  }
  // What the doors' journal holds is cleared durably before the files are
  // changed other than through it (votedata/update_journal.h).
  { votedata::UpdateLock finish(files); }
  if (!files.journal.Sync())
    platform::RunError(platform::kStatusDiskWrite,
                       std::string(votedata::kUpdateJournalFileName) + " flush");
  job(editor);
  // Turning the exclusive lock into a shared one never conflicts.
  votedata::TakeSessionLock(files, platform::LockKind::kShared);
  return true;
}

void DeleteCurrentTopic(EditorState& state) {
  votedata::DeleteTopic(state.files, state.dir, state.currentIndex);
  if (state.currentIndex == state.files.topics.Count()) --state.currentIndex;
}

void DeleteOption(Editor& editor) {
  WithTheBoardEmpty(editor, kDeleteNeedsEmptyBoard,
                    [](Editor& e) { DeleteCurrentTopic(e.state); });
}

void Quit(Editor& editor) {
  editor.console.grid.WriteLine();
  editor.console.grid.WriteLine();
  WriteClosingTitleLine(editor.console.grid);
  editor.state.files.topics.Close();
  editor.state.files.votes.Close();
  platform::Halt(0);
}

}  // namespace editor
