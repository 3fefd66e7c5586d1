// The QQ and Renren sign-in dialogs: a white pop-up with a thin blue frame
// and a close button, showing the provider's sign-in page in a web view
// over its client area. Twice a second it reads the page and, once the
// callback page carries the outcome (or two minutes have passed), posts the
// result to the lobby, which reads the values with GetResultValues.
#pragma once

#include <memory>

#include <platform/window.h>

#include "BMPButton.h"
#include "HtmlCtrl.h"
#include "SkinDlg.h"
#include "login/OAuthLogin.h"

class COAuthLoginDlg : public CSkinDlg {
 public:
  static constexpr UINT kCloseId = 200;
  static constexpr UINT kViewId = 201;
  static constexpr UINT_PTR kWatchTimer = 100;

  // `lobby` receives the result and close messages of the provider.
  COAuthLoginDlg(oauth::Provider provider, HWND lobby, oauth::LoginWatch::Clock clock = {});
  ~COAuthLoginDlg() override;

  oauth::Provider GetProvider() const { return m_provider; }
  // Loads the sign-in page and starts the watch (its two minutes count
  // from here).
  void Navigate(const CString& url);
  void GetResultValues(oauth::ResultMap& out) const { out = m_watch.Values(); }
  CHtmlCtrl& View() { return m_view; }

  // One watch period over the page text (the timer feeds it the body of
  // the page; tests call it directly).
  void CheckPage(const std::wstring& text);

  // The frame colour of both dialogs.
  static constexpr COLORREF kFrameColour = 0xC77517;

 protected:
  DWORD DialogStyle() const override { return WS_POPUP; }
  CSize InitialSize() const override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  UINT ResultMessage() const;
  UINT ClosedMessage() const;

  oauth::Provider m_provider;
  HWND m_lobby;
  oauth::LoginWatch m_watch;
  CHtmlCtrl m_view;
  CBMPButton m_btnClose;
  // The body read last; a read that has not answered yet keeps it.
  std::shared_ptr<std::wstring> m_page = std::make_shared<std::wstring>();
};
