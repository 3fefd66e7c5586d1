/*
 * Shows the QR-code picture, a caption and one button in a pop-up that trades places with its
 * parent. The button is not a window of its own: the mouse handlers pass messages to it, and a
 * release that it accepts leads to BackToLogin, as cancelling does. A press anywhere else drags
 * the panel, and the parent later appears at the place it was dragged to.
 */
#include "login/ui/ErWeiDlg.h"

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "DrawHelpers.h"
#include "MemoryDC.h"
#include "uiskin/Logger.h"
#include "login/ui/LoginDlg.h"

BOOL CErWeiDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(L"扫描二维码");
  const CString picture = RenewedSitePicture(L"erwei.bmp");
  const bool loaded = !picture.IsEmpty() && LoadPooledBitmap(picture, &m_bmp);
  // Without a picture the button is still offered: it is the only way back
  // to the login dialog (Escape too).
  if (!loaded) LOGGER_WARN(L"login: no QR-code picture (%s)", picture.GetString());
  m_btnBack.SetImage(GetSkinFolder() + L"login/btn_common.png", 4);
  m_btnBack.SetTextColor(0xFF000000);
  m_btnBack.SetCaption(L"返回登录");
  m_btnBack.SetRect(kBackButton);
  m_btnBack.SetHost(this);
  // Its place is the login dialog's: the dialog moves it there when it shows.
  MoveWindow(0, 0, kWidth, kHeight);
  return TRUE;
}

void CErWeiDlg::BackToLogin() {
  ShowWindow(SW_HIDE);
  CRect rc;
  GetWindowRect(&rc);
  // The parent takes the panel's top left corner but keeps its own width and height.
  if (CWnd* parent = GetParent()) {
    parent->ShowWindow(SW_SHOW);
    CRect own;
    parent->GetWindowRect(&own);
    parent->MoveWindow(rc.left, rc.top, own.Width(), own.Height());
  }
}

void CErWeiDlg::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC dc(&paint, &client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  if (m_bmp.GetSafeHandle()) m_bmp.Draw(&dc, 0, 0, kWidth, kHeight, 0, 0, 0, 0);
  m_btnBack.Draw(&dc);
  dc.SetBkMode(TRANSPARENT);
  HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal13());
  dc.SetTextColor(RGB(0x33, 0x33, 0x33));
  CRect caption(0, 210, kWidth, 240);
  dc.DrawText(L"扫描二维码 下载4tiq手机视频", -1, &caption,
              DT_CENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
  dc.SelectObject(old);
  // Comes last because it is given the memory DC with the finished picture.
  ApplySkinWindowRgn(&dc, m_hWnd);
}

void CErWeiDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (m_btnBack.OnMouse(WM_LBUTTONDOWN, flags, &point)) {
    // With the capture held, a release outside the panel still arrives here and the button can
    // drop its pressed look.
    SetCapture();
  } else {
    // A press reported as one on the caption makes the system move the window, which has no
    // caption of its own.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  }
}

void CErWeiDlg::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  if (m_btnBack.OnMouse(WM_LBUTTONUP, flags, &point)) BackToLogin();
  Invalidate(FALSE);
}

void CErWeiDlg::OnMouseMove(UINT flags, CPoint point) {
  // A TME_LEAVE request ends with the one message it brings, so OnMouseLeave clears the flag and
  // the next move asks again.
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    m_bTracking = TrackMouseEvent(&tme);
  }
  m_btnBack.OnMouse(WM_MOUSEMOVE, flags, &point);
}

void CErWeiDlg::OnMouseLeave() {
  m_bTracking = FALSE;
  m_btnBack.OnMouse(WM_MOUSELEAVE, 0, nullptr);
}
