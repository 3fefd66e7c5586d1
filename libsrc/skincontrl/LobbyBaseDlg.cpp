/*
 * Builds and paints a frameless dialog from a small table of layout elements. OnInitDialog loads
 * that layout before it creates the buttons, which take their images and places from it, and
 * PlaceButtons runs again at each size change. OnPaint draws frame, icon and caption into an
 * off-screen buffer, lets DrawContent add to it and then hands the buffer to ApplySkinWindowRgn. A
 * press on the surface is posted back as a caption press, which WindowProc turns into a drag.
 */
#include "LobbyBaseDlg.h"

#include <cwchar>

#include <QWidget>

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/nineslice.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"

CSize CLobbyBaseDlg::s_bgSize;
bool CLobbyBaseDlg::s_bgSizeRead = false;

namespace {

void Fill(SkinElement& e, int x, int y, int w, int h, const wchar_t* image) {
  e.x = x, e.y = y, e.width = w, e.height = h;
  // wcsncpy writes no terminator when the name fills all 255 places, hence the 0 set by hand after
  // it.
  std::wcsncpy(e.image, image, 255);
  e.image[255] = 0;
}

}  // namespace

CLobbyBaseDlg::CLobbyBaseDlg(CWnd* parent) : CSkinDlg(100, parent) {
  const CString icon = SiteSkinFile(L"logo.ico");
  m_hIcon =
      static_cast<HICON>(::LoadImageW(nullptr, icon.GetString(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
}

CLobbyBaseDlg::~CLobbyBaseDlg() {
  if (m_btnClose.GetSafeHwnd()) m_btnClose.DestroyWindow();
  if (m_btnMin.GetSafeHwnd()) m_btnMin.DestroyWindow();
  // The pictures came from the bitmap pool, so they are detached and the members' destructors
  // leave the handles alone.
  m_bmpBackground.Detach();
  m_bmpIcon.Detach();
}

BOOL CLobbyBaseDlg::LoadSkinLayout() {
  m_elBackground = SkinElement{};
  m_elClose = SkinElement{};
  m_elMin = SkinElement{};
  m_elIcon = SkinElement{};
  Fill(m_elBackground, 0, 0, 0, 0, L"Common/winbg.bmp");
  Fill(m_elClose, 33, 2, 30, 30, L"Common/SysClose.bmp");
  // With style 1 the element stays all zero and PlaceButtons gives the minimise button a size of 0
  // x 0. The style therefore has to be set before the dialog is initialised.
  if (m_nButtonStyle == 2) Fill(m_elMin, 60, 2, 30, 30, L"Common/SysMin.bmp");
  Fill(m_elIcon, 5, 5, 20, 20, L"Icon.bmp");
  const CString skin = GetSkinFolder();
  const BOOL bg = LoadPooledBitmap(skin + m_elBackground.image, &m_bmpBackground);
  const BOOL icon = LoadPooledBitmap(SiteSkinFile(m_elIcon.image), &m_bmpIcon);
  return bg && icon;
}

BOOL CLobbyBaseDlg::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  if (QWidget* w = GetWidget()) w->setWindowFlag(Qt::FramelessWindowHint, true);
  SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(m_hIcon));
  LoadSkinLayout();
  const CRect empty;
  m_btnClose.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, empty, this, kCloseId);
  m_btnMin.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, empty, this, kMinimizeId);
  m_btnClose.SetBitmap(m_elClose.image, 4);
  m_btnClose.SetToolTipText(L"关闭");
  if (m_nButtonStyle == 2) {
    m_btnMin.SetBitmap(m_elMin.image, 4);
    m_btnMin.SetToolTipText(L"最小化");
  }
  PlaceButtons();
  return TRUE;
}

