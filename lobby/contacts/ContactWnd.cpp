/*
 * Draws and runs the contact panel: two tabs over two pages, each page a skin list that paints its
 * own ContactRecords. Additions, removals and clearing come in by list number, change the page's
 * records, then its item count and scroll range, and for friends the tab caption. User actions go
 * the other way: a page's WindowProc finds the row under the mouse and posts a message to the
 * window given to SetNotify. Two timers drive a page, one stepping the animations of visible rows,
 * the other asking for the records' information once additions have paused.
 */
#include "ContactWnd.h"

#include <algorithm>

#include <QCursor>
#include <QToolTip>
#include <QWidget>

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/onscreen.h>

#include "BitmapEx.h"
#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "FontCreator.h"
#include "GifImage.h"
#include "MenuXP.h"
#include "members/MemberBmpMgr.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kTabHeight = 23;
// A COLORREF holds blue in its high byte and red in its low one: 0xFFDFB4 is red B4, green DF,
// blue FF, a light blue.
constexpr COLORREF kSelectedRow = 0xFFDFB4;
constexpr COLORREF kPageBack = 0xFFF8E9;
// The same colour as RGB(0xE8, 0x2F, 0x3D), which DrawItem uses for the unread count.
constexpr COLORREF kRedName = 0x3D2FE8;

// A pooled skin picture drawn stretched into a rectangle; false when the
// skin has none.
bool DrawSkinPicture(CDC& dc, const wchar_t* name, const CRect& target) {
  CBitmapEx picture;
  if (!LoadPooledBitmap(GetSkinFolder() + name, &picture)) return false;
  const CSize s = picture.GetSize();
  return picture.Draw(&dc, target.left, target.top, target.Width(), target.Height(), 0, 0, s.cx, s.cy) != FALSE;
}

// A tab: its skin picture, or a plain band in a skin without one.
void DrawTab(CDC& dc, bool selected, const CRect& target) {
  if (DrawSkinPicture(dc, selected ? L"Lobby/ItemSelect.bmp" : L"Lobby/ItemOver.bmp", target)) return;
  dc.FillSolidRect(&target, selected ? RGB(0xFF, 0xFF, 0xFF) : RGB(0xDD, 0xE6, 0xF0));
  dc.FillSolidRect(target.left, target.bottom - 1, target.Width(), 1, RGB(0xB4, 0xC8, 0xDC));
}

// Draws at the picture's own size. In a cell 26 wide, a picture 20 wide starts 3 pixels in, and
// one 40 wide starts 7 pixels left of the cell, as nothing here clips it.
void DrawCentred(CDC& dc, HBITMAP bitmap, const CRect& cell) {
  if (!bitmap) return;
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof info, &info);
  StretchDrawBitmap(dc.GetSafeHdc(), cell.left + (cell.Width() - info.bmWidth) / 2,
                    cell.top + (cell.Height() - info.bmHeight) / 2, info.bmWidth, info.bmHeight, bitmap, 0, 0,
                    info.bmWidth, info.bmHeight);
}

}  // namespace

// ---- CContactPage ----------------------------------------------------------------------

void CContactPage::AddItem(const MemberInfo& record) {
  m_records.Add(record);
  // The list's item count mirrors the records and must be set before the scroll range is worked
  // out from it.
  m_nItemCount = m_records.Count();
  if (m_hWnd) {
    UpdateScrollRange();
    Invalidate(FALSE);
    // The new records' information is asked for a second after the last add.
    SetTimer(kRefreshTimer, 1000, nullptr);
  }
}

// Posts the same message as a double click, but with 0 in lParam where OpenRow sends 1, so the
// receiver can tell the two apart.
void CContactPage::RefreshAllRows() {
  for (int row = 0; row < m_records.Count(); ++row)
    if (MemberInfo* record = GetItem(row)) Post(WM_CONTACT_OPEN, reinterpret_cast<WPARAM>(record), 0);
}

// Steps the pictures of the rows in view by one frame and repaints once if a frame moved. Rows
// scrolled out of view keep their frame, and a page that is hidden behind the other tab has
// m_animate off.
bool CContactPage::AnimateRows() {
  if (!m_hWnd || !m_animate || ::IsIconic(m_hWnd)) return false;
  CRect client;
  GetClientRect(&client);
  bool advanced = false;
  for (int row = std::max(0, GetFirstVisibleIndex()); row < m_records.Count(); ++row) {
    MemberInfo* r = GetItem(row);
    if (!r) continue;
    const CRect rc = GetItemRect(row);
    // Rows run downwards, so the first one below the client area ends the search.
    if (rc.top > client.bottom) break;
    if (rc.bottom < client.top) continue;
    for (CGifImage* gif : {r->animations[0], r->specialAnimation.IsEmpty() ? nullptr : r->animations[1]})
      if (gif && gif->IsLoaded()) {
        gif->NextFrame();
        advanced = true;
      }
  }
  if (advanced) Invalidate(FALSE);
  return advanced;
}

