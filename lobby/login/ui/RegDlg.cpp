#include "login/ui/RegDlg.h"

#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "web/PageCommand.h"

BOOL CRegDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(L"注册");
  SetWindowText(L"注册");
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), this, kViewId);
  m_view.SetOwner(this);
  m_view.Navigate(L"about:blank");
  MoveWindow(0, 0, 522, 420);
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  return TRUE;
}

void CRegDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  if (m_view.m_hWnd) m_view.MoveWindow(3, 32, cx - 8, cy - 35);
}

int CRegDlg::CanClose() {
  if (m_notify && ::IsWindow(m_notify)) ::PostMessage(m_notify, lobbymsg::WM_LOBBY_REGCLOSED, 0, 0);
  m_bShown = FALSE;
  return 1;
}

LRESULT CRegDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND && wParam == skin::web::kPageName) {
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    ShowWindow(SW_HIDE);
    m_bShown = FALSE;
    const HWND target = m_notify ? m_notify : ::GetParent(m_hWnd);
    if (target && text) {
      ::SendMessage(target, lobbymsg::WM_LOBBY_REGRESULT, 0, reinterpret_cast<LPARAM>(text->GetString()));
      if (g_pAppConfig) g_pAppConfig->m_bRegisteredThisRun = true;
    }
    return 0;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}
