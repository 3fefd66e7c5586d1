// "个人银行": the service's bank page in a skinned pop-up, made once by the
// lobby and navigated again only when its address changes.
#pragma once

#include <platform/window.h>

#include "HtmlCtrl.h"
#include "LobbyBaseDlg.h"

class CPersonBankExDlg : public CLobbyBaseDlg {
 public:
  explicit CPersonBankExDlg(CWnd* parent = nullptr) : CLobbyBaseDlg(parent) {}
  // Keeps the address and navigates the view when it differs from the
  // current one; false when it was the same.
  bool SetAddress(const CString& address);
  const CString& Address() const { return m_strUrl; }
  CHtmlCtrl& View() { return m_view; }

 protected:
  CSize InitialSize() const override { return CSize(334, 294); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  CHtmlCtrl m_view;
  CString m_strUrl = L"about:blank";
};
