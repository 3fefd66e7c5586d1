/*
 * Asks the window and then its parents for a font, and drops the font held so far only after the
 * found one could be described.
 */
#include "AvailableFont.h"

#include <platform/window.h>

void CAvailableFont::CreateFromWindow(CWnd* wnd) {
  if (!wnd) return;
  HFONT chosen = nullptr;
  for (HWND h = wnd->GetSafeHwnd(); h && !chosen; h = ::GetParent(h))
    chosen = reinterpret_cast<HFONT>(::SendMessageW(h, WM_GETFONT, 0, 0));
  if (!chosen) chosen = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTW lf{};
  if (!::GetObjectW(chosen, sizeof lf, &lf)) return;
  DeleteObject();
  CreateFontIndirect(&lf);
}
