// The lobby's side of the QQ and Renren sign-in: opens the provider's
// dialog under the login dialog, and handles its result: the time-out and
// failure texts, or the sign-in with the returned user (and the introducer
// report, fetched off the user-interface thread).
#pragma once

#include <memory>

#include <platform/window.h>

#include "login/OAuthLogin.h"

class CLobbyWnd;
class COAuthLoginDlg;

class LobbyOAuth {
 public:
  explicit LobbyOAuth(CLobbyWnd& lobby);
  ~LobbyOAuth();

  void OpenQQLogin(int height);
  void OpenRenrenLogin();
  // Close messages (1389 / 1406) and result messages (1391 / 1405).
  void OnClosed(oauth::Provider provider);
  bool OnResult(oauth::Provider provider, LPARAM result);

  // The open dialog of a provider (null when none), and the last result
  // values it handed over.
  COAuthLoginDlg* Dialog(oauth::Provider provider) const;
  const oauth::ResultMap& LastValues(oauth::Provider provider) const;

  // The sign-in page addresses (the stand-in endpoints on the site's web
  // domain when the site names none).
  static CString QQAddress();
  static CString RenrenAddress();

 private:
  std::unique_ptr<COAuthLoginDlg>& Slot(oauth::Provider provider);
  COAuthLoginDlg* Open(oauth::Provider provider, const CString& url, int top, int width, int height);
  void Forget(oauth::Provider provider);

  CLobbyWnd& m_lobby;
  std::unique_ptr<COAuthLoginDlg> m_qq;
  std::unique_ptr<COAuthLoginDlg> m_renren;
  oauth::ResultMap m_qqValues;
  oauth::ResultMap m_renrenValues;
};
