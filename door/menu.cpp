#include "door/menu.h"

#include <string>

#include "door/add_topic.h"
#include "door/door.h"
#include "door/listing.h"
#include "door/results.h"
#include "door/string_table.h"
#include "door/voting.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/terminal/display_file.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "sysop/node_console.h"
#include "text/text.h"

namespace door {

const std::array<std::string_view, kMenuItemCount> kMenuItems = {
    "     add a topic    ", "   list any topic   ", "     see results    ",
    "  vote on one topic ", " vote for everything",
};

namespace {

constexpr std::uint8_t kEnter = 13;
// Scan codes of the cursor keys.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;

int ItemRow(const DoorSettings& settings, int item) {
  return settings.barRow + item - 1;
}

std::string ItemText(int item) {
  return std::string(kMenuItems[static_cast<std::size_t>(item - 1)]);
}

// Item `item` with its trailing blank, in the given colours.
void DrawItem(Door& door, int item, int foreground, int background) {
  kit::MoveCursor(door.kit, door.settings.barColumn, ItemRow(door.settings, item));
  kit::SetForeground(door.kit, foreground);
  kit::SetBackground(door.kit, background);
  kit::WriteRaw(door.kit, ItemText(item) + " ");
}

// The five items in the normal colours, each followed by `tail`: the menu's
// first drawing ends every item with a blank, a redrawn screen does not.
void DrawAllItems(Door& door, std::string_view tail) {
  kit::SetForeground(door.kit, door.settings.barNormalFg);
  kit::SetBackground(door.kit, door.settings.barNormalBg);
  for (int i = 1; i <= kMenuItemCount; ++i) {
    kit::MoveCursor(door.kit, door.settings.barColumn, ItemRow(door.settings, i));
    kit::WriteRaw(door.kit, ItemText(i) + std::string(tail));
  }
}

void MoveUp(Door& door) {
  DrawItem(door, door.menuSelection, door.settings.barNormalFg, door.settings.barNormalBg);
  door.menuSelection = door.menuSelection <= 1 ? kMenuItemCount : door.menuSelection - 1;
}

void MoveDown(Door& door) {
  DrawItem(door, door.menuSelection, door.settings.barNormalFg, door.settings.barNormalBg);
  door.menuSelection = door.menuSelection >= kMenuItemCount ? 1 : door.menuSelection + 1;
}

// Where each item takes the caller, for the sysop's node list.
constexpr sysop::CallerPlace kItemPlace[kMenuItemCount] = {
    sysop::CallerPlace::kAddingTopic, sysop::CallerPlace::kResults, sysop::CallerPlace::kResults,
    sysop::CallerPlace::kVoting,      sysop::CallerPlace::kVoting,
};

void RunItem(Door& door, int item) {
  if (item >= 1 && item <= kMenuItemCount)
    door.kit.sysopConsole.SetPlace(kItemPlace[static_cast<std::size_t>(item - 1)]);
  switch (item) {
    case 1:
      AddTopic(door);
      break;
    case 2:
      ListChoices(door);
      break;
    case 3:
      ShowResults(door);
      break;
    case 4:
      VoteOnOneTopic(door);
      break;
    case 5:
      VoteOnEverything(door);
      break;
    default:
      break;
  }
  door.kit.sysopConsole.SetPlace(sysop::CallerPlace::kMenu);
}

}  // namespace

void MainMenu(Door& door) {
  bool quitRequested = false;
  DrawAllItems(door, " ");
  door.menuSelection = 1;
  while (!quitRequested) {
    DrawItem(door, door.menuSelection, door.settings.barHighFg, door.settings.barHighBg);
    const platform::Key key = kit::NextKey(door.kit);
    if (key.kind == platform::Key::Kind::kExtended) {
      // The cursor keys of either side: up and right move the bar up, down
      // and left move it down. Other extended keys do nothing.
      if (key.code == kUp || key.code == kRight) MoveUp(door);
      if (key.code == kDown || key.code == kLeft) MoveDown(door);
      continue;
    }
    switch (key.code) {
      case kEnter:
        RunItem(door, door.menuSelection);
        RedrawMenuScreen(door);
        break;
      case 'H':  // as the DOS door: the letters of the cursor keys' scan codes
        MoveUp(door);
        break;
      case 'P':
        MoveDown(door);
        break;
      case 'q':
      case 'Q':
        quitRequested = true;
        break;
      default:  // Esc alone, and every other key, does nothing
        break;
    }
  }
}

void RedrawMenuScreen(Door& door) {
  kit::SetBackground(door.kit, 0);
  kit::ClearScreen(door.kit);
  ShowMenuHeading(door);
  kit::MoveCursor(door.kit, 1, 1);
  ShowTitleScreen(door);
  DrawAllItems(door, "");
}

void ShowMenuHeading(Door& door) {
  WriteCentred(door.kit, door.strings.Entry(StringEntry::kMenuHeading));
}

void ShowTitleScreen(Door& door) {
  const std::string name = door.strings.Entry(StringEntry::kTitleScreen);
  if (!name.empty()) kit::ShowFile(door.kit, name);
}

void ClearMenuArea(Door& door) {
  kit::MoveCursor(door.kit, 1, door.settings.barRow);
  kit::WriteRaw(door.kit, std::string(400, ' '));
  kit::MoveCursor(door.kit, 1, door.settings.barRow);
}

void WriteCentred(kit::Kit& kit, const std::string& text) {
  kit::WritePipe(kit, text.empty() ? text : kit::CentreText(text));
}

void WriteCentredLine(kit::Kit& kit, const std::string& text) {
  kit::WritePipeLine(kit, text.empty() ? text : kit::CentreText(text));
}

std::uint8_t PressAnyKey(Door& door) {
  WriteCentred(door.kit, door.strings.Entry(StringEntry::kPressAnyKey));
  while (!kit::KeyWaiting(door.kit)) kit::ReleaseTimeSlice(door.kit);
  // The whole key: an extended key's scan code is not left for the menu.
  return kit::NextKey(door.kit).code;
}

bool BeginTopicItem(Door& door) {
  kit::SetBackground(door.kit, 0);
  ClearMenuArea(door);
  if (door.dataFiles.topics.Count() > 0) return true;
  WriteCentredLine(door.kit, door.strings.Entry(StringEntry::kNoTopics));
  PressAnyKey(door);
  return false;
}

std::int32_t ReadTypedNumber(Door& door) {
  return text::ParseNumberAs<std::int16_t>(kit::ReadLine(door.kit)).value_or(0);
}

std::int32_t AskTopicNumber(Door& door, StringEntry question) {
  kit::WritePipe(door.kit, door.strings.Filled(
                               question, {{"%N", text::IntToText(door.dataFiles.topics.Count())}}));
  return ReadTypedNumber(door);
}

}  // namespace door
