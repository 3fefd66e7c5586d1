/*
 * Asks for a password in a fixed-size dialog and keeps what was typed. The OK button and Enter in
 * the edit both arrive in OnCommand as kOkId and run OnOK, which copies the text out of the edit
 * before the base class takes over, so GetPassword needs no window afterwards. The constant
 * rectangles at the top place the controls and also the label and frame that DrawContent paints
 * around the edit.
 */
#include "RoomPwdDlg.h"

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/system.h>

#include "FontCreator.h"

namespace {

// Layout in client coordinates.
const CRect kEditRect(126, 60, 126 + 110, 60 + 18);
const CRect kOkRect(120, 130, 120 + 65, 130 + 23);
const CRect kCancelRect(198, 130, 198 + 65, 130 + 23);
constexpr COLORREF kEditFrame = RGB(64, 154, 190);
constexpr int kLabelOffsetX = 95;
constexpr int kLabelOffsetY = 3;

}  // namespace

CRoomPwdDlg::CRoomPwdDlg(CWnd* parent) : CLobbyBaseDlg(parent) {}

CRoomPwdDlg::~CRoomPwdDlg() {
  // Done while the control objects are still alive; a dialog that was never opened has no handles
  // and skips this.
  for (CWnd* control : {static_cast<CWnd*>(&m_btnOk), static_cast<CWnd*>(&m_btnCancel), static_cast<CWnd*>(&m_edit)})
    if (control->GetSafeHwnd()) control->DestroyWindow();
}

CWnd& CRoomPwdDlg::PasswordEdit() { return m_edit; }

BOOL CRoomPwdDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  m_edit.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | ES_PASSWORD, kEditRect, this, kEditId);
  m_btnOk.Create(nullptr, GetAppString(10048), WS_CHILD | WS_VISIBLE, kOkRect, this, kOkId);
  m_btnCancel.Create(nullptr, GetAppString(10049), WS_CHILD | WS_VISIBLE, kCancelRect, this, kCancelId);
  m_btnOk.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_btnCancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  SetCaption(GetAppString(10137));
  SetWindowText(GetCaption());
  // Sized and centred on the parent (the lobby passes the main window).
  const CSize size = InitialSize();
  // The screen's area serves when there is no parent window.
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (m_pParentWnd && m_pParentWnd->GetSafeHwnd()) m_pParentWnd->GetWindowRect(&area);
  // A parent 1024 wide at x 100 puts the 288 wide dialog at 100 + 736 / 2 = 468.
  MoveWindow(area.left + (area.Width() - size.cx) / 2, area.top + (area.Height() - size.cy) / 2, size.cx, size.cy);
  if (HFONT font = CFontCreator::Instance()->Normal12()) m_edit.SendMessage(WM_SETFONT, WPARAM(font), TRUE);
  PlaceControls();
  return TRUE;
}

void CRoomPwdDlg::OnOK() {
  // Emptied first, so an earlier password cannot remain when the edit has no window.
  m_strPassword.Empty();
  if (m_edit.GetSafeHwnd()) m_edit.GetWindowText(m_strPassword);
  CLobbyBaseDlg::OnOK();
}

BOOL CRoomPwdDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kOkId:
      OnOK();
      return TRUE;
    case kCancelId:
      OnCancel();
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

void CRoomPwdDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceControls();
}

void CRoomPwdDlg::PlaceControls() {
  // Each handle is tested because a size change may come before OnInitDialog has created the
  // controls.
  if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(&kEditRect);
  if (m_btnOk.GetSafeHwnd()) m_btnOk.MoveWindow(&kOkRect);
  if (m_btnCancel.GetSafeHwnd()) m_btnCancel.MoveWindow(&kCancelRect);
}

void CRoomPwdDlg::DrawContent(CDC* dc) {
  dc->SetTextColor(RGB(0, 0, 0));
  dc->TextOut(kEditRect.left - kLabelOffsetX, kEditRect.top + kLabelOffsetY, GetAppString(10138));
  CRect frame = kEditRect;
  // One pixel larger on each side, so the edit's own window does not cover the frame.
  frame.InflateRect(1, 1);
  dc->Draw3dRect(&frame, kEditFrame, kEditFrame);
}

LRESULT CRoomPwdDlg::PasswordEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    // Sent, not posted: OnOK has already run when this returns, so the edit is not touched
    // afterwards.
    if (CWnd* dialog = GetParent()) dialog->SendMessage(WM_COMMAND, MAKEWPARAM(kOkId, BN_CLICKED), 0);
    return 0;  // swallowed: the edit never sees the Enter
  }
  return CEdit::WindowProc(message, wParam, lParam);
}
