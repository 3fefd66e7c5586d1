#include "BaseDlg.h"

#include "BitmapPool.h"
#include "core/AppConfig.h"

#include <platform/owner.h>
#include <platform/system.h>

#include <platform/nineslice.h>

#include "DrawHelpers.h"
#include "MemoryDC.h"

namespace {

// The background's size, measured once per process at the first paint.
SIZE g_backgroundSize{0, 0};
bool g_backgroundMeasured = false;

HBITMAP LoadFromFile(const CString& path) {
  return static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}

}  // namespace

CBaseDlg::CBaseDlg(CWnd* parent, int width, int height) : CSkinDlg(2007, parent), m_width(width), m_height(height) {
  m_iconHandle = static_cast<HICON>(
      ::LoadImageW(nullptr, SiteSkinFile(L"logo.ico"), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

CBaseDlg::~CBaseDlg() {
  if (m_hWnd) DestroyWindow();
  if (m_iconHandle) ::DestroyIcon(m_iconHandle);
}

BOOL CBaseDlg::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  // The drawn caption is the window's title too (the task bar's and the
  // window manager's), not the program's name.
  if (!m_caption.IsEmpty()) SetWindowText(m_caption);
  if (m_iconHandle) {
    SetIcon(m_iconHandle, TRUE);
    SetIcon(m_iconHandle, FALSE);
  }
  if (HBITMAP bg = LoadFromFile(GetSkinFolder() + L"Common/winbg.bmp")) m_background.Attach(bg);
  if (HBITMAP icon = LoadFromFile(SiteSkinFile(L"Icon.bmp"))) m_icon.Attach(icon);
  // At its size, centred on the parent's window (the screen's work area
  // without a parent).
  RECT area{};
  CWnd* parent = GetParent();
  // A room's dialog goes with the window it was opened from: its room's tab
  // left for another hides it, and the tab taken again brings it back, so
  // none stays over the lobby or another room.
  if (parent) platform::GoWithOwner(m_hWnd);
  if (parent)
    ::GetWindowRect(::GetAncestorTopLevel(parent->GetSafeHwnd()), &area);
  else
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  MoveWindow(area.left + (area.right - area.left - m_width) / 2, area.top + (area.bottom - area.top - m_height) / 2,
             m_width, m_height, TRUE);
  // The close button in its place from the start: a dialog whose size never
  // changes gets no later WM_SIZE to place it.
  CRect client;
  GetClientRect(&client);
  m_close = std::make_unique<CBMPButton>();
  m_close->Create(L"", WS_CHILD | WS_VISIBLE, CloseButtonRect(client.Width()), this, kCloseCommand);
  m_close->SetBitmap(L"Common/SysClose.bmp", 4);
  m_close->SetToolTipText(L"关闭");
  return TRUE;
}

void CBaseDlg::OnSize(UINT type, int cx, int cy) {
  CSkinDlg::OnSize(type, cx, cy);
  FillClientSize(*this, cx, cy);
  if (m_close && m_close->GetSafeHwnd()) m_close->MoveWindow(CloseButtonRect(cx), TRUE);
}

void CBaseDlg::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  if (!g_backgroundMeasured) {
    BITMAP info{};
    if (m_background.GetSafeHandle()) m_background.GetObject(sizeof info, &info);
    g_backgroundSize = {info.bmWidth, info.bmHeight};
    g_backgroundMeasured = true;
  }
  dc.FillSolidRect(&rc, RGB(236, 243, 251));
  if (m_background.GetSafeHandle()) {
    HDC mem = ::CreateCompatibleDC(dc.GetSafeHdc());
    HGDIOBJ old = ::SelectObject(mem, m_background.GetSafeHandle());
    for (const platform::FramePiece& p :
         platform::NinePieces(g_backgroundSize, SIZE{rc.Width(), rc.Height()}, platform::NinePieceInsets{4, 32, 4, 13}))
      ::StretchBlt(dc.GetSafeHdc(), p.target.left, p.target.top, p.target.right - p.target.left,
                   p.target.bottom - p.target.top, mem, p.source.left, p.source.top, p.source.right - p.source.left,
                   p.source.bottom - p.source.top, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
  }
  // The site's icon on the caption band, its key colour left out.
  if (m_icon.GetSafeHandle())
    DrawTransparentBitmap(dc.GetSafeHdc(), 5, 5, 20, 20, static_cast<HBITMAP>(m_icon.GetSafeHandle()), 0, 0,
                          kSkinKeyColor);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CRect caption(30, 10, rc.right - 40, 30);
  dc.DrawText(m_caption, &caption, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  DrawCaption(&dc);
  if (m_bodyColor != 0xFFFFFF) {
    // The body's frame: a 10-pixel rounded band, then the body filled.
    HPEN pen = ::CreatePen(PS_SOLID, 10, m_bodyColor);
    HGDIOBJ oldPen = ::SelectObject(dc.GetSafeHdc(), pen);
    HGDIOBJ oldBrush = ::SelectObject(dc.GetSafeHdc(), ::GetStockObject(NULL_BRUSH));
    ::RoundRect(dc.GetSafeHdc(), 6, 37, rc.Width() - 5, rc.Height() - 5, 1, 1);
    ::SelectObject(dc.GetSafeHdc(), oldBrush);
    ::SelectObject(dc.GetSafeHdc(), oldPen);
    ::DeleteObject(pen);
    dc.FillSolidRect(1, 32, rc.Width() - 2, rc.Height() - 37, m_bodyColor);
  }
  CRect body(1, 32, rc.Width() - 1, rc.Height() - 1);
  DrawBody(&dc, &body);
  // The skin's magenta corners are cut out of the window.
  ApplySkinWindowRgn(&dc, m_hWnd);
}

void CBaseDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (!::IsZoomed(m_hWnd)) PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  CSkinDlg::OnLButtonDown(flags, point);
}

BOOL CBaseDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kCloseCommand) {
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

BOOL CBaseDlg::PreTranslateMessage(MSG* msg) {
  // Escape closes the dialog as its close button does (a dialog without a
  // caption of the window system has no other way to be closed from the
  // keyboard).
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) OnEnterKey();
  return CSkinDlg::PreTranslateMessage(msg);
}

void CBaseRoomAdminPage::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  dc.SetBkMode(TRANSPARENT);
  DrawPage(&dc);
}

void FillClientSize(CWnd& wnd, int& cx, int& cy) {
  if (cx != 0 || cy != 0 || !wnd.GetSafeHwnd()) return;
  CRect rc;
  wnd.GetClientRect(&rc);
  cx = rc.Width();
  cy = rc.Height();
}
