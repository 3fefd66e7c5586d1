/*
 * Paints the panel from bitmaps and ready-made texts, and turns the mouse over the painted parts
 * into tips, a hand cursor and commands posted to the parent. OnPaint is also the layout step: it
 * records where the avatar, the badge and the level icon landed, and the mouse handlers test
 * against those rectangles, so a part reacts only after a painting has put it there. The setters
 * here store their value, and those that change the picture also invalidate. The avatar is
 * borrowed from CMemberBmpMgr and must be released there, while the other bitmaps belong to the
 * pool and are just detached.
 */
#include "PersonalInfoWnd.h"

#include <QCursor>
#include <QToolTip>
#include <QWidget>

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "members/MemberBmpMgr.h"

namespace {

// Magenta pixels of the icons are left out by the DrawTransparentEx calls.
constexpr COLORREF kKey = RGB(0xFF, 0x00, 0xFF);
constexpr UINT kTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;

// The pooled picture of a path into `target`, the old one let go first.
void Replace(CBitmapEx& target, const CString& path) {
  // Detach gives up the handle without deleting it, since the pool owns it. An empty path leaves
  // the target without a bitmap, and OnPaint skips that part.
  target.Detach();
  if (!path.IsEmpty()) LoadPooledBitmap(path, &target);
}

}  // namespace

CPersonalInfoWnd::CPersonalInfoWnd() { m_strCoins.Format(L"金币:%d", 0); }

CPersonalInfoWnd::~CPersonalInfoWnd() {
  HideTip();
  for (CBitmapEx* b : {&m_bmpMask, &m_bmpBackground, &m_bmpLevelIcon, &m_bmpCoin, &m_bmpBadge})
    b->Detach();  // the pool's
  ReleaseAvatar();
}

void CPersonalInfoWnd::ReleaseAvatar() {
  const HBITMAP avatar = static_cast<HBITMAP>(m_bmpAvatar.Detach());
  // The manager frees its pictures itself when it goes first.
  if (CMemberBmpMgr* pictures = CMemberBmpMgr::Peek(); pictures && avatar) pictures->ReleaseBitmap(avatar);
}

int CPersonalInfoWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_btnRename.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 22, 22), this,
                     kRenameId);
  m_btnRename.SetBitmap(L"common/btnnamechange.bmp", 4);
  m_btnRename.SetToolTipText(L"换名登录");
  m_btnRename.ShowWindow(SW_HIDE);
  Replace(m_bmpMask, ResolveSkinPath(L"lobby/headerMask.bmp"));
  Replace(m_bmpBackground, ResolveSkinPath(L"common/mainbg.bmp"));
  Replace(m_bmpCoin, ResolveSkinPath(L"lobby/money.bmp"));
  Replace(m_bmpBadge, ResolveSkinPath(L"lobby/Levelbg.bmp"));
  CMemberBmpMgr* pictures = CMemberBmpMgr::Instance();
  // Starts in the signed-out look until the setters are called with a user's data.
  SetAvatar(pictures->SignedOutAvatarPath());
  SetLevelIcon(pictures->SignedOutLevelPicture());
  SetCoins(0);
  return 0;
}

void CPersonalInfoWnd::SetCoins(std::int64_t coins) {
  // The value is cut to 32 bits to fit %d, so 4294967297 shows as 1.
  m_strCoins.Format(L"金币:%d", static_cast<int>(static_cast<std::uint32_t>(coins)));
  if (m_hWnd) Invalidate(FALSE);
}

void CPersonalInfoWnd::SetAvatar(const CString& picturePath) {
  // The avatar is the member-picture manager's, held while it is shown: the
  // one it replaces is let go, so avatars do not pile up for the program's
  // life, and a picture too large is refused from its header.
  const HBITMAP old = static_cast<HBITMAP>(m_bmpAvatar.Detach());
  // With an empty path or a picture that cannot be had, no avatar stays attached. OnPaint then
  // leaves m_rcAvatar empty, which also turns off its click, tip and hand cursor.
  if (!picturePath.IsEmpty())
    if (const HBITMAP avatar = CMemberBmpMgr::Instance()->GetBitmap(picturePath.GetString()))
      m_bmpAvatar.Attach(avatar);
  // Let go only after the new one is attached, so the manager is not told to drop a picture it is
  // about to lend again.
  if (old) CMemberBmpMgr::Instance()->ReleaseBitmap(old);
  if (m_hWnd) Invalidate(FALSE);
}

