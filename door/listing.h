// The topic list and the choice list, the topic heading above a topic's
// choices, and menu item 2, "list any topic", which shows the choices of one
// topic. The lists draw from the records they are given and the string
// table's list entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/string_table.h"
#include "text/text.h"
#include "votedata/records.h"

namespace kit {
class Kit;
}  // namespace kit

namespace votedata {
struct DataFiles;
}  // namespace votedata

namespace door {

struct Door;

// A text of the topic file as callers see it: without control bytes, which
// another program (or an older door) may have stored there.
template <std::size_t N>
std::string Shown(const text::CountedString<N>& stored) {
  return text::CleanText(stored.View());
}

// Every topic by number and title (entry 23), read a block at a time; a
// topic closed by its rules at `nowUtcMinutes` carries [texts] closed_marker
// after its title. With `detailFlag` on, a red "*" in front of each topic the
// caller has not voted on, by the session's look at the vote file.
void ShowTopicList(kit::Kit& kit, const StringTable& strings, votedata::DataFiles& dataFiles,
                   std::int64_t nowUtcMinutes, bool detailFlag);
// The topic's title and author (entry 6), centred on a line of its own.
void ShowTopicHeading(kit::Kit& kit, const StringTable& strings,
                      const votedata::TopicRecord& workTopic);
// Line `choice` (from 1) of the choice list: the choice list's `entry` with
// its number and text filled.
std::string ChoiceLine(const std::string& entry, const votedata::TopicRecord& workTopic,
                       int choice);
// The choices of `workTopic`, a line each (entry 22); returns the number of
// choices listed, the running choice number the add-your-own line goes on from.
std::int16_t ShowChoiceList(kit::Kit& kit, const StringTable& strings,
                            const votedata::TopicRecord& workTopic);

// The start of "list any topic" and "see results": the topic list, then
// `question` until the caller names a topic or 0. Returns the topic named
// (its record number and the record), its heading shown; nothing after 0.
struct ChosenTopic {
  std::int32_t topic;
  votedata::TopicRecord workTopic;
};
std::optional<ChosenTopic> ChooseTopicToShow(Door& door, StringEntry question);

// Menu item 2.
void ListChoices(Door& door);

}  // namespace door
