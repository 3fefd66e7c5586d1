// The control walk's record (MORVIA_WALK_LEDGER names a file): what a run
// that clicks every visible control needs from the program. On request (the
// file "<ledger>.ask" appears) every visible, enabled control is written to
// "<ledger>.snap" with its class, its window, its place on the screen, its
// label and its tooltip; and while the variable is set every click on a
// control and where the platform routed what the click sent is written to
// the ledger itself:
//   click <control> <class>
//   route <control> <message> <class of the receiver> handled|unhandled|sent|posted
// A command that ended in the default window procedure was "unhandled": no
// window's code took it. Without the variable nothing runs but one test.
#pragma once

#include <platform/types.h>

namespace platform::detail {

struct Frame;

bool WalkLedgerOn();
// Starts the snapshot's watch once the first window exists (UI thread).
void StartWalkLedger();
// Around the dispatch of every message (CallWindow).
void WalkBeforeDispatch(const Frame& frame);
void WalkAfterDispatch(const Frame& frame);
// A message posted while a click is handled.
void WalkPosted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::detail
