// The member panel's icon legend: a room dialog with a web view of the
// site's page that explains the member list's pictures.
#pragma once

#include <memory>

#include "BaseDlg.h"

class CHtmlCtrl;

class CIconDlg : public CBaseDlg {
 public:
  explicit CIconDlg(CWnd* parent);
  ~CIconDlg() override;
  // The page to show; empty: the site value "levelico".
  void SetUrl(const CString& url) { m_url = url; }
  // Navigates the view to the page.
  void Load();
  CString PageUrl() const;
  CHtmlCtrl* View() const { return m_view.get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
  CString m_url;
};
