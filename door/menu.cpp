#include "door/menu.h"

#include <string>

#include "door/add_topic.h"
#include "door/door.h"
#include "door/listing.h"
#include "door/string_table.h"
#include "door/voting.h"
#include "doorkit/session/multitasker.h"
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

int ItemRow(Door& door, int item) {
  return door.barRow + item - 1;
}

// Item `item` with its trailing blank, in the given colours.
void DrawItem(Door& door, int item, int foreground, int background) {
  kit::MoveCursor(door.kit, door.barColumn, ItemRow(door, item));
  kit::SetForeground(door.kit, foreground);
  kit::SetBackground(door.kit, background);
  kit::WriteRaw(door.kit, std::string(kMenuItems[static_cast<std::size_t>(item - 1)]) + " ");
}

void MoveUp(Door& door) {
  DrawItem(door, door.menuSelection, door.barNormalFg, door.barNormalBg);
  door.menuSelection = door.menuSelection <= 1 ? kMenuItemCount : door.menuSelection - 1;
}

void MoveDown(Door& door) {
  DrawItem(door, door.menuSelection, door.barNormalFg, door.barNormalBg);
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
  door.quitRequested = false;
  kit::SetForeground(door.kit, door.barNormalFg);
  kit::SetBackground(door.kit, door.barNormalBg);
  for (int i = 1; i <= kMenuItemCount; ++i) {
    kit::MoveCursor(door.kit, door.barColumn, ItemRow(door, i));
    kit::WriteRaw(door.kit, std::string(kMenuItems[static_cast<std::size_t>(i - 1)]) + " ");
  }
  door.menuSelection = 1;
  while (!door.quitRequested) {
    DrawItem(door, door.menuSelection, door.barHighFg, door.barHighBg);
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
        door.quitRequested = true;
        break;
      default:  // Esc alone, and every other key, does nothing
        break;
    }
  }
}

void RedrawMenuScreen(Door& door) {
  kit::SetBackground(door.kit, 0);
  kit::ClearScreen(door.kit);
  UseString(door, StringEntry::kMenuHeading);
  kit::MoveCursor(door.kit, 1, 1);
  UseString(door, StringEntry::kTitleScreen);
  kit::SetForeground(door.kit, door.barNormalFg);
  kit::SetBackground(door.kit, door.barNormalBg);
  for (int i = 1; i <= kMenuItemCount; ++i) {
    kit::MoveCursor(door.kit, door.barColumn, ItemRow(door, i));
    kit::WriteRaw(door.kit, kMenuItems[static_cast<std::size_t>(i - 1)]);
  }
}

void ClearMenuArea(Door& door) {
  kit::MoveCursor(door.kit, 1, door.barRow);
  kit::WriteRaw(door.kit, std::string(400, ' '));
  kit::MoveCursor(door.kit, 1, door.barRow);
}

void PressAnyKey(Door& door) {
  UseString(door, StringEntry::kPressAnyKey);
  while (!kit::KeyWaiting(door.kit)) kit::ReleaseTimeSlice(door.kit);
  // The whole key: an extended key's scan code is not left for the menu.
  door.lastKey = kit::NextKey(door.kit).code;
}

bool BeginTopicItem(Door& door) {
  kit::SetBackground(door.kit, 0);
  ClearMenuArea(door);
  if (door.dataFiles.topics.Count() > 0) return true;
  UseString(door, StringEntry::kNoTopics);
  PressAnyKey(door);
  return false;
}

std::int32_t ReadTypedNumber(Door& door) {
  return text::ParseNumberAs<std::int16_t>(kit::ReadLine(door.kit)).value_or(0);
}

}  // namespace door
