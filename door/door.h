// The vote door as one object: what lives for the whole session, made in main
// and passed to every operation of the door. What one screen works on (the
// topic shown, the number of choices listed, the key pressed) is made there
// and passed on as parameters and return values.
#pragma once

#include <cstdint>

#include "door/settings.h"
#include "door/string_table.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/kit.h"
#include "platform/calendar.h"
#include "votedata/data_files.h"
#include "votedata/topic_rules.h"

namespace door {

struct Door {
  explicit Door(kit::Kit& k) : kit(k), lockWatch(k) {
    dataFiles.log = &k.console;
    dataFiles.lockWatch = &lockWatch;
    dataFiles.calendar = &calendar;
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  kit::Kit& kit;
  // The menu position and colours, input colours and mandatory voting, read
  // from the string table at the start of the session.
  DoorSettings settings;
  // The menu's bar position: the item (1 to 5) the bar is on.
  std::uint8_t menuSelection = 0;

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
  // strings.dat, open for reading for the whole session.
  StringTable strings;
};

}  // namespace door
