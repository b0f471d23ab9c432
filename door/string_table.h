// The string table: the 25 numbered entries that hold every text the caller
// sees, the title screen's name, the menu position and colours, the input
// colours and the mandatory-voting switch. The sysop edits them as the first
// 25 lines of strings.txt and compiles them into strings.dat ("kivor /string").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "votedata/records.h"

namespace door {

struct Door;

inline constexpr int kStringEntries = 25;
inline constexpr std::size_t kStringCapacity = 150;

// One record of strings.dat: entry n is record n - 1.
using StringRecord = platform::CountedString<kStringCapacity>;
inline constexpr std::size_t kStringRecordSize = 151;
static_assert(sizeof(StringRecord) == kStringRecordSize);

// The texts of entries 1 to 25 as a new strings.txt holds them.
extern const std::array<std::string_view, kStringEntries> kDefaultStrings;
// The sysop's reference that follows them in a new strings.txt (lines 26 to 56).
extern const std::array<std::string_view, 31> kStringsReference;

// Fetches entry n (1 to 25) from strings.dat and performs its action: writes
// it, shows the choice or topic list, shows the screen file, or takes a
// setting out of it. Returns the text for entries 14, 15 and 16 (the
// change-vote question and its bar), an empty text for the others.
std::string UseString(Door& door, int n);

// Entry n exactly as strings.dat holds it (at most 150 characters). A failed
// read ends the program with the run-time error report.
std::string ReadStringEntry(Door& door, int n);

// Replaces the first occurrence of `code` in `text` by `value`, then cuts the
// text to 150 characters.
void SubstituteCode(std::string& text, std::string_view code, std::string_view value);

// The share of a topic's votes that one choice holds, in whole percent
// (fraction dropped); "0" for a topic without votes.
std::string PercentText(std::int32_t votes, std::int32_t totalVotes);

// The number of choices of a topic that can be shown: its choiceCount, kept
// within 0 to 20 for a record written elsewhere.
int ChoicesInUse(const votedata::TopicRecord& topic);

}  // namespace door
