// The editor's state for the whole run: the two open data files, the topic on
// the record screen, the topic buffer that holds its record, and its rules;
// and the run itself, that state with the local console and keyboard it is
// shown and edited on. main creates both and hands them down.
#pragma once

#include <cstdint>
#include <string>

#include "platform/calendar.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "votedata/data_files.h"
#include "votedata/records.h"
#include "votedata/topic_rules.h"

namespace editor {

struct EditorState {
  // Directory of the data files and of KIVOR.TXT: empty for the current
  // directory, otherwise ending in "/".
  std::string dir;
  votedata::DataFiles files;
  // Record number (from 0) of the topic on the record screen; whenever the
  // screen is drawn, 0 <= currentIndex < number of topics.
  std::int32_t currentIndex = 0;
  // The record of the current topic, read anew before every drawing.
  votedata::TopicRecord topic{};
  // The ballot rules of the current topic, read anew with it.
  votedata::TopicRules rules;
  // The last accepted option, upper case, one of "[]1234567DXQ".
  char optionKey = 0;
};

// One run of the editor: its state, the local console it is shown and typed
// on, and the calendar that closing times are read and shown by (the local
// time zone). The console grid's text attribute is the editor's current colour.
struct Editor {
  platform::Console& console;
  platform::Calendar& calendar;
  EditorState state;
};

}  // namespace editor
