#include "MainFrameWnd.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "BitmapPool.h"
#include "core/AppConfig.h"

#include <platform/dc.h>

CMainFrameWnd::CMainFrameWnd() = default;

CMainFrameWnd::~CMainFrameWnd() {
  if (m_hWnd) DestroyWindow();
  for (HICON& icon : m_icons) {
    if (icon) DestroyIcon(icon);
    icon = nullptr;
  }
}

DWORD CMainFrameWnd::DialogStyle() const {
  return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
}

void CMainFrameWnd::OnClose() { DestroyWindow(); }

void CMainFrameWnd::OnNcDestroy() {
  CDialog::OnNcDestroy();
  // The main window is gone: the message loop ends with it.
  PostQuitMessage(0);
}

CSize CMainFrameWnd::InitialSize() const {
  if (!g_pAppConfig) return CSize(1024, 740);
  return CSize(g_pAppConfig->m_nWndWidth, g_pAppConfig->m_nWndHeight);
}

BOOL CMainFrameWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  m_caption = g_pAppConfig && !g_pAppConfig->m_strSiteName.IsEmpty() ? g_pAppConfig->m_strSiteName : CString(L"morvia");
  SetWindowText(m_caption);

  // The program's icon, drawn with the skin, at its two sizes.
  const CString skin = GetSkinFolder();
  const wchar_t* names[2] = {L"Common/AppIcon.png", L"Common/AppIcon@2x.png"};
  for (int i = 0; i < 2; ++i) {
    if (!m_icons[i])
      m_icons[i] = static_cast<HICON>(LoadImageW(nullptr, skin + names[i], IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    if (m_icons[i]) SetIcon(m_icons[i], i == 1);
  }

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
