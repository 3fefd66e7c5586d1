// The semi-transparent overlay with which the lobby dims the main frame
// while a page is shown over it.
#pragma once

#include <platform/window.h>

class CAlphaDlg : public CDialog {
 public:
  static constexpr BYTE kAlpha = 180;
  CAlphaDlg() : CDialog(100, nullptr) {}

 protected:
  BOOL OnInitDialog() override;
};
