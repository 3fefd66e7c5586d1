// The sign-in window: account box with the saved accounts, password box,
// network choice, "记住密码" and "自动登录", the login and guest buttons and
// the links; drawn from the skin. It never talks to a server: it keeps what
// was typed, disables its inputs and posts WM_LOBBY_LOGIN to the lobby,
// which reads the account back and calls in again when the attempt ends.
#pragma once

#include <memory>

#include <platform/window.h>

class QObject;

#include "BitmapEx.h"
#include "GdiPlusButton.h"
#include "GdiPlusCheckBox.h"
#include "GdiPlusLink.h"
#include "login/SavedAccounts.h"
#include "login/ui/ComboxList.h"
#include "login/ui/ContainerWnd.h"
#include "login/ui/ErWeiDlg.h"
#include "login/ui/RegDlg.h"
#include "proto/UserData.h"

// The login background: the first that exists of "/renew/back.bmp" in the
// two per-user data folders, then the site's "back.bmp" of the skin; empty
// when there is none.
CString LoginBackgroundPath();
// "<data folder>/renew/<name>" of either per-user data folder, else the
// site's picture "<skin>/<site id>/<name>"; empty when none exists.
CString RenewedSitePicture(const wchar_t* name);

class CLoginDlg : public CDialog {
 public:
  static constexpr UINT kComboId = 3408;
  static constexpr UINT kLoginCommand = 3404;

  explicit CLoginDlg(CWnd* lobby = nullptr, CString accountsPath = SavedAccountStore::DefaultPath());
  ~CLoginDlg() override;

  // regBase: the site's page base regUrl was built on; the registration
  // page moves onto the base the site has when it is opened.
  void InitAccounts(const wchar_t* regUrl, const CString& regBase, const wchar_t* pwdUrl);
  void DoLogin();
  void Login(const wchar_t* loginName, const wchar_t* account, const wchar_t* password);
  void LoginAsGuest(BOOL remember);
  void EnableLoginControls(BOOL enable);
  // The QR button: the QR-code panel (made on first use) takes this dialog's
  // place on the screen.
  void ShowQrPanel();
  CErWeiDlg* QrPanel() { return m_qrPanel.get(); }
  // The "用户注册" link: the registration page in its own dialog (made on
  // first use, reused after).
  void ShowRegisterPage();
  CRegDlg* RegisterPage() { return m_regDlg.get(); }
  void ClearPassword();
  // The user signed out to change the account: the password stays in the
  // box only when 记住密码 was ticked, so that one click on 登录 does not
  // sign the last user in again.
  void OnSignedOut();
  void RememberAccount(const TUserData& user);
  void UpdateSavedPassword(const wchar_t* account, const wchar_t* password);
  void GetLoginUserId(CString& userId, CString& password) const;
  BOOL IsGuestLogin() const { return m_strAccount == L"!"; }
  void SetAutoLoginCheck(BOOL check);
  BOOL AutoLoginChecked() const { return m_bAutoLogin; }
  BOOL RememberChecked() const { return m_bRemember; }
  int NetworkChoice() const { return m_nNetwork; }

  // For the lobby's automatic retries (the server's own time-out).
  BOOL m_bRotate = FALSE;
  BOOL m_bAllTried = FALSE;

  CComboxList& AccountBox() { return m_combo; }
  CEditContainerWnd& PasswordBox() { return m_password; }
  const SavedAccountStore& Accounts() const { return m_store; }
  BOOL ControlsEnabled() const { return m_bEnabled; }
  // The login button's click (tests and the Enter key).
  void ClickLogin() { DoLogin(); }
  void ClickGuest() { Login(L"!", L"!", L""); }
  // What the dialog last asked the user for ("请输入帐号"...), for tests.
  const CString& LastPrompt() const { return m_strLastPrompt; }
  BOOL HasRenrenButton() const { return m_bRenren; }
  CGdiPlusButton& MinimiseButton() { return m_btnMin; }
  HICON WindowIcon() const { return m_hIcon; }

 protected:
  CSize InitialSize() const override;
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnKillFocus(CWnd* newFocus) override;
  void OnClose() override;
  void OnOK() override { DoLogin(); }
  void OnCancel() override {}  // Escape does not close the dialog
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The "找回密码" link's address as it is when clicked: the site's
  // password page on the domain the site has now.
  CString FindPasswordAddress() const;
  void OnLoginAccount(WPARAM code, LPARAM value);
  void AskFor(const wchar_t* text, CWnd& box);
  void ResetMinimiseButton();
  void FillFromAccounts();
  void SetHead(int headIndex);
  void PostToLobby(UINT message, LPARAM lParam);
  CGdiPlusButton* Controls(int i);

  CWnd* m_pLobby;
  SavedAccountStore m_store;
  CString m_strLoginName, m_strAccount, m_strPassword;
  CString m_strRegUrl, m_strPwdUrl;
  BOOL m_bAutoLogin = FALSE;
  BOOL m_bRemember = FALSE;
  BOOL m_bGuestAllowed = TRUE;
  BOOL m_bEnabled = TRUE;
  BOOL m_bIgnoreNextClick = FALSE;
  BOOL m_bQQ = FALSE;
  BOOL m_bRenren = FALSE;         // the site has a Renren sign-in
  BOOL m_bRenrenStarted = FALSE;  // the user started it
  CString m_strLastPrompt;
  HICON m_hIcon = nullptr;
  int m_nNetwork = 0;

  CComboxList m_combo;
  CEditContainerWnd m_password;
  CBitmapEx m_bmpBack, m_bmpHeadFrame, m_bmpRadio;
  std::unique_ptr<platform::Picture> m_head;

  CGdiPlusButton m_btnClose, m_btnMin, m_btnLogin, m_btnGuest, m_btnQr, m_btnQq, m_btnRenren;
  // Keeps the keyboard in the dialog while the window behind it changes
  // under the user (the lobby's start page makes its window anew).
  QObject* m_keyKeeper = nullptr;
  std::unique_ptr<CErWeiDlg> m_qrPanel;
  std::unique_ptr<CRegDlg> m_regDlg;
  CString m_strRegBase;  // the site's registration address when the link was set
  CGdiPlusCheckBox m_chkRemember, m_chkAuto;
  CGdiPlusLink m_lnkRegister, m_lnkFindPassword;
};
