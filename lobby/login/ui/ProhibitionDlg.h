// The refusal page ("系统提示"): shown modally over the login dialog when
// the login server refuses the account; it shows the service's page about
// that user, with one 确定 button.
#pragma once

#include <platform/window.h>

#include "BMPButton.h"
#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

class CProhibitionDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kOkId = 1;  // IDOK

  // `userIdx`: the user index text; empty leaves the page blank.
  CProhibitionDlg(const CString& userIdx, CWnd* parent) : CLobbyBaseDlg(parent), m_strUser(userIdx) {}
  // The page shown: the site's "chkuser" address followed by the user.
  static CString PageAddress(const CString& userIdx);
  CHtmlCtrl& View() { return m_view; }

 protected:
  CSize InitialSize() const override { return CSize(304, 300); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CString m_strUser;
  CHtmlCtrl m_view;
  CBMPButton m_btnOk;
};
