// The sysop's status line on row 25 of the local screen, which the caller
// never sees, and the sysop chat.
#include "doorkit/terminal/status_line.h"

#include <string>

#include "doorkit/session/door_session.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "platform/console.h"
#include "platform/program.h"

namespace kit {

namespace {

constexpr int kStatusRow = 25;
constexpr int kDotColour = 3;  // cyan
constexpr char kDot = '\xFA';
constexpr int kTimeColumn = 73;

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr int kSysopColour = 9;    // light blue
constexpr int kCallerColour = 12;  // light red
constexpr int kWrapColumn = 79;
constexpr std::size_t kLongestWrappedWord = 20;

void StatusText(int column, std::string_view text) {
  WriteDirect(column, kStatusRow, text, session.statusForeground, session.statusBackground);
}

void StatusDot(int column, std::string_view text) {
  WriteDirect(column, kStatusRow, text, kDotColour, session.statusBackground);
}

}  // namespace

void WriteDirect(int column, int row, std::string_view text, int foreground, int background) {
  // Cells follow each other as in the video memory: past the end of a row
  // the text goes on at the start of the next; past the last row it is lost.
  const auto attr = static_cast<std::uint8_t>(foreground + 16 * background);
  long offset = static_cast<long>(row - 1) * platform::kScreenColumns + (column - 1);
  for (char c : text) {
    if (offset >= 0 && offset < static_cast<long>(platform::kScreenColumns) * platform::kScreenRows)
      platform::Screen().PutCell(static_cast<int>(offset % platform::kScreenColumns) + 1,
                                 static_cast<int>(offset / platform::kScreenColumns) + 1,
                                 static_cast<std::uint8_t>(c), attr);
    ++offset;
  }
}

void UpdateStatusLine() {
  if (session.statusNeedsRedraw) {
    StatusText(1, std::string(80, ' '));
    StatusText(1, " Node #" + IntToText(session.nodeNumber));
    StatusDot(10, std::string(1, kDot));
    StatusText(12, session.userName.View());
    StatusDot(43, std::string(" ") + kDot + " ");
    StatusText(46, "ALT-C to Chat");
    StatusDot(59, std::string(" ") + kDot + " ");
    StatusText(62, "Time Left:");
    session.statusNeedsRedraw = 0;
  }
  // Seven cells whatever the number of digits; a number that does not fit
  // leaves the old field standing.
  const int m = MinutesLeft();
  if (m >= 0 && m <= 999) {
    std::string field = IntToText(m);
    field += m <= 9 ? "  mins" : m <= 99 ? " mins" : "mins";
    StatusText(kTimeColumn, field);
  }
  if (MinutesLeft() < session.minTimeLeft && session.timeLimitOn) {
    SetNormalCursor();
    platform::WriteLocalMessageLine("You ran out of time!");
    NewLine();
    platform::Halt(0);
  }
  ReleaseTimeSlice();
}

void SysopChat() {
  platform::ConsoleGrid& con = platform::Screen();
  SetBackground(0);
  NewLine();
  WritePipeLine("|01[|09You are now in CHAT, ALT-C quits|01]");
  SetForeground(kSysopColour);
  bool previousRemote = false;  // the sysop's side
  std::string word;             // the word being typed
  int wordStart = 0;            // the column just behind the last blank; 0: none on this line

  do {
    const std::uint8_t key = GetKey();
    if (key == kEsc || session.chatEndRequested) break;

    // A colour change only when the other side starts typing.
    const bool remote = session.lastKeyRemote != 0;
    if (remote != previousRemote) {
      SetForeground(remote ? kCallerColour : kSysopColour);
      previousRemote = remote;
    }

    const char ch = static_cast<char>(key);
    WriteRaw(std::string_view(&ch, 1));
    if (key == kBackspace) {
      WriteRaw(" \b");
      if (!word.empty()) word.pop_back();
    } else if (key == kEnter) {
      WriteRaw("\n");
      word.clear();
      wordStart = 0;
    } else if (key == ' ') {
      wordStart = con.WhereX();
      word.clear();
    } else {
      word.push_back(ch);
    }

    // Word wrap: a short word that meets the right edge moves to the next line.
    if (con.WhereX() >= kWrapColumn && !word.empty() && word.size() <= kLongestWrappedWord) {
      if (wordStart == 0) {
        NewLine();
        word.clear();
      } else {
        while (con.WhereX() > wordStart) WriteRaw("\b \b");
        NewLine();
        WriteRaw(word);
      }
    }
  } while (!session.chatEndRequested);

  session.chatEndRequested = 0;
  if (!word.empty()) NewLine();
  WritePipeLine("|13Chat with ya later..");
}

}  // namespace kit
