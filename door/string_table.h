// The string table: the 25 numbered entries that hold every text the caller
// sees, the title screen's name, the menu position and colours, the input
// colours and the mandatory-voting switch. The sysop edits them as the first
// 25 lines of strings.txt and compiles them into strings.dat ("kivor /string").
// The table only hands entries out, with their percent codes filled; the
// screens that show them are door/menu, door/listing, door/results,
// door/voting and door/add_topic, and door/settings reads the settings out of
// it at start-up.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "text/text.h"

namespace door {

inline constexpr int kStringEntries = 25;
inline constexpr std::size_t kStringCapacity = 150;

// One record of strings.dat: entry n is record n - 1.
using StringRecord = text::CountedString<kStringCapacity>;
inline constexpr std::size_t kStringRecordSize = 151;
static_assert(sizeof(StringRecord) == kStringRecordSize);

// The entries by name; the value is the entry's number, its line in
// strings.txt.
enum class StringEntry : int {
  kMenuHeading = 1,      // the line at the top of the menu screen
  kTopicTitlePrompt,     // adding a topic: asks for its title
  kChoicesPrompt,        // adding a topic: asks for its choices
  kNoTopics,             // said when a menu item needs a topic and there is none
  kShowChoicesQuestion,  // "show choices": which topic, of %N
  kTopicHeading,         // a topic's title (%T) and author (%U) above its choices
  kPressAnyKey,          // the wait for a key
  kVoteQuestion,         // "vote on one topic": which topic, of %N
  kAlreadyVoted,         // the caller has voted on the topic chosen
  kChoiceQuestion,       // which choice, of %N
  kResultsQuestion,      // "see results": which topic, of %N
  kVotedOnEverything,    // the end of "vote on everything"
  kVoteCounts,           // a choice's votes (%N) and share (%P) in the results
  kChangeVoteQuestion,   // asked before a vote is changed
  kChangeVoteOnYes,      // its yes/no bar with Yes chosen
  kChangeVoteOnNo,       // its yes/no bar with No chosen
  kTitleScreen,          // the screen file shown with the menu
  kMenuPosition,         // the menu's column and row, "xx,yy"
  kMenuColours,          // the menu's colours, "fg/bg,fg/bg" (normal, chosen)
  kOwnChoicePrompt,      // asks for the caller's own choice
  kAddOwnChoice,         // the line after the choice list: number %N adds one
  kChoiceList,           // the choice list, a line a choice: number %N, choice %C
  kTopicList,            // the topic list, a line a topic: number %N, title %T
  kInputColours,         // the input fields' colours, "fg/bg"
  kMandatoryVoting,      // "+": every caller votes on every topic first
};
static_assert(static_cast<int>(StringEntry::kMandatoryVoting) == kStringEntries);

// The entry's number (1 to 25), its record in strings.dat less one.
constexpr int EntryNumber(StringEntry entry) {
  return static_cast<int>(entry);
}

// The texts of entries 1 to 25 as a new strings.txt holds them.
extern const std::array<std::string_view, kStringEntries> kDefaultStrings;
// The sysop's reference that follows them in a new strings.txt (lines 26 to 56).
extern const std::array<std::string_view, 31> kStringsReference;

// A percent code of an entry ("%N", "%T", ...) and the text it stands for.
struct PercentCode {
  std::string_view code;
  std::string value;
};

// strings.dat, open for reading for the whole session. Every entry is read
// anew when it is asked for, so a table the sysop compiles while nodes run
// (it replaces the old one whole) is used from the next text on.
class StringTable {
 public:
  // False, with errno set, when strings.dat cannot be opened.
  bool Open(const std::string& path);
  // The file's size in bytes; -1, with errno set, when it cannot be taken.
  off_t Size() const { return file_.Size(); }

  // The entry exactly as strings.dat holds it (at most 150 characters). A
  // failed read ends the program with the run-time error report.
  std::string Entry(StringEntry entry) const;
  // The entry with `codes` filled in the order given (see FillCodes).
  std::string Filled(StringEntry entry, std::initializer_list<PercentCode> codes) const;

 private:
  platform::FileHandle file_;
};

// Replaces the first occurrence of `code` in `text` by `value`, then cuts the
// text to 150 characters.
void SubstituteCode(std::string& text, std::string_view code, std::string_view value);
// SubstituteCode for each code in turn: a code that an earlier value brought
// in is the first one a later code finds.
std::string FillCodes(std::string text, std::initializer_list<PercentCode> codes);

// The share of a topic's votes that one choice holds, in whole percent
// (fraction dropped); "0" for a topic without votes.
std::string PercentText(std::int32_t votes, std::int32_t totalVotes);

// A new strings.txt: the default entries, then the reference, 56 lines each
// ended by CR LF.
std::string DefaultStringsText();
// strings.dat compiled from the lines of strings.txt: 25 records of 151
// bytes, entry n from line n cut to 150 characters, empty past the last line.
std::string CompileStringTable(const std::vector<std::string>& lines);

}  // namespace door
