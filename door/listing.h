// Menu items 2 and 3: "list any topic" shows the choices of a topic, "see
// results" the same with each choice's votes and percentage.
#pragma once

namespace door {

struct Door;

void ListChoices(Door& door);
void ShowResults(Door& door);

}  // namespace door
