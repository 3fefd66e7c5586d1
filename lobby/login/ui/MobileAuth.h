// The phone-verification page in a skinned pop-up ("手机验证"), shown by the
// lobby over its overlay when a room asks a member to verify the account.
// When the page reports (its command "bindresult=N&") the dialog hides,
// records whether the phone is now bound and tells its notify window (or
// its parent) to take the overlay away; closing it does the same.
#pragma once

#include <platform/window.h>

#include <optional>

#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

// The bind result a page command text carries: the number between
// "bindresult=" and the text's first "&" (both must be there). 1: not
// bound, 2: bound; anything else (or nothing) leaves the flag.
std::optional<bool> PhoneBoundFromCommand(const CString& text);

class CMobileAuth : public CLobbyBaseDlg {
 public:
  static constexpr UINT kViewId = 3901;

  explicit CMobileAuth(CWnd* parent = nullptr) : CLobbyBaseDlg(parent) {}
  void SetNotifyWindow(HWND notify) { m_notify = notify; }
  void Navigate(const CString& url) { m_view.Navigate(url); }
  CHtmlCtrl& View() { return m_view; }
  // Set by the owner when it shows the dialog; cleared when it hides.
  BOOL m_bShown = FALSE;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSize(UINT type, int cx, int cy) override;
  int CanClose() override;

 private:
  CHtmlCtrl m_view;
  HWND m_notify = nullptr;
};
