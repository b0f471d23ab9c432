#include "editor/record_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "editor/editing.h"
#include "editor/export.h"
#include "editor/maintenance_switches.h"
#include "editor/net_jobs.h"
#include "editor/rule_options.h"
#include "editor/rule_words.h"
#include "editor/screen_output.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "text/text.h"
#include "votedata/topic_rules.h"

namespace editor {

namespace {

constexpr char kEmblem = static_cast<char>(0x91);  // code page 437 "æ", framing the name
constexpr char kOptions[] = "[]1234567DXQ";
constexpr std::size_t kRuleWidth = 45;  // the rows of tildes around the topic

// The end of the editor after a line end, the closing title line and `message`.
[[noreturn]] void EndWithMessage(grid::ConsoleGrid& screen, std::string_view message, int code) {
  screen.WriteLine();
  WriteClosingTitleLine(screen);
  ScreenWriteLn(screen, message);
  platform::Halt(code);
}

bool DataFileExists(const std::string& dir, const char* name) {
  return access(platform::ResolveFileName(dir, name).c_str(), F_OK) == 0;
}

// The data files in `dir` that exist but cannot be opened for reading and
// writing; empty when there is none.
std::string UnopenableFiles(const std::string& dir) {
  std::string names;
  for (const char* name : {votedata::kTopicFileName, votedata::kVoteFileName}) {
    platform::FileHandle probe;
    if (DataFileExists(dir, name) && !probe.Open(platform::ResolveFileName(dir, name), O_RDWR))
      names += (names.empty() ? "" : " and ") + std::string(name);
  }
  return names;
}

}  // namespace

const char kCreditLine[] = "Sysop's editor for the voting booth door.";
static_assert(sizeof(kCreditLine) - 1 == 41, "the credit line is 41 characters wide");

std::string ClosingTitleLine() {
  return std::string("|09") + kEmblem + "Quillmar Voting Booth Editor v1.22" + kEmblem +
         " - |09topics, votes and statistics";
}

void WriteClosingTitleLine(grid::ConsoleGrid& screen) {
  ScreenWriteLn(screen, ClosingTitleLine());
}

void StartEditor(Editor& editor) {
  grid::ConsoleGrid& screen = editor.console.grid;
  EditorState& state = editor.state;
  TakeStartingColour(screen);
  state.files.log = &editor.console;
  // Held as a door holds them: the editor runs beside the doors.
  switch (votedata::OpenDataFiles(state.files, state.dir, /*exclusive=*/false)) {
    case votedata::SessionOpen::kOpened:
      break;
    case votedata::SessionOpen::kLocked:
      EndWithMessage(
          screen,
          "|15Please quit all open kivor sessions and re-run!  Cannot access the data files.", 0);
    case votedata::SessionOpen::kUnavailable: {
      const int err = errno;
      const std::string unopenable = UnopenableFiles(state.dir);
      if (!unopenable.empty()) {
        // A file that exists but cannot be opened is never created anew: say
        // which and why, change nothing, and end with the status of the open.
        screen.WriteLine();
        ScreenWriteLn(screen,
                      "|12Cannot open " + unopenable + ": " + platform::FileErrorText(err) + ".");
        ScreenWriteLn(screen, "|12The data files were left as they are.");
        platform::RunError(platform::DosStatusFromErrno(err), "opening the data files");
      }
      if (DataFileExists(state.dir, votedata::kTopicFileName)) {
        // The topic file is there: the vote file could not be created.
        platform::RunError(platform::DosStatusFromErrno(err),
                           std::string(votedata::kVoteFileName) + " create");
      }
      // The topic file could not be created. The editor goes on without it:
      // the vote file is opened or created, and the first use of the topic
      // file, the topic count, ends the editor (file not open).
      if (state.files.votes.Open(platform::ResolveFileName(state.dir, votedata::kVoteFileName),
                                 true) == votedata::OpenResult::kFailed)
        platform::RunError(platform::DosStatusFromErrno(errno),
                           std::string(votedata::kVoteFileName) + " create");
      break;
    }
  }
  state.currentIndex = 0;
}

RecordScreenRows DrawRecordScreen(grid::ConsoleGrid& screen, const EditorState& state,
                                  platform::Calendar& calendar) {
  const votedata::TopicRecord& topic = state.topic;
  const std::string tildes(kRuleWidth, '~');
  screen.ClrScr();
  ScreenWriteLn(screen, std::string("|09-=-=-=-=") + kEmblem + "Quillmar Voting Booth v1.22" +
                            kEmblem + "=-=-=-=-");
  ScreenWriteLn(screen, kCreditLine);
  screen.WriteLine();
  screen.WriteLine("              Topic (" + text::IntToText(state.currentIndex + 1) + " of " +
                   text::IntToText(state.files.topics.Count()) + ")");
  ScreenWriteLn(screen, tildes);
  // Stored texts are shown without their control bytes, as the door shows them.
  ScreenWriteLn(screen, "|08<|091|08>|09 Topic: |01" + text::CleanText(topic.title.View()));
  ScreenWriteLn(screen, "|08<|092|08>|09 Topic by: |01" + text::CleanText(topic.author.View()));
  ScreenWrite(screen, "|08<|093|08>|09 Edit Choices |01(|09");
  screen.Write(text::IntToText(topic.choiceCount));
  ScreenWriteLn(screen, "|01)");
  ScreenWrite(screen, "    |09Total Votes: ");
  screen.WriteLine(text::IntToText(topic.totalVotes));
  RecordScreenRows rows;
  rows.rules = screen.WhereY();
  const votedata::TopicRules& rules = state.rules;
  rows.shownAt = calendar.NowUtcMinutes();
  const bool closed = votedata::IsClosed(rules, rows.shownAt);
  ScreenWriteLn(screen, std::string(kRuleLabels[0]) + (closed ? "closed" : "open"));
  ScreenWriteLn(screen,
                std::string(kRuleLabels[1]) +
                    (rules.closesAt == 0 ? std::string("never")
                                         : platform::FormatLocalDateTime(
                                               calendar.UtcMinutesToLocal(rules.closesAt))));
  ScreenWriteLn(screen, std::string(kRuleLabels[2]) + std::string(ResultsWord(rules.resultsShown)));
  ScreenWriteLn(screen, std::string(kRuleLabels[3]) + (rules.ownChoices ? "yes" : "no"));
  ScreenWriteLn(screen, "|09|08<|09[|08>|09 Previous record");
  ScreenWriteLn(screen, "|08<|09]|08>|09 Next record");
  ScreenWriteLn(screen, "|08<|09D|08>|09 Delete current record");
  ScreenWriteLn(screen, "|08<|09X|08>|09 Extract stats to file");
  ScreenWriteLn(screen, "|08<|09Q|08>|09 Quit");
  screen.WriteLine(tildes);
  screen.WriteLine();
  rows.prompt = screen.WhereY();
  screen.Write("Option <[]1234567DXQ> : ");
  return rows;
}

char ReadOptionKey(platform::Keyboard& keyboard) {
  const std::string_view options = kOptions;
  for (;;) {
    std::uint8_t key = keyboard.ReadKey();
    if (key == 0) {
      // A function or cursor key: its scan code is no typed character (PgDn
      // would read as "Q", F10 as "D"), so the whole key is ignored.
      keyboard.ReadKey();
      continue;
    }
    char c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (options.find(c) != std::string_view::npos) return c;
  }
}

// A shared topic keeps its texts as the network sent them, and only the
// board that shared it changes its rules (net_jobs.h): instead of the change
// the sysop is told why, under the option prompt.
bool MayChangeHere(Editor& editor, Job job) {
  const EditorState& state = editor.state;
  std::string why = SharedTopicRefusal(state.files, state.dir, state.currentIndex, job);
  if (why.empty()) return true;
  if (why.starts_with("kivored: ")) why.erase(0, 9);
  grid::ConsoleGrid& screen = editor.console.grid;
  screen.WriteLine();
  ScreenWriteLn(screen, "|12" + why);
  ScreenWaitKey(screen, editor.console.Keys(), "|08[ |09press any key |08]");
  return false;
}

void RunEditor(Editor& editor) {
  EditorState& state = editor.state;
  for (;;) {
    if (state.files.topics.Count() < 1)
      EndWithMessage(editor.console.grid, "|15There are no topics to edit!", 1);
    state.files.topics.Read(state.currentIndex, &state.topic);
    state.rules = votedata::ReadTopicRules(state.files, state.currentIndex);
    const RecordScreenRows rows = DrawRecordScreen(editor.console.grid, state, editor.calendar);
    state.optionKey = ReadOptionKey(editor.console.Keys());
    switch (state.optionKey) {
      case '[':
        PreviousTopic(state);
        break;
      case ']':
        NextTopic(state);
        break;
      case '1':
        if (MayChangeHere(editor, Job::kTitle)) EditTitle(editor);
        break;
      case '2':
        if (MayChangeHere(editor, Job::kTitle)) EditAuthor(editor);
        break;
      case '3':
        if (MayChangeHere(editor, Job::kChoice)) EditChoices(editor);
        break;
      case '4':
        if (MayChangeHere(editor, Job::kClose)) ToggleClosed(editor, rows);
        break;
      case '5':
        if (MayChangeHere(editor, Job::kCloses)) EditClosingTime(editor, rows);
        break;
      case '6':
        if (MayChangeHere(editor, Job::kResults)) EditResultsShown(editor, rows);
        break;
      case '7':
        if (MayChangeHere(editor, Job::kOwnChoices)) ToggleOwnChoices(editor, rows);
        break;
      case 'D':
        DeleteOption(editor);
        break;
      case 'X':
        WithTheBoardEmpty(editor, kExportNeedsEmptyBoard,
                          [](Editor& e) { ExportStatistics(e.console, e.state); });
        break;
      case 'Q':
        Quit(editor);
      default:
        break;
    }
  }
}

}  // namespace editor
