#include "MainFrameWnd.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/AppConfig.h"

CMainFrameWnd::CMainFrameWnd() = default;

CMainFrameWnd::~CMainFrameWnd() {
  if (m_hWnd) DestroyWindow();
}

CSize CMainFrameWnd::InitialSize() const {
  if (!g_pAppConfig) return CSize(1024, 740);
  return CSize(g_pAppConfig->m_nWndWidth, g_pAppConfig->m_nWndHeight);
}

BOOL CMainFrameWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  m_caption = g_pAppConfig && !g_pAppConfig->m_strSiteName.IsEmpty() ? g_pAppConfig->m_strSiteName : CString(L"morvia");
  SetWindowText(m_caption);

  // The lobby fills the content area below the 32-pixel caption strip.
  CRect client;
  GetClientRect(&client);
  m_lobby.CreateEx(0, nullptr, L"appHallWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                   CRect(2, 32, client.Width() - 2, client.Height() - 2), this, 0);
  return TRUE;
}

void CMainFrameWnd::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (m_lobby.m_hWnd) m_lobby.MoveWindow(2, 32, cx - 4, cy - 34);
}
