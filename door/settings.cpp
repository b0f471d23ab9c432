/*
 * Turns string table entries and ini values into the typed settings a session works with. Each
 * reader fills a new struct and returns it, so nothing is shared between them. Menu numbers that
 * are missing or malformed become 0 instead of stopping the door.
 */
#include "door/settings.h"

#include <string>
#include <string_view>

#include "door/string_table.h"
#include "text/text.h"

namespace door {

namespace {

// The number in the two characters of `text` from position `pos` (from 0).
std::int16_t PairAt(std::string_view text, std::size_t pos) {
  // Needed because substr throws when the position lies beyond the end of the text.
  if (pos >= text.size()) return 0;
  // At the end of the text substr returns what is left, so a last pair may be a single character.
  return text::ParseNumberAs<std::int16_t>(text.substr(pos, 2)).value_or(0);
}

}  // namespace

DoorSettings ReadDoorSettings(const StringTable& strings) {
  DoorSettings settings;
  const std::string position = strings.Entry(StringEntry::kMenuPosition);
  // With "31,12" the column is 31 and the row 12; the separator at position 2 is never looked at.
  settings.barColumn = PairAt(position, 0);
  settings.barRow = PairAt(position, 3);
  const std::string colours = strings.Entry(StringEntry::kMenuColours);
  // Pairs start every three characters, so a number written with one character shifts all those
  // after it.
  settings.barNormalFg = PairAt(colours, 0);
  settings.barNormalBg = PairAt(colours, 3);
  settings.barHighFg = PairAt(colours, 6);
  settings.barHighBg = PairAt(colours, 9);
  const std::string input = strings.Entry(StringEntry::kInputColours);
  settings.inputFg = PairAt(input, 0);
  settings.inputBg = PairAt(input, 3);
  const std::string mandatory = strings.Entry(StringEntry::kMandatoryVoting);
  settings.mandatoryVoting = !mandatory.empty() && mandatory[0] == '+';
  return settings;
}

votedata::BallotSettings ReadBallotSettings(const settings::Settings& ini) {
  votedata::BallotSettings ballots;
  // The reader has checked every value against the schema.
  ballots.addTopicsLevel = text::NumberOrZero(ini.Value("ballots", "add_topic_level"));
  ballots.voteLevel = text::NumberOrZero(ini.Value("ballots", "vote_level"));
  const std::string& results = ini.Value("ballots", "new_topic_results");
  ballots.newTopicRules.resultsShown = results == "voted"    ? votedata::ResultsShown::kVoted
                                       : results == "closed" ? votedata::ResultsShown::kClosed
                                                             : votedata::ResultsShown::kAlways;
  ballots.newTopicRules.ownChoices = ini.Value("ballots", "new_topic_own_choices") == "yes";
  return ballots;
}

}  // namespace door
