#include "editor/record_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "editor/editing.h"
#include "editor/editor_globals.h"
#include "editor/export.h"
#include "editor/screen_output.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/text.h"

namespace editor {

namespace {

constexpr char kEmblem = static_cast<char>(0x91);  // code page 437 "æ", framing the name
constexpr std::string_view kOptions = "[]123DXQ";
const std::string kTildes(45, '~');

void WritePlain(std::string_view text) {
  platform::Screen().Write(text);
}
void WritePlainLn(std::string_view text = {}) {
  platform::Screen().WriteLine(text);
}

// The end of the editor after a line end, the closing title line and `message`.
[[noreturn]] void EndWithMessage(std::string_view message, int code) {
  WritePlainLn();
  WriteClosingTitleLine();
  ScreenWriteLn(message);
  platform::Halt(code);
}

bool DataFileExists(const char* name) {
  return access(platform::ResolveFileName(state.dir, name).c_str(), F_OK) == 0;
}

// The data files that exist but cannot be opened for reading and writing;
// empty when there is none.
std::string UnopenableFiles() {
  std::string names;
  for (const char* name : {votedata::kTopicFileName, votedata::kVoteFileName}) {
    platform::FileHandle probe;
    if (DataFileExists(name) && !probe.Open(platform::ResolveFileName(state.dir, name), O_RDWR))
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

void WriteClosingTitleLine() {
  ScreenWriteLn(ClosingTitleLine());
}

void StartEditor() {
  TakeStartingColour();
  switch (votedata::OpenDataFiles(state.files, state.dir, /*exclusive=*/true)) {
    case votedata::SessionOpen::kOpened:
      break;
    case votedata::SessionOpen::kLocked:
      EndWithMessage(
          "|15Please quit all open kivor sessions and re-run!  Cannot access the data files.", 0);
    case votedata::SessionOpen::kUnavailable: {
      const int err = errno;
      const std::string unopenable = UnopenableFiles();
      if (!unopenable.empty()) {
        // A file that exists but cannot be opened is never created anew: say
        // which and why, change nothing, and end with the status of the open.
        WritePlainLn();
        ScreenWriteLn("|12Cannot open " + unopenable + ": " + std::strerror(err) + ".");
        ScreenWriteLn("|12The data files were left as they are.");
        platform::RunError(platform::DosStatusFromErrno(err), "opening the data files");
      }
      if (DataFileExists(votedata::kTopicFileName)) {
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

void DrawRecordScreen() {
  auto& screen = platform::Screen();
  const votedata::TopicRecord& topic = state.topic;
  screen.ClrScr();
  ScreenWriteLn(std::string("|09-=-=-=-=") + kEmblem + "Quillmar Voting Booth v1.22" + kEmblem +
                "=-=-=-=-");
  ScreenWriteLn(kCreditLine);
  WritePlainLn();
  WritePlainLn("              Topic (" + platform::IntToText(state.currentIndex + 1) + " of " +
               platform::IntToText(state.files.topics.Count()) + ")");
  ScreenWriteLn(kTildes);
  ScreenWriteLn("|08<|091|08>|09 Topic: |01" + topic.title.Str());
  ScreenWriteLn("|08<|092|08>|09 Topic by: |01" + topic.author.Str());
  ScreenWrite("|08<|093|08>|09 Edit Choices |01(|09");
  WritePlain(platform::IntToText(topic.choiceCount));
  ScreenWriteLn("|01)");
  ScreenWrite("    |09Total Votes: ");
  WritePlainLn(platform::IntToText(topic.totalVotes));
  ScreenWriteLn("|09|08<|09[|08>|09 Previous record");
  ScreenWriteLn("|08<|09]|08>|09 Next record");
  ScreenWriteLn("|08<|09D|08>|09 Delete current record");
  ScreenWriteLn("|08<|09X|08>|09 Extract stats to file");
  ScreenWriteLn("|08<|09Q|08>|09 Quit");
  WritePlainLn(kTildes);
  WritePlainLn();
  WritePlain("Option <[]123DXQ> : ");
}

char ReadOptionKey() {
  for (;;) {
    std::uint8_t key = WaitKey();
    if (key == 0) {
      // A function or cursor key: its scan code is no typed character (PgDn
      // would read as "Q", F10 as "D"), so the whole key is ignored.
      WaitKey();
      continue;
    }
    char c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (kOptions.find(c) != std::string_view::npos) return c;
  }
}

void RunEditor() {
  for (;;) {
    if (state.files.topics.Count() < 1) EndWithMessage("|15There are no topics to edit!", 1);
    state.files.topics.Read(state.currentIndex, &state.topic);
    DrawRecordScreen();
    state.optionKey = ReadOptionKey();
    // The record goes back as it was read, whatever the option.
    state.files.topics.Put(state.currentIndex, &state.topic);
    switch (state.optionKey) {
      case '[':
        PreviousTopic();
        break;
      case ']':
        NextTopic();
        break;
      case '1':
        EditTitle();
        break;
      case '2':
        EditAuthor();
        break;
      case '3':
        EditChoices();
        break;
      case 'D':
        DeleteCurrentTopic();
        break;
      case 'X':
        ExportStatistics();
        break;
      case 'Q':
        Quit();
      default:
        break;
    }
  }
}

}  // namespace editor
