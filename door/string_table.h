// The string table: the 25 numbered entries that hold every text the caller
// sees, the title screen's name, the menu position and colours, the input
// colours and the mandatory-voting switch. The sysop edits them as the first
// 25 lines of strings.txt and compiles them into strings.dat ("kivor /string").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"
#include "votedata/records.h"

namespace door {

struct Door;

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

// What UseString does with an entry.
enum class StringUse {
  kShown,       // written to the caller (or, for the title screen, the file it names shown)
  kHandedBack,  // returned to the caller of UseString, which shows it itself
  kSetting,     // read into the door's settings, never shown
  kPartOfList,  // read by the choice list for its lines; nothing on its own
};

constexpr StringUse UseOf(StringEntry entry) {
  switch (entry) {
    case StringEntry::kChangeVoteQuestion:
    case StringEntry::kChangeVoteOnYes:
    case StringEntry::kChangeVoteOnNo:
      return StringUse::kHandedBack;
    case StringEntry::kMenuPosition:
    case StringEntry::kMenuColours:
    case StringEntry::kInputColours:
    case StringEntry::kMandatoryVoting:
      return StringUse::kSetting;
    case StringEntry::kVoteCounts:
      return StringUse::kPartOfList;
    case StringEntry::kMenuHeading:
    case StringEntry::kTopicTitlePrompt:
    case StringEntry::kChoicesPrompt:
    case StringEntry::kNoTopics:
    case StringEntry::kShowChoicesQuestion:
    case StringEntry::kTopicHeading:
    case StringEntry::kPressAnyKey:
    case StringEntry::kVoteQuestion:
    case StringEntry::kAlreadyVoted:
    case StringEntry::kChoiceQuestion:
    case StringEntry::kResultsQuestion:
    case StringEntry::kVotedOnEverything:
    case StringEntry::kTitleScreen:
    case StringEntry::kOwnChoicePrompt:
    case StringEntry::kAddOwnChoice:
    case StringEntry::kChoiceList:
    case StringEntry::kTopicList:
      break;
  }
  return StringUse::kShown;
}

// The texts of entries 1 to 25 as a new strings.txt holds them.
extern const std::array<std::string_view, kStringEntries> kDefaultStrings;
// The sysop's reference that follows them in a new strings.txt (lines 26 to 56).
extern const std::array<std::string_view, 31> kStringsReference;

// Fetches the entry from strings.dat and does with it what UseOf says:
// writes it (or the choice or topic list, or the screen file it names), takes
// a setting out of it, or returns it. Returns an empty text for all but the
// entries handed back.
std::string UseString(Door& door, StringEntry entry);

// The entry exactly as strings.dat holds it (at most 150 characters). A failed
// read ends the program with the run-time error report.
std::string ReadStringEntry(Door& door, StringEntry entry);

// Replaces the first occurrence of `code` in `text` by `value`, then cuts the
// text to 150 characters.
void SubstituteCode(std::string& text, std::string_view code, std::string_view value);

// The share of a topic's votes that one choice holds, in whole percent
// (fraction dropped); "0" for a topic without votes.
std::string PercentText(std::int32_t votes, std::int32_t totalVotes);

}  // namespace door