// In a client area 474 wide the close button spans 474 - 33 = 441 to 471. The handle tests let
// OnSize call this before the buttons exist.
void CLobbyBaseDlg::PlaceButtons() {
  CRect rc;
  GetClientRect(&rc);
  if (m_btnClose.GetSafeHwnd())
    m_btnClose.MoveWindow(rc.right - m_elClose.x, rc.top + m_elClose.y, m_elClose.width, m_elClose.height);
  if (m_btnMin.GetSafeHwnd())
    m_btnMin.MoveWindow(rc.right - m_elMin.x, rc.top + m_elMin.y, m_elMin.width, m_elMin.height);
}

void CLobbyBaseDlg::OnSize(UINT type, int cx, int cy) {
  CSkinDlg::OnSize(type, cx, cy);
  PlaceButtons();
}

void CLobbyBaseDlg::OnLButtonDown(UINT flags, CPoint point) {
  // Posted rather than sent, so the drag begins after this press has been handled.
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  CSkinDlg::OnLButtonDown(flags, point);
}

BOOL CLobbyBaseDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCloseId:
      OnCloseButton();
      return TRUE;
    case kMinimizeId:
      ShowWindow(SW_MINIMIZE);
      return TRUE;
    default:
      return CSkinDlg::OnCommand(wParam, lParam);
  }
}

void CLobbyBaseDlg::OnCloseButton() {
  // A CanClose of 0 keeps the dialog open. The close is posted, so the button's command is
  // finished before the window goes.
  if (CanClose()) PostMessage(WM_CLOSE);
}

LRESULT CLobbyBaseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
    BeginCaptionDrag(m_hWnd);
    return 0;
  }
  return CSkinDlg::WindowProc(message, wParam, lParam);
}

void CLobbyBaseDlg::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  // Declared after the paint DC, so it is destroyed first and copies itself to the window while
  // that DC still exists.
  CMemoryDC mem(&paint, &rc);
  mem.FillSolidRect(&rc, RGB(255, 255, 255));
  if (!s_bgSizeRead) {
    // Read once per process and used for every later dialog of this kind.
    s_bgSize = m_bmpBackground.GetSize();
    s_bgSizeRead = true;
  }
  if (m_bmpBackground.GetSafeHandle()) {
    // The background in nine pieces: the caption band and the borders keep
    // their thickness, everything else stretches.
    const platform::NinePieceInsets insets{kSideWidth, kCaptionBand, kSideWidth, kBottomBand};
    // In a client area of 474 x 298 the stretched centre is 474 - 2 * 4 = 466 wide and 298 - 33 -
    // 13 = 252 high.
    for (const platform::FramePiece& p : platform::NinePieces(s_bgSize, SIZE{rc.Width(), rc.Height()}, insets))
      m_bmpBackground.Draw(&mem, p.target.left, p.target.top, p.target.right - p.target.left,
                           p.target.bottom - p.target.top, p.source.left, p.source.top, p.source.right - p.source.left,
                           p.source.bottom - p.source.top);
  }
  if (m_bShowIcon && m_bmpIcon.GetSafeHandle()) m_bmpIcon.DrawTransparent(&mem, rc.left + 5, rc.top + 5, 20, 20, 0);
  HGDIOBJ oldFont = mem.SelectObject(CFontCreator::Instance()->Normal12());
  const int oldMode = mem.SetBkMode(TRANSPARENT);
  const COLORREF oldColor = mem.SetTextColor(m_crCaption);
  // The text starts 5 + 20 + 5 = 30 pixels in, whether or not the icon is drawn.
  mem.TextOut(rc.left + m_elIcon.x + m_elIcon.width + 5, rc.top + 10, m_strCaption);
  // SetCaption only stores the string; the window's own title follows here at the next paint, and
  // only when it differs.
  if (GetWindowText() != m_strCaption) SetWindowText(m_strCaption.GetString());
  // Called with the caption's font, colour and transparent mode selected; the three are put back
  // afterwards whatever the derived dialog selects.
  DrawContent(&mem);
  mem.SetTextColor(oldColor);
  mem.SetBkMode(oldMode);
  mem.SelectObject(oldFont);
  ApplySkinWindowRgn(&mem, m_hWnd);
}
