/*
 * Defines the storage behind the extern declarations of the door's state, with each scalar zero at
 * load, and gives tests one call that returns the door to that start between cases.
 */
#include "door/door_state.h"

namespace door {

votedata::TopicRecord workTopic{};
votedata::VoteRecord workVote{};

std::int16_t barColumn = 0;
std::int16_t barRow = 0;
std::int16_t barNormalFg = 0;
std::int16_t barNormalBg = 0;
std::int16_t barHighFg = 0;
std::int16_t barHighBg = 0;
std::int16_t inputFg = 0;
std::int16_t inputBg = 0;
bool mandatoryVoting = false;

bool detailFlag = false;
std::int16_t choiceCounter = 0;

std::uint8_t menuSelection = 0;
std::uint8_t lastKey = 0;
bool quitRequested = false;

votedata::DataFiles dataFiles;
platform::FileHandle stringsFile;

void ResetDoorStateForTest() {
  workTopic = {};
  workVote = {};
  barColumn = barRow = 0;
  barNormalFg = barNormalBg = barHighFg = barHighBg = 0;
  inputFg = inputBg = 0;
  mandatoryVoting = false;
  detailFlag = false;
  choiceCounter = 0;
  menuSelection = 0;
  lastKey = 0;
  quitRequested = false;
  // The files are closed, not zeroed, so a later test has to open them anew.
  dataFiles.topics.Close();
  dataFiles.votes.Close();
  stringsFile.Close();
}

}  // namespace door
