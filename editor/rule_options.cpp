#include "editor/rule_options.h"

#include <functional>
#include <string>

#include "editor/editing.h"
#include "editor/rule_words.h"
#include "editor/screen_output.h"
#include "editor/topic_jobs.h"
#include "votedata/topic_change.h"

namespace editor {

namespace {

using votedata::TopicRules;

// The columns a text takes on the screen: its colour codes take none.
constexpr int ShownWidth(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|' && i + 2 < text.size()) {
      i += 2;
      continue;
    }
    ++width;
  }
  return width;
}

// Where option `option` ("4" to "7") reads its value: after its label, to the
// end of the row.
struct ValueField {
  int column, row, blanks;
};
ValueField FieldOf(int option, const RecordScreenRows& rows) {
  const int column = ShownWidth(kRuleLabels[option - 4]) + 1;
  return {column, rows.rules + option - 4, 80 - column};
}

// `message` under the option prompt (or under what the log wrote below it),
// then a key waited for.
void Tell(Editor& editor, const RecordScreenRows& rows, std::string_view message) {
  grid::ConsoleGrid& screen = editor.console.grid;
  if (screen.WhereY() < rows.prompt + 2)
    screen.GotoXY(1, rows.prompt + 2);
  else if (screen.WhereX() != 1)
    screen.WriteLine();
  ScreenWriteLn(screen, message);
  ScreenWaitKey(screen, editor.console.Keys(), "|08[ |09press any key |08]");
}

// Stores the rules `change` makes as one change under the update lock; says
// so when they could not be stored (the reason goes to the sysop's log).
void SaveRules(Editor& editor, const RecordScreenRows& rows,
               const std::function<void(TopicRules&)>& change) {
  const votedata::ChangeResult result =
      votedata::ApplyTopicChange(editor.state.files, editor.state.currentIndex,
                                 [&change](votedata::TopicRecord&, TopicRules& rules) {
                                   change(rules);
                                   return true;
                                 });
  switch (result) {
    case votedata::ChangeResult::kChanged:
    case votedata::ChangeResult::kUnchanged:
      return;
    case votedata::ChangeResult::kNoSuchTopic:
    case votedata::ChangeResult::kRefused:
    case votedata::ChangeResult::kNotStored:
      break;
  }
  // A failed sync after the new file was put in place leaves the new rules
  // in force, unsynced: the redrawn screen shows the rules as they are.
  Tell(editor, rows,
       "|12The rules could not be stored in KIVOR3.DAT; the record screen shows them as they "
       "are.");
}

// Blanks the value of option `option` and reads the new one there.
std::string ReadValue(Editor& editor, int option, const RecordScreenRows& rows) {
  grid::ConsoleGrid& screen = editor.console.grid;
  const ValueField field = FieldOf(option, rows);
  screen.GotoXY(field.column, field.row);
  screen.Write(std::string(static_cast<std::size_t>(field.blanks), ' '));
  screen.GotoXY(field.column, field.row);
  return editor.console.ReadConsoleLine(kConsoleLineCapacity);
}

}  // namespace

void ToggleClosed(Editor& editor, const RecordScreenRows& rows) {
  const bool close = !votedata::IsClosed(editor.state.rules, rows.shownAt);
  const std::int64_t now = editor.calendar.NowUtcMinutes();
  SaveRules(editor, rows, [close, now](TopicRules& rules) {
    if (close)
      rules.closed = true;
    else
      OpenTopic(rules, now);
  });
}

void EditClosingTime(Editor& editor, const RecordScreenRows& rows) {
  const std::string line = ReadValue(editor, 5, rows);
  if (line.empty()) return;
  const auto typed = ParseClosingTime(line);
  if (!typed) {
    Tell(editor, rows, "|12That is no closing time: type YYYY-MM-DD HH:MM, or never.");
    return;
  }
  const auto minutes = ClosingMinutes(*typed, editor.calendar);
  if (!minutes) {
    Tell(editor, rows, "|12" + NoLocalTime(*typed->at) + ".");
    return;
  }
  SaveRules(editor, rows, [at = *minutes](TopicRules& rules) { rules.closesAt = at; });
}

void EditResultsShown(Editor& editor, const RecordScreenRows& rows) {
  const std::string line = ReadValue(editor, 6, rows);
  if (line.empty()) return;
  const auto shown = ParseResultsWord(line);
  if (!shown) {
    Tell(editor, rows, "|12Type always, voted or closed.");
    return;
  }
  SaveRules(editor, rows, [to = *shown](TopicRules& rules) { rules.resultsShown = to; });
}

void ToggleOwnChoices(Editor& editor, const RecordScreenRows& rows) {
  const bool allow = !editor.state.rules.ownChoices;
  SaveRules(editor, rows, [allow](TopicRules& rules) { rules.ownChoices = allow; });
}

}  // namespace editor
