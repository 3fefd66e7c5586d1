// The about box "关于软件": the site's name with the client version, a
// link to the user agreement (opened in the system browser, http and https
// addresses only) and one to the site's home page (the lobby opens it).
#pragma once

#include <functional>

#include "BitmapEx.h"
#include "LobbyBaseDlg.h"

// Opens an address in the system browser: only http and https addresses go
// there; an empty or other address is skipped (false).
bool OpenInSystemBrowser(const CString& url);
// The test seam of the above: what actually launches the browser.
void SetBrowserLauncherForTests(std::function<bool(const CString&)> launcher);

class CVersionDlg : public CLobbyBaseDlg {
 public:
  CVersionDlg();
  ~CVersionDlg() override;

  // The lobby window, which opens the home page on the home link.
  void SetLobbyWindow(HWND lobby) { m_lobby = lobby; }
  void SetAgreementUrl(const CString& url) { m_strAgreement = url; }
  const CRect& LinkRect() const { return m_rcLink; }
  const CRect& HomeLinkRect() const { return m_rcHome; }
  CString VersionText() const;

  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(350, 250); }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

 private:
  CBitmapEx m_bmpBack;
  HWND m_lobby = nullptr;
  CString m_strAgreement;
  CRect m_rcLink;
  CRect m_rcHome;
};
