#include "door/menu.h"

#include <string>

#include "door/add_topic.h"
#include "door/door_state.h"
#include "door/listing.h"
#include "door/string_table.h"
#include "door/voting.h"
#include "doorkit/session/multitasker.h"
#include "doorkit/session/sysop_console.h"
#include "doorkit/terminal/input.h"
#include "doorkit/terminal/output.h"
#include "platform/text.h"

namespace door {

const std::array<std::string_view, kMenuItemCount> kMenuItems = {
    "     add a topic    ", "   list any topic   ", "     see results    ",
    "  vote on one topic ", " vote for everything",
};

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;

int ItemRow(int item) {
  return barRow + item - 1;
}

// Item `item` with its trailing blank, in the given colours.
void DrawItem(int item, int foreground, int background) {
  kit::MoveCursor(barColumn, ItemRow(item));
  kit::SetForeground(foreground);
  kit::SetBackground(background);
  kit::WriteRaw(std::string(kMenuItems[static_cast<std::size_t>(item - 1)]) + " ");
}

void MoveUp() {
  DrawItem(menuSelection, barNormalFg, barNormalBg);
  menuSelection = menuSelection <= 1 ? kMenuItemCount : menuSelection - 1;
}

void MoveDown() {
  DrawItem(menuSelection, barNormalFg, barNormalBg);
  menuSelection = menuSelection >= kMenuItemCount ? 1 : menuSelection + 1;
}

// Where each item takes the caller, for the sysop's node list.
constexpr kit::CallerPlace kItemPlace[kMenuItemCount] = {
    kit::CallerPlace::kAddingTopic, kit::CallerPlace::kResults, kit::CallerPlace::kResults,
    kit::CallerPlace::kVoting,      kit::CallerPlace::kVoting,
};

void RunItem(int item) {
  if (item >= 1 && item <= kMenuItemCount)
    kit::SetCallerPlace(kItemPlace[static_cast<std::size_t>(item - 1)]);
  switch (item) {
    case 1:
      AddTopic();
      break;
    case 2:
      ListChoices();
      break;
    case 3:
      ShowResults();
      break;
    case 4:
      VoteOnOneTopic();
      break;
    case 5:
      VoteOnEverything();
      break;
    default:
      break;
  }
  kit::SetCallerPlace(kit::CallerPlace::kMenu);
}

}  // namespace

void MainMenu() {
  quitRequested = false;
  kit::SetForeground(barNormalFg);
  kit::SetBackground(barNormalBg);
  for (int i = 1; i <= kMenuItemCount; ++i) {
    kit::MoveCursor(barColumn, ItemRow(i));
    kit::WriteRaw(std::string(kMenuItems[static_cast<std::size_t>(i - 1)]) + " ");
  }
  menuSelection = 1;
  while (!quitRequested) {
    DrawItem(menuSelection, barHighFg, barHighBg);
    lastKey = kit::GetKey();
    switch (lastKey) {
      case kEnter:
        RunItem(menuSelection);
        RedrawMenuScreen();
        break;
      case 'H':
        MoveUp();
        break;
      case 'P':
        MoveDown();
        break;
      case kEscape:
        // The caller's cursor keys: ESC "[" and A (up), B (down), C (right,
        // as up) or D (left, as down). Anything else is used up and ignored.
        if (kit::GetKey() == '[') {
          std::uint8_t k = kit::GetKey();
          if (k == 'A' || k == 'C') MoveUp();
          if (k == 'B' || k == 'D') MoveDown();
        }
        break;
      case 'q':
      case 'Q':
        quitRequested = true;
        break;
      default:
        break;
    }
  }
}

void RedrawMenuScreen() {
  kit::SetBackground(0);
  kit::ClearScreen();
  UseString(1);
  kit::MoveCursor(1, 1);
  UseString(17);
  kit::SetForeground(barNormalFg);
  kit::SetBackground(barNormalBg);
  for (int i = 1; i <= kMenuItemCount; ++i) {
    kit::MoveCursor(barColumn, ItemRow(i));
    kit::WriteRaw(kMenuItems[static_cast<std::size_t>(i - 1)]);
  }
}

void ClearMenuArea() {
  kit::MoveCursor(1, barRow);
  kit::WriteRaw(std::string(400, ' '));
  kit::MoveCursor(1, barRow);
}

void PressAnyKey() {
  UseString(7);
  while (!kit::KeyWaiting()) kit::ReleaseTimeSlice();
  lastKey = kit::GetKey();
}

bool BeginTopicItem() {
  kit::SetBackground(0);
  ClearMenuArea();
  if (dataFiles.topics.Count() > 0) return true;
  UseString(4);
  PressAnyKey();
  return false;
}

std::int32_t ReadTypedNumber() {
  return platform::ParseNumberAs<std::int16_t>(kit::ReadLine()).value_or(0);
}

}  // namespace door
