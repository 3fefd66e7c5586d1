// A part of a control that a click reaches but that is no window of its own
// (an area the control draws and answers itself, named by its tooltip). The
// control walk's snapshot (MORVIA_WALK_LEDGER) lists it beside the controls,
// so that a run finds it by its tip and not by a place on the screen.
#pragma once

#include <string>

#include <platform/types.h>

namespace platform {

// <area> is in the control's client coordinates; a later note of the same
// control and id moves it. Nothing is kept while the walk's ledger is off.
void NoteWalkArea(HWND control, UINT id, const RECT& area, const std::wstring& tip);

}  // namespace platform
