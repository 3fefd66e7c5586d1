/*
 * Runs skinned dialogs modally under a shared count and hands caption drags to the window system.
 */
#include "SkinDlg.h"

#include <QWidget>
#include <QWindow>

int CSkinDlg::s_nModalCount = 0;

INT_PTR CSkinDlg::DoModal() { return RunCountedModal(); }

INT_PTR CSkinDlg::RunCountedModal() {
  ++s_nModalCount;
  // The destructor lowers the count on every way out of the modal loop, an exception included.
  struct Lower {
    ~Lower() { --s_nModalCount; }
  } lower;
  return CDialog::DoModal();
}

void CSkinDlg::BeginCaptionDrag(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  if (!w) return;
  if (QWindow* window = w->window()->windowHandle()) window->startSystemMove();
}
