// What the running program built, for the reach checks: when the variable
// MORVIA_REACH_LEDGER names a file, every child window made with a control
// id and every menu entry made with a command is written there, one a line
// ("control <id> <text>", "menu <id> <text>"), so that a check compares the
// controls and menu items it expects with the ones a run really made.
// Without the variable nothing is written and the cost is one test.
#pragma once

namespace platform {

void NoteBuilt(const char* kind, unsigned id, const wchar_t* text);

}  // namespace platform
