// The registration page in a skinned pop-up ("注册"). When the page reports
// a new account (its command "name=...&pwd=...&") the dialog hides and hands
// the command text to its notify window, or else to its parent (the login
// dialog signs in with it).
#pragma once

#include <platform/window.h>

#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

class CRegDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kViewId = 3901;

  explicit CRegDlg(CWnd* parent = nullptr) : CLobbyBaseDlg(parent) {}
  // Messages go here instead of the parent (the lobby's prompt sets it).
  void SetNotifyWindow(HWND notify) { m_notify = notify; }
  void Navigate(const CString& url) { m_view.Navigate(url); }
  CHtmlCtrl& View() { return m_view; }
  // Set by the owner when it shows the dialog; cleared when it hides.
  BOOL m_bShown = FALSE;

 protected:
  CSize InitialSize() const override { return CSize(522, 420); }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  int CanClose() override;

 private:
  CHtmlCtrl m_view;
  HWND m_notify = nullptr;
};
