// What the running program built, for the reach checks: when the variable
// MORVIA_REACH_LEDGER names a file, every child window made with a control
// id and every menu entry made with a command is written there, one a line
// ("control <id> <text>", "menu <id> <text>"), so that a check compares the
// controls and menu items it expects with the ones a run really made.
// Without the variable nothing is written and the cost is one test.
// A menu also writes where each of its entries shows on the screen when it
// opens ("menu-shown <id> <left> <top> <width> <height>"), so that a run
// chooses an entry by its command, not by its place in the menu.
#pragma once

namespace platform {

void NoteBuilt(const char* kind, unsigned id, const wchar_t* text);
void NoteShown(const char* kind, unsigned id, int left, int top, int width, int height);

}  // namespace platform
