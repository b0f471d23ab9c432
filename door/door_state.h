// The vote door's working records and settings: plain records that live for
// the whole run, zero at program load.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "votedata/data_files.h"
#include "votedata/records.h"

namespace door {

// The one working topic and the one working vote record: every read of a
// record goes into them and every write comes from them.
extern votedata::TopicRecord workTopic;
extern votedata::VoteRecord workVote;

// Menu position and colours (string entries 18 and 19), input field colours
// (entry 24) and mandatory voting (entry 25), read once at start-up.
extern std::int16_t barColumn;
extern std::int16_t barRow;
extern std::int16_t barNormalFg;
extern std::int16_t barNormalBg;
extern std::int16_t barHighFg;
extern std::int16_t barHighBg;
extern std::int16_t inputFg;
extern std::int16_t inputBg;
extern bool mandatoryVoting;

// On while a list shows details: the topic list marks the topics the caller
// has not voted on, the choice list adds counts and percentages.
extern bool detailFlag;
// The running choice number of the choice list and the add-your-own line.
extern std::int16_t choiceCounter;

// The menu.
extern std::uint8_t menuSelection;
extern std::uint8_t lastKey;
extern bool quitRequested;

// KIVOR1.DAT and KIVOR2.DAT, open (with the shared session lock) for the whole session.
extern votedata::DataFiles dataFiles;
// strings.dat, open for reading for the whole session; every text is read anew when shown.
extern platform::FileHandle stringsFile;

// Puts every record and setting back to its load-time zero (tests).
void ResetDoorStateForTest();

}  // namespace door
