/*
 * Answers the Win32 colour chooser call with Qt's modal colour dialog, carrying the colour in and
 * out through rgbResult.
 */
#include <platform/commdlg.h>

#include <QColor>
#include <QColorDialog>

#include <platform/window.h>

BOOL ChooseColorW(CHOOSECOLORW* choose) {
  if (!choose) return FALSE;
  const COLORREF start = (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0;
  QWidget* owner = platform::WidgetFromHandle(choose->hwndOwner);
  const QColor picked = QColorDialog::getColor(QColor(GetRValue(start), GetGValue(start), GetBValue(start)),
                                               owner ? owner->window() : nullptr);
  // A cancelled dialog returns an invalid colour, so rgbResult stays untouched.
  if (!picked.isValid()) return FALSE;
  choose->rgbResult = RGB(picked.red(), picked.green(), picked.blue());
  return TRUE;
}
