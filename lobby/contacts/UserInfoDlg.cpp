/*
 * Keeps one user's id, friend flag and page address, and puts them on the button and the web view.
 * ShowUser may run before the window exists: it then only stores them, and OnInitDialog builds the
 * controls from what was stored. Once the controls exist, ShowUser updates them directly. The
 * button hides the window instead of destroying it, so the next user reuses it.
 */
#include "UserInfoDlg.h"

#include <platform/dc.h>

#include "uiskin/Logger.h"

CUserInfoDlg::~CUserInfoDlg() {
  // Done here while m_view and m_button still exist; members are destroyed before the base
  // destructor runs.
  if (m_hWnd) DestroyWindow();
}

CRect CUserInfoDlg::ContentArea(int cx, int cy) {
  return CRect(kSideWidth, kCaptionBand, cx - kSideWidth, cy - kSideWidth);
}

BOOL CUserInfoDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(L"用户信息");
  SetWindowText(L"用户信息");
  CRect rc;
  GetClientRect(&rc);
  const CRect content = ContentArea(rc.Width(), rc.Height());
  m_view.m_bHideScrollBar = TRUE;
  // The lowest 30 pixels stay free for the button, which is 65 by 23; OnSize repeats these numbers
  // and must match.
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                CRect(content.left, content.top, content.right, content.bottom - 30), this, kViewId);
  m_view.SetOwner(this);
  m_view.Navigate(m_url);
  m_button.Create(m_friend ? L"确定" : L"加为好友", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                  CRect(content.right - 75, content.bottom - 26, content.right - 10, content.bottom - 3), this,
                  kFriendButton);
  m_button.SetBitmap(L"Common/defaultButton.bmp", 4);
  return TRUE;
}

void CUserInfoDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  const CRect content = ContentArea(cx, cy);
  // A size message can come before OnInitDialog has made the children, hence the handle checks.
  if (m_view.GetSafeHwnd()) m_view.MoveWindow(content.left, content.top, content.Width(), content.Height() - 30, TRUE);
  if (m_button.GetSafeHwnd()) m_button.MoveWindow(content.right - 75, content.bottom - 26, 65, 23);
}

void CUserInfoDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  const CRect content = ContentArea(rc.Width(), rc.Height());
  dc->FillSolidRect(&content, kBodyColor);
}

void CUserInfoDlg::ShowUser(std::int64_t userId) {
  if (userId == m_userId) return;
  m_userId = userId;
  const bool own = userId == m_host.OwnUserId();
  // The own user counts as a friend, so the button merely closes the card.
  m_friend = own || m_host.IsInContactList(userId);
  if (m_button.GetSafeHwnd()) m_button.SetWindowText(m_friend ? L"确定" : L"加为好友");
  // Without the site's address the card keeps the page it had.
  const CString base = m_host.SiteValue(L"R_userinfo");
  if (base.IsEmpty()) {
    LOGGER_WARN("user card: the site names no \"R_userinfo\" page");
    return;
  }
  // The whole signed 64-bit id: a 32-bit conversion would show another user.
  CString url;
  // Id 5000000001 gives "?idx=5000000001"; cut to 32 bits it would read 705032705.
  if (own)
    url.Format(L"%ls?sessionid=%ls", base.GetString(), m_host.SessionKeyText().GetString());
  else
    url.Format(L"%ls?idx=%lld", base.GetString(), static_cast<long long>(userId));
  m_url = url;
  if (m_view.GetSafeHwnd()) m_view.Navigate(m_url);
}

BOOL CUserInfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kFriendButton) {
    if (!m_friend) m_host.SendContactAddRequest(m_userId, CString());
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  return CLobbyBaseDlg::OnCommand(wParam, lParam);
}
