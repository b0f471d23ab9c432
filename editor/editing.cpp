#include "editor/editing.h"

#include <algorithm>
#include <string>

#include "editor/editor_globals.h"
#include "editor/record_screen.h"
#include "editor/screen_output.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/text.h"
#include "votedata/deletion.h"

namespace editor {

namespace {

// Where the record screen shows the title and the author.
constexpr int kTitleColumn = 12, kTitleRow = 6, kTitleBlanks = 63;
constexpr int kAuthorColumn = 15, kAuthorRow = 7, kAuthorBlanks = 35;
// Where the choice editor's list shows choice n: row n + 2, from column 4.
constexpr int kChoiceColumn = 4, kChoiceBlanks = 59;

std::string ReadLine() {
  return platform::ReadConsoleLine(kConsoleLineCapacity);
}

// Blanks out a field at `column`, `row` and reads its new text there.
std::string ReadFieldAt(int column, int row, int blanks, int inputColumn) {
  auto& screen = platform::Screen();
  screen.GotoXY(column, row);
  screen.Write(std::string(static_cast<std::size_t>(blanks), ' '));
  screen.GotoXY(inputColumn, row);
  return ReadLine();
}

void StoreTopic() {
  state.files.topics.Put(state.currentIndex, &state.topic);
}

// The choices a reader may look at: 1 to choiceCount, never past the record's 20 slots.
int UsableChoices(const votedata::TopicRecord& topic) {
  return std::clamp<int>(topic.choiceCount, 0, votedata::kMaxChoices);
}

}  // namespace

void PreviousTopic() {
  if (state.currentIndex > 0) --state.currentIndex;
}

void NextTopic() {
  if (state.currentIndex < state.files.topics.Count() - 1) ++state.currentIndex;
}

void EditTitle() {
  std::string line = ReadFieldAt(kTitleColumn, kTitleRow, kTitleBlanks, kTitleColumn);
  if (line.empty()) return;
  state.topic.title.Assign(line);
  StoreTopic();
}

void EditAuthor() {
  std::string line = ReadFieldAt(kAuthorColumn, kAuthorRow, kAuthorBlanks, kAuthorColumn);
  if (line.empty()) return;
  state.topic.author.Assign(line);
  StoreTopic();
}

void EditChoices() {
  auto& screen = platform::Screen();
  votedata::TopicRecord& topic = state.topic;
  for (;;) {
    screen.ClrScr();
    ScreenWriteCentredLn("|10" + topic.title.Str() + " - " + topic.author.Str());
    screen.WriteLine();
    int count = UsableChoices(topic);
    for (int i = 1; i <= count; ++i) {
      screen.TextColor(8);
      screen.Write(platform::IntToText(i));
      ScreenWriteLn("|01: |09" + topic.choices[static_cast<std::size_t>(i - 1)].Str());
    }
    screen.WriteLine();
    screen.Write("Enter choice # to edit (enter to quit): ");
    std::int32_t n = NumberOrZero(ReadLine());
    if (n == 0) return;
    if (n >= 1 && n <= count) {
      int row = n + 2;
      std::string line = ReadFieldAt(kChoiceColumn, row, kChoiceBlanks, n < 10 ? 4 : 5);
      if (!line.empty()) {
        topic.choices[static_cast<std::size_t>(n - 1)].Assign(line);
        StoreTopic();
      }
    }
  }
}

void DeleteCurrentTopic() {
  votedata::DeleteTopic(state.files, state.dir, state.currentIndex);
  if (state.currentIndex == state.files.topics.Count()) --state.currentIndex;
}

void Quit() {
  auto& screen = platform::Screen();
  screen.WriteLine();
  screen.WriteLine();
  WriteClosingTitleLine();
  state.files.topics.Close();
  state.files.votes.Close();
  platform::Halt(0);
}

}  // namespace editor
