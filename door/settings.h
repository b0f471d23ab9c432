// The door's settings from the string table: the menu's position and colours
// (entries 18 and 19), the input fields' colours (entry 24) and mandatory
// voting (entry 25), read once at the start of a session.
#pragma once

#include <cstdint>

#include "settings/settings.h"
#include "votedata/topic_rules.h"

namespace door {

class StringTable;

struct DoorSettings {
  // Column and row of the menu's first item; the others follow on the rows below.
  std::int16_t barColumn = 0;
  std::int16_t barRow = 0;
  std::int16_t barNormalFg = 0;
  std::int16_t barNormalBg = 0;
  std::int16_t barHighFg = 0;
  std::int16_t barHighBg = 0;
  std::int16_t inputFg = 0;
  std::int16_t inputBg = 0;
  // Every caller votes on every topic before the menu.
  bool mandatoryVoting = false;
};

// The numbers stand in fixed character pairs ("xx,yy", "fg/bg,fg/bg",
// "fg/bg"): a pair beyond the end of its entry, or one that is not a number,
// gives 0. Mandatory voting is on when entry 25 starts with "+".
DoorSettings ReadDoorSettings(const StringTable& strings);

// KIVOR.INI's [ballots]: who may vote and add topics, and the rules a topic
// a caller adds starts with (open, no closing time).
votedata::BallotSettings ReadBallotSettings(const settings::Settings& ini);

}  // namespace door
