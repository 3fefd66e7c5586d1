// The semi-transparent overlay with which the lobby dims the main frame
// while a page is shown over it.
#pragma once

#include <platform/window.h>

#include "ScreenVeil.h"

class CAlphaDlg : public CDialog {
 public:
  static constexpr BYTE kAlpha = 180;
  CAlphaDlg() : CDialog(100, nullptr) {}

  // Covers `area` (screen coordinates) and shows. Where the screen does not
  // compose, the window's opacity is not drawn: the overlay then shows what
  // lies under it (the program's windows as they are, kept up to date),
  // dimmed by its own colour.
  void ShowOver(const RECT& area);

 protected:
  BOOL OnInitDialog() override;
  void OnPaint() override;

 private:
  CScreenVeil m_veil;
};
