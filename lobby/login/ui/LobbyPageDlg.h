// What the sign-in's page dialogs (registration, phone verification) share:
// a skinned pop-up with one web view 3 pixels in from its edges under the
// caption band, a window told of the page's outcome, and the flag the
// owner sets while it shows the dialog.
#pragma once

#include <platform/window.h>

#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

class CLobbyPageDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kViewId = 3901;

  explicit CLobbyPageDlg(CWnd* parent = nullptr) : CLobbyBaseDlg(parent) {}
  // Messages go here instead of the parent (the lobby's prompts set it).
  void SetNotifyWindow(HWND notify) { m_notify = notify; }
  void Navigate(const CString& url) { m_view.Navigate(url); }
  CHtmlCtrl& View() { return m_view; }
  // Set by the owner when it shows the dialog; cleared when it hides.
  BOOL m_bShown = FALSE;

 protected:
  // The base's set-up, the caption and the view on "about:blank".
  void InitPage(const wchar_t* caption);
  void OnSize(UINT type, int cx, int cy) override;
  // The notify window, else the parent.
  HWND Target() const { return m_notify ? m_notify : ::GetParent(m_hWnd); }

  CHtmlCtrl m_view;
  HWND m_notify = nullptr;
};
