/*
 * Reads the visible window's corner before hiding it; without a visible other window the opened
 * one stays where it is.
 */
#include "settings/SettingsPlace.h"

#include <platform/window.h>

void TakeSettingsPlace(CWnd& opened, CWnd* other) {
  if (!opened.GetSafeHwnd() || !other || !other->GetSafeHwnd() || !other->IsWindowVisible()) return;
  CRect at;
  other->GetWindowRect(&at);
  CRect own;
  opened.GetWindowRect(&own);
  opened.MoveWindow(at.left, at.top, own.Width(), own.Height());
  other->ShowWindow(SW_HIDE);
}
