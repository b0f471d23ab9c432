// The main menu: a lightbar of five items moved with the cursor keys and
// started with Enter; "q" leaves the door. Also the small pieces of caller
// dialogue that every menu item shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/string_table.h"

namespace kit {
class Kit;
}  // namespace kit

namespace door {

struct Door;

inline constexpr int kMenuItemCount = 5;
// Exactly 20 characters each.
extern const std::array<std::string_view, kMenuItemCount> kMenuItems;

// Runs the menu until the caller presses "q".
void MainMenu(Door& door);
// Draws the whole menu screen anew: top line, screen file, the five items.
void RedrawMenuScreen(Door& door);
// The menu's top line (entry 1), centred.
void ShowMenuHeading(Door& door);
// The screen file that entry 17 names; an empty entry shows nothing.
void ShowTitleScreen(Door& door);
// Blanks the five menu rows and puts the cursor at column 1 of the first;
// every menu item starts its work area there.
void ClearMenuArea(Door& door);

// A text centred on the 80-column line, and the same ending the line; an
// empty text shows nothing.
void WriteCentred(kit::Kit& kit, const std::string& text);
void WriteCentredLine(kit::Kit& kit, const std::string& text);

// The press-any-key ending: string entry 7, then a wait for one key, which it returns.
std::uint8_t PressAnyKey(Door& door);
// The start of every item that works on a topic: background 0 and the menu
// rows cleared; with no topics at all it shows "No topics exist!", waits for a
// key and returns false.
bool BeginTopicItem(Door& door);
// A number typed by the caller on a line of its own; anything that is not a
// number gives 0.
std::int32_t ReadTypedNumber(Door& door);
// `question` (entry 5, 8 or 11) with the number of topics filled, then the
// number the caller types.
std::int32_t AskTopicNumber(Door& door, StringEntry question);

}  // namespace door