void CPersonalInfoWnd::SetLevelIcon(const CString& picturePath) {
  Replace(m_bmpLevelIcon, picturePath);
  if (m_hWnd) Invalidate(FALSE);
}

void CPersonalInfoWnd::SetLevelTip(int number, const CString& text) {
  m_nLevelTip = number;
  m_strLevelTip = text;
}

CRect CPersonalInfoWnd::BadgeTextRect(const CRect& badge, int level) {
  // Two digits need more room: in a badge 20 pixels wide, level 9 gets 10 pixels and level 10 gets
  // 16.
  const int side = level < 10 ? 5 : 2;
  return CRect(badge.left + side, badge.top + 1, badge.right - side, badge.bottom - 1);
}

void CPersonalInfoWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_btnRename.m_hWnd) m_btnRename.MoveWindow(218, 30, 22, 22);
}

void CPersonalInfoWnd::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  // The whole panel is composed off screen, background first, because OnEraseBkgnd erases nothing.
  CMemoryDC dc(&paint, &client);
  dc.SetBkMode(TRANSPARENT);
  HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Normal12());
  // 1. A 5-pixel column of the main background stretched over the panel.
  if (m_bmpBackground.GetSafeHandle())
    m_bmpBackground.Draw(&dc, 0, 0, client.Width(), client.Height(), 5, 35, 5, 5);
  else
    dc.FillSolidRect(&client, RGB(0xEE, 0xF3, 0xF9));
  // 2. The avatar's frame.
  const CSize mask = m_bmpMask.GetSafeHandle() ? m_bmpMask.GetSize() : CSize(50, 50);
  // Without a mask the 50 by 50 fallback still sets the size the avatar is drawn in below.
  if (m_bmpMask.GetSafeHandle()) m_bmpMask.Draw(&dc, 5, 5, mask.cx, mask.cy, 0, 0, 0, 0);
  // 3. The level icon, then the name after it.
  int nameX = 60;
  // Emptied on each painting, so an icon that has been taken away stops answering the mouse.
  m_rcLevelIcon.SetRectEmpty();
  if (m_bmpLevelIcon.GetSafeHandle()) {
    const CSize icon = m_bmpLevelIcon.GetSize();
    m_bmpLevelIcon.DrawTransparentEx(&dc, 60, 10, icon.cx, icon.cy, kKey, 0, 0, icon.cx, icon.cy);
    m_rcLevelIcon = CRect(60, 10, 60 + icon.cx, 10 + icon.cy);
    // Two pixels after the icon: one 16 wide ends at 76 and the name starts at 78.
    nameX = 62 + icon.cx;
  }
  // 4. The name.
  dc.SetTextColor(RGB(0x33, 0x41, 0x4f));
  CRect name(nameX, 10, client.right - 5, 30);
  dc.DrawText(m_strName, &name, kTextFlags);
  // 5. The coins and the second value.
  int textX = 60;
  if (m_bmpCoin.GetSafeHandle()) {
    const CSize coin = m_bmpCoin.GetSize();
    m_bmpCoin.DrawTransparentEx(&dc, 60, 35, coin.cx, coin.cy, kKey, 0, 0, coin.cx, coin.cy);
    // A coin 16 wide puts the coins text at 79 and the second value at 179.
    textX += coin.cx + 3;
  }
  dc.SetTextColor(RGB(0x4f, 0x5b, 0x69));
  CRect coins(textX, 32, client.right - 5, 52);
  dc.DrawText(m_strCoins, &coins, kTextFlags);
  CRect second(textX + 100, 32, client.right - 5, 52);
  dc.DrawText(m_strSecond, &second, kTextFlags);
  // 6. The avatar in the frame's size, the badge on its corner with the level.
  m_rcAvatar.SetRectEmpty();
  m_rcBadge.SetRectEmpty();
  if (m_bmpAvatar.GetSafeHandle()) {
    const CSize avatar = m_bmpAvatar.GetSize();
    m_bmpAvatar.Draw(&dc, 5, 5, mask.cx, mask.cy, 0, 0, avatar.cx, avatar.cy);
    m_rcAvatar = CRect(5, 5, 5 + mask.cx, 5 + mask.cy);
    if (m_bmpBadge.GetSafeHandle()) {
      const CSize badge = m_bmpBadge.GetSize();
      // Anchored to the avatar's bottom right corner: with a 50 by 50 frame that corner is 55,55,
      // so a 20 by 14 badge starts at 35,41.
      m_rcBadge = CRect(m_rcAvatar.right - badge.cx, m_rcAvatar.bottom - badge.cy, m_rcAvatar.right, m_rcAvatar.bottom);
      m_bmpBadge.DrawTransparentEx(&dc, m_rcBadge.left, m_rcBadge.top, badge.cx, badge.cy, kKey, 0, 0, badge.cx,
                                   badge.cy);
      CString level;
      level.Format(L"%d", m_nLevel);
      CRect text = BadgeTextRect(m_rcBadge, m_nLevel);
      // A COLORREF keeps blue in its high byte, so this is red 255, green 255, blue 128: a pale
      // yellow.
      dc.SetTextColor(0x80FFFF);
      dc.DrawText(level, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
  }
  // The font is shared, so it is selected out before the memory DC goes.
  dc.SelectObject(oldFont);
  // 7. The rename button over it all.
  if (m_btnRename.m_hWnd) m_btnRename.Invalidate(FALSE);
}

void CPersonalInfoWnd::ShowTip(const CString& text, CPoint at) {
  QWidget* host = GetWidget();
  if (!host || text.IsEmpty()) return;
  QToolTip::showText(host->mapToGlobal(QPoint(at.x, at.y)), QString::fromWCharArray(text.GetString()), host);
}

void CPersonalInfoWnd::HideTip() {
  // Qt has one tip for the whole application, so it is hidden only when this panel has recorded
  // one of its own.
  if (m_nTipShown) QToolTip::hideText();
  m_nTipShown = 0;
}

void CPersonalInfoWnd::OnMouseMove(UINT flags, CPoint point) {
  // Once per entry; leaving hides it.
  int over = 0;
  // The avatar is tested second and so wins if a wide frame reaches over the level icon.
  if (!m_rcLevelIcon.IsRectEmpty() && m_rcLevelIcon.PtInRect(point)) over = 1;
  if (!m_rcAvatar.IsRectEmpty() && m_rcAvatar.PtInRect(point)) over = 2;
  if (over != m_nTipShown) {
    HideTip();
    if (over == 1) ShowTip(m_strLevelTip, point);
    if (over == 2) {
      CString text;
      text.Format(L"用户等级：%d", m_nLevel);
      ShowTip(text, point);
    }
    // Recorded even when ShowTip had no text to show, so the same area is not tried again until
    // the mouse has left it.
    m_nTipShown = over;
  }
  CWnd::OnMouseMove(flags, point);
}

void CPersonalInfoWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (!m_rcAvatar.IsRectEmpty() && m_rcAvatar.PtInRect(point))
    if (CWnd* lobby = GetParent()) lobby->PostMessage(WM_COMMAND, 32794, 0);
  CWnd::OnLButtonDown(flags, point);
}

BOOL CPersonalInfoWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT at{};
  ::GetCursorPos(&at);
  // The message carries no position, so the cursor's screen position is read and converted to the
  // client coordinates of the recorded rectangles.
  ScreenToClient(&at);
  if (!m_rcAvatar.IsRectEmpty() && m_rcAvatar.PtInRect(CPoint(at))) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
    // TRUE ends the handling here; otherwise the default would set its own cursor over the hand.
    return TRUE;
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

BOOL CPersonalInfoWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kRenameId) {
    // Posted rather than sent, so the button's click handling is finished before the lobby acts on
    // it.
    if (CWnd* lobby = GetParent()) lobby->PostMessage(WM_COMMAND, 32783, 0);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}
