// The vote door as one object: the door kit it runs on, and its working
// records and settings, plain records that live for the whole session. The
// program makes it in main and passes it to every operation of the door.
#pragma once

#include <cstdint>

#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "votedata/data_files.h"
#include "votedata/records.h"
#include "votedata/topic_rules.h"

namespace door {

struct Door;

struct Door {
  explicit Door(kit::Kit& k) : kit(k), lockWatch(k) {
    dataFiles.log = &k.console;
    dataFiles.lockWatch = &lockWatch;
    dataFiles.calendar = &calendar;
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  kit::Kit& kit;

  // The one working topic: every read of a topic record goes into it and
  // every write of one comes from it.
  votedata::TopicRecord workTopic{};

  // Menu position and colours (string entries 18 and 19), input field colours
  // (entry 24) and mandatory voting (entry 25), read once at start-up.
  std::int16_t barColumn = 0;
  std::int16_t barRow = 0;
  std::int16_t barNormalFg = 0;
  std::int16_t barNormalBg = 0;
  std::int16_t barHighFg = 0;
  std::int16_t barHighBg = 0;
  std::int16_t inputFg = 0;
  std::int16_t inputBg = 0;
  bool mandatoryVoting = false;

  // On while a list shows details: the topic list marks the topics the caller
  // has not voted on, the choice list adds counts and percentages.
  bool detailFlag = false;
  // The running choice number of the choice list and the add-your-own line.
  std::int16_t choiceCounter = 0;

  // The menu.
  std::uint8_t menuSelection = 0;
  std::uint8_t lastKey = 0;
  bool quitRequested = false;

  // The ballot rules of the whole door: who may vote and add topics, and the
  // rules a caller's new topic starts with (the defaults until KIVOR.INI's
  // [ballots] section sets them). Each topic's own rules are read anew from
  // KIVOR3.DAT at every look and every store.
  votedata::BallotSettings ballots;
  // The time the topics' closing times are measured by.
  platform::SystemCalendar calendar;

  // What a wait for the update lock watches: the caller and the signals.
  kit::SessionLockWatch lockWatch;
  // KIVOR1.DAT and KIVOR2.DAT, open (with the shared session lock) for the whole session.
  votedata::DataFiles dataFiles;
  // strings.dat, open for reading for the whole session; every text is read anew when shown.
  platform::FileHandle stringsFile;
};

}  // namespace door
