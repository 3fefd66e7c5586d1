/*
 * Sizes the registration pop-up, passes the page's command text on to the target window and tells
 * the notify window when the dialog closes.
 */
#include "login/ui/RegDlg.h"

#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "web/PageCommand.h"

BOOL CRegDlg::OnInitDialog() {
  InitPage(L"注册");
  MoveWindow(0, 0, 522, 420);
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  return TRUE;
}

int CRegDlg::CanClose() {
  if (m_notify && ::IsWindow(m_notify)) ::PostMessage(m_notify, lobbymsg::WM_LOBBY_REGCLOSED, 0, 0);
  m_bShown = FALSE;
  return 1;
}

LRESULT CRegDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND && wParam == skin::web::kPageName) {
    // The text is freed when this block ends, so it must go out by SendMessage, which returns only
    // after the target has handled it; a posted pointer would outlive it.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    ShowWindow(SW_HIDE);
    m_bShown = FALSE;
    const HWND target = Target();
    if (target && text) {
      ::SendMessage(target, lobbymsg::WM_LOBBY_REGRESULT, 0, reinterpret_cast<LPARAM>(text->GetString()));
      if (g_pAppConfig) g_pAppConfig->m_bRegisteredThisRun = true;
    }
    return 0;
  }
  return CLobbyPageDlg::WindowProc(message, wParam, lParam);
}
