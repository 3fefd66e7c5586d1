// The system's common dialogs the client uses: the colour dialog.
#pragma once

#include <platform/types.h>

struct CHOOSECOLORW {
  DWORD lStructSize = sizeof(CHOOSECOLORW);
  HWND hwndOwner = nullptr;
  COLORREF rgbResult = 0;  // the initial colour in (with CC_RGBINIT), the chosen one out
  COLORREF* lpCustColors = nullptr;
  DWORD Flags = 0;
};
constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;

// Runs the colour dialog modally over the owner's window; TRUE and
// rgbResult set when the user chose a colour, FALSE when cancelled.
BOOL ChooseColorW(CHOOSECOLORW* choose);
