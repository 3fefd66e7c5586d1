// The registration page in a skinned pop-up ("注册"). When the page reports
// a new account (its command "name=...&pwd=...&") the dialog hides and hands
// the command text to its notify window, or else to its parent (the login
// dialog signs in with it).
#pragma once

#include <platform/window.h>

#include "login/ui/LobbyPageDlg.h"

class CRegDlg : public CLobbyPageDlg {
 public:
  explicit CRegDlg(CWnd* parent = nullptr) : CLobbyPageDlg(parent) {}

 protected:
  CSize InitialSize() const override { return CSize(522, 420); }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int CanClose() override;
};