CString CContactPage::TipAt(CPoint point) {
  const int row = HitTest(point.x, point.y);
  const MemberInfo* record = GetItem(row);
  if (!record) return CString();
  const CRect rc = GetItemRect(row);
  // The tip bands count from the row's left edge, so the client position is shifted: a row
  // starting at 10 and a mouse at 40 give x = 30.
  return ContactTipText(*record, point.x - rc.left, rc.Width());
}

void CContactPage::ShowTip(CPoint point) {
  m_shownTip = TipAt(point);
  QWidget* widget = GetWidget();
  if (!widget) return;
  if (m_shownTip.IsEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(QCursor::pos(), m_shownTip.ToQString(), widget);
}

void CContactPage::HideTip() {
  // The tooltip is shared by the whole application, so it is hidden only when this page has put
  // one up.
  if (m_shownTip.IsEmpty()) return;
  m_shownTip.Empty();
  QToolTip::hideText();
}

void CContactPage::RemoveItem(std::int64_t userId) {
  // The picture manager gets the record's pictures back as the record goes.
  if (m_records.Remove(userId, CMemberBmpMgr::Instance())) m_nItemCount = std::max(0, m_records.Count());
  // The selection is a row number: with the last of five rows selected, a removal leaves four, 4
  // >= 4 holds, and the selection is dropped.
  if (m_selectedRow >= m_nItemCount) m_selectedRow = -1;
  if (m_hWnd) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

void CContactPage::Clear() {
  m_records.Clear();
  m_nItemCount = 0;
  m_selectedRow = -1;
  if (m_hWnd) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

void CContactPage::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window to notify, the page's actions are silently dropped.
  if (m_notify) ::PostMessageW(m_notify, message, wParam, lParam);
}

void CContactPage::OpenRow(int row) {
  if (MemberInfo* record = GetItem(row)) Post(WM_CONTACT_OPEN, reinterpret_cast<WPARAM>(record), 1);
}

void CContactPage::DrawBackground(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, kPageBack);
}

// Paints one row from left to right: level cell, avatar cell, name with id, and unread badge. In a
// row 30 high starting at 0 with a level width of 16, the level starts at 3, the avatar cell spans
// 22 to 48 and the text starts at 51.
void CContactPage::DrawItem(CDC* dc, int index, RECT* rect) {
  MemberInfo* r = GetItem(index);
  if (!r) return;
  const CRect rc(*rect);
  if (index == m_selectedRow) dc->FillSolidRect(&rc, kSelectedRow);
  // Add and Refresh leave the picture slots empty, so they are filled here, before anything below
  // reads them.
  r->LoadIcons();
  const int lw = g_pAppConfig ? g_pAppConfig->m_nLevelWidth : 16;
  const int x0 = rc.left + 3;
  const int x2 = x0 + lw + 3;
  const int s = rc.Height() - 4;
  const int lh = g_pAppConfig ? g_pAppConfig->m_nLevelHeight : 16;
  const int t2 = rc.top + 2, b2 = rc.bottom - 2;
  // The level cell: the animated level picture, else the still one.
  if (CGifImage* level = r->animations[0]; level && level->IsLoaded()) {
    const SIZE size = level->GetSize();
    // The animated level is centred as if it were 16 high: a row from 0 to 30 gives 2 + (26 - 16)
    // / 2 = 7.
    const int top = t2 + (b2 - t2 - 16) / 2;
    const RECT frame{x0, top, x0 + size.cx, top + size.cy};
    level->DrawFrame(dc->GetSafeHdc(), &frame);
  } else {
    DrawCentred(*dc, r->bitmaps[0], CRect(x0, t2, x0 + lw, b2));
  }
  // The avatar cell: the special picture in its place when there is one.
  const CRect avatar(x2, t2, x2 + s, b2);
  if (CGifImage* special = r->specialAnimation.IsEmpty() ? nullptr : r->animations[1]; special && special->IsLoaded()) {
    const int left = x2 + (s - lw) / 2, top = t2 + (b2 - t2 - lh) / 2;
    const RECT frame{left, top, left + 16, top + 16};
    special->DrawFrame(dc->GetSafeHdc(), &frame);
  } else {
    // The order matters: the second picture lies over the avatar.
    DrawCentred(*dc, r->bitmaps[2], avatar);
    DrawCentred(*dc, r->bitmaps[3], avatar);
  }
  dc->SetBkMode(TRANSPARENT);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  // Red marks any positive role except 2, and the member kinds 22 to 24 whatever the role.
  const bool red = (r->role > 0 && r->role != 2) || (r->memberKind >= 22 && r->memberKind <= 24);
  dc->SetTextColor(red ? kRedName : RGB(0, 0, 0));
  CString text;
  text.Format(L"%s(%d)", r->nickname.GetString(), static_cast<int>(r->userId));
  // The last 20 pixels stay free for the unread badge, even when there is none, so names end at
  // the same place in each row.
  CRect textRect(avatar.right + 3, rc.top, rc.right - 20, rc.bottom);
  // DT_NOPREFIX keeps an "&" in a nickname as a plain character instead of an underline mark.
  dc->DrawText(text, &textRect, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_WORD_ELLIPSIS);
  if (r->unreadCount > 0) {
    const CRect cell(rc.right - 20, rc.top, rc.right, rc.bottom);
    // In a row 30 high the badge is 16 by 16: 20 - 4 wide and 30 - 14 high.
    const CRect badge(cell.left + 2, cell.top + 7, cell.right - 2, cell.bottom - 7);
    if (!DrawSkinPicture(*dc, L"lobby/newmsgico.bmp", badge)) dc->FillSolidRect(&badge, RGB(0xFF, 0xE0, 0x80));
    CString count;
    count.Format(L"%d", r->unreadCount);
    CRect countRect = cell;
    dc->SetTextColor(RGB(0xE8, 0x2F, 0x3D));
    dc->DrawText(count, &countRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The font is shared, so the context gets its earlier one back.
  dc->SelectObject(old);
}

LRESULT CContactPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A press acts on the row: its tip has been read.
      HideTip();
      const int row = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      MemberInfo* record = GetItem(row);
      // A right press beside the rows leaves the selection alone and goes to the base class; a
      // left press there clears the selection.
      if (message == WM_RBUTTONDOWN && !record) break;
      m_selectedRow = record ? row : -1;
      Invalidate(FALSE);
      if (message == WM_RBUTTONDOWN) {
        CMenuXP menu;
        menu.AppendText(kMenuInfo, L"好友信息");
        menu.AppendText(kMenuDelete, L"删除好友");
        POINT at{};
        ::GetCursorPos(&at);
        // TPM_RETURNCMD makes the call wait and return the chosen item instead of sending a
        // command.
        const UINT chosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, this);
        // The menu ran its own loop: the row may be gone by now.
        if (MemberInfo* still = GetItem(row)) {
          if (chosen == kMenuInfo) Post(WM_CONTACT_INFO, static_cast<WPARAM>(still->userId), 0);
          if (chosen == kMenuDelete) Post(WM_CONTACT_DELETE, reinterpret_cast<WPARAM>(still), 0);
        }
        return 0;
      }
      break;
    }
    case WM_LBUTTONDBLCLK:
      // The chat window opens over where the tip stood.
      HideTip();
      OpenRow(HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      break;
    case WM_CREATE: {
      // The base class creates first; a result of -1 means the window failed, and then no timer is
      // started.
      const LRESULT created = CSkinList::WindowProc(message, wParam, lParam);
      // Only draws: the pages tick together, and not while nobody sees
      // them (a room's tab shown, the frame minimised).
      if (created != -1) platform::SetTimerWhileSeen(m_hWnd, kAnimateTimer, 600);
      return created;
    }
    case WM_TIMER:
      if (wParam == kAnimateTimer) {
        AnimateRows();
        return 0;
      }
      if (wParam == kRefreshTimer) {
        // Stopping the timer makes it fire once per burst of additions; each AddItem restarts its
        // second.
        KillTimer(kRefreshTimer);
        RefreshAllRows();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      // Hover tracking is armed once, as asking again on each move would restart the wait. If the
      // request fails, the flag stays false and the next move tries again.
      if (!m_hoverTracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        m_hoverTracking = ::TrackMouseEvent(&track) != FALSE;
      }
      break;
    case WM_MOUSEHOVER:
      ShowTip(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // The next move arms the hover again.
      m_hoverTracking = false;
      return 0;
    case WM_MOUSELEAVE:
      m_hoverTracking = false;
      HideTip();
      break;
    case WM_DESTROY:
      KillTimer(kAnimateTimer);
      KillTimer(kRefreshTimer);
      break;
    default:
      break;
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// ---- CContactWnd -----------------------------------------------------------------------

CContactWnd::~CContactWnd() {
  // The windows are destroyed while both page objects still exist, so each page can still handle
  // WM_DESTROY and stop its timers.
  for (CWnd* page : {static_cast<CWnd*>(&m_friends), static_cast<CWnd*>(&m_messages)})
    if (page->GetSafeHwnd()) page->DestroyWindow();
}

void CContactWnd::SetNotify(HWND hwnd) {
  m_friends.SetNotify(hwnd);
  m_messages.SetNotify(hwnd);
}

int CContactWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  for (CContactPage* page : {&m_friends, &m_messages}) {
    // Both heights are set before Create, so the list never lays out rows with another height.
    page->m_nItemHeight = kRowHeight;
    page->m_nRowHeight = kRowHeight;
  }
  m_friends.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kFriendsPageId);
  m_messages.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kMessagesPageId);
  // Both pages were created visible; this hides the messages page and lets only the friends page
  // animate.
  SelectTab(1);
  return 0;
}

void CContactWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  // With a width of 201 the first tab covers 0 to 99 and the second 101 to 200, which leaves
  // column 100 as a gap. The page starts at 24, one pixel below the tabs.
  m_friendsTab = CRect(rc.left, rc.top, (rc.right - rc.left) / 2, kTabHeight);
  m_messagesTab = CRect((rc.right - rc.left) / 2 + 1, rc.top, rc.right, kTabHeight);
  m_pageRect = CRect(rc.left, rc.top + kTabHeight + 1, rc.right, rc.bottom);
  // Both pages are moved, the hidden one too, so that it already fits when its tab is chosen.
  for (CContactPage* page : {&m_friends, &m_messages})
    if (page->GetSafeHwnd()) page->MoveWindow(&m_pageRect);
}

void CContactWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal12());
  const bool friends = m_tab == 1;
  DrawTab(dc, friends, m_friendsTab);
  DrawTab(dc, !friends, m_messagesTab);
  CRect a = m_friendsTab, b = m_messagesTab;
  dc.DrawText(m_friendsCaption, &a, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.DrawText(kMessagesCaption, &b, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc.SelectObject(old);
}

void CContactWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (m_friendsTab.PtInRect(point))
    SelectTab(1);
  else if (m_messagesTab.PtInRect(point))
    SelectTab(2);
  CWnd::OnLButtonDown(flags, point);
}

void CContactWnd::SelectTab(int tab) {
  // Any value other than 2 selects the friends tab.
  m_tab = tab == 2 ? 2 : 1;
  if (m_friends.GetSafeHwnd()) m_friends.ShowList(m_tab == 1 ? SW_SHOW : SW_HIDE);
  if (m_messages.GetSafeHwnd()) m_messages.ShowList(m_tab == 2 ? SW_SHOW : SW_HIDE);
  m_friends.SetAnimate(m_tab == 1);
  m_messages.SetAnimate(m_tab == 2);
  if (m_hWnd) Invalidate(FALSE);
}

void CContactWnd::UpdateFriendsCaption() {
  // The count is read from the records, so callers must change the list first and call this
  // afterwards.
  m_friendsCaption = FriendsCaption(m_friends.Records().Count());
  if (m_hWnd) InvalidateRect(&m_friendsTab, FALSE);
}

void CContactWnd::AddMember(const MemberInfo& record, int list) {
  // Any list number other than 1 means the messages list.
  Page(list == 1 ? 1 : 2).AddItem(record);
  if (list == 1) UpdateFriendsCaption();
}

void CContactWnd::RemoveMember(std::int64_t userId, int list) {
  Page(list == 1 ? 1 : 2).RemoveItem(userId);
  if (list == 1) UpdateFriendsCaption();
}

void CContactWnd::RefreshMember(const MemberInfo& info) {
  // A user may stand in both lists with separate records, so both are refreshed. The window is
  // tested last so that a page without one still takes the new information.
  for (CContactPage* page : {&m_friends, &m_messages})
    if (page->Records().Refresh(info, CMemberBmpMgr::Instance()) && page->GetSafeHwnd()) page->Invalidate(FALSE);
}

void CContactWnd::ClearMembers(int list) {
  Page(list == 1 ? 1 : 2).Clear();
  if (list == 1) UpdateFriendsCaption();
}
