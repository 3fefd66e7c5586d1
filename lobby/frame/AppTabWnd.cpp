/*
 * The strip owns one child window per tab, identified by its frame's handle, and gives each its
 * place in a single row through LayoutItems. Clicks and tab buttons do not change the strip
 * directly: they are posted to the main frame, the parent or the tab's frame, and selection or
 * removal comes back through SelectItem and RemoveItem. Routing is decided by m_bClicksToParent
 * and m_hMainFrame, which must be set on the strip before AddItem copies them to a new tab. A tab
 * made with mode 1 is different: it has no buttons or hover state and runs its title across on a
 * timer.
 */
#include "frame/AppTabWnd.h"

#include <algorithm>

#include <platform/dc.h>
#include <platform/onscreen.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "frame/FrameLogic.h"

namespace {

// The caption background's size, read once per process at the first paint.
CSize g_captionSize(0, 0);

// Three pieces over the width at the image's own height: the left and right
// `edge` pixels, the middle stretched.
void DrawThreePieces(CDC* dc, CBitmapEx& image, int width, int edge) {
  const CSize size = image.GetSize();
  // An image with no pixels between its edges draws nothing. With edge 12, width 200 and an image
  // 100 wide, the ends keep 12 pixels each and the 76 in the middle stretch to 176.
  if (size.cx <= 2 * edge) return;
  image.Draw(dc, 0, 0, edge, size.cy, 0, 0, 0, 0);
  image.Draw(dc, edge, 0, width - 2 * edge, size.cy, edge, 0, size.cx - 2 * edge, size.cy);
  image.Draw(dc, width - edge, 0, edge, size.cy, size.cx - edge, 0, 0, 0);
}

}  // namespace

// ---- one tab --------------------------------------------------------------------------------

CAppTabItemWnd::CAppTabItemWnd(HWND frame, const CString& title, int hasClose, int hasFavourite, int mode)
    : m_bHasClose(hasClose),
      m_bHasFavourite(hasFavourite),
      m_bScrolling(mode == 1 ? 1 : 0),
      m_strTitle(title),
      m_hFrame(frame) {
  LoadPooledBitmap(ResolveSkinPath(L"TabWnd/Topmain_bg.bmp"), &m_bmpBack);
  if (m_bScrolling) LoadPooledBitmap(ResolveSkinPath(L"TabWnd/mayor_bg.bmp"), &m_bmpBadge);
}

CAppTabItemWnd::~CAppTabItemWnd() {
  // The window goes while the buttons and handlers of this class are still whole.
  if (m_hWnd) DestroyWindow();
}

int CAppTabItemWnd::OnCreate(LPCREATESTRUCTW cs) {
  // Runs inside CreateEx, so the flags AddItem copied are already in place. Buttons start with
  // empty rectangles and get their positions in OnSize.
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (m_bHasFavourite && !m_bScrolling) {
    m_btnFavourite.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kFavouriteId);
    m_btnFavourite.SetBitmap(L"TabWnd/btn_Top_Collect.bmp", 4);
    m_btnFavourite.SetToolTipText(L"收藏房间");
  }
  // Every tab of the main frame's strip can be closed from the tab itself.
  if ((m_bHasClose || !m_bClicksToParent) && !m_bScrolling) {
    m_btnClose.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kCloseId);
    m_btnClose.SetBitmap(L"Lobby/appClose.bmp", 4);
    m_btnClose.SetToolTipText(L"关闭房间");
  }
  if (m_bScrolling) SetTimer(kScrollTimer, 20, nullptr);
  if (m_bClicksToParent) {
    // The flag starts at 1 and must be cleared here, or TitleRect would reserve room for a back
    // button that a parent-routed tab does not show.
    m_bBackShown = 0;
    if (m_btnBack.m_hWnd) m_btnBack.ShowWindow(SW_HIDE);
  } else if (!m_bScrolling) {
    ShowBackButton(m_bBackShown);
  }
  return 0;
}

void CAppTabItemWnd::ShowBackButton(int show) {
  m_bBackShown = show;
  // The button is made at the first request to show it; afterwards it is only shown or hidden.
  if (show && !m_btnBack.m_hWnd) {
    m_btnBack.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kBackId);
    m_btnBack.SetBitmap(L"TabWnd/btn_back_hall.bmp", 4);
    m_btnBack.SetToolTipText(L"返回大厅");
  }
  if (m_btnBack.m_hWnd) m_btnBack.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CAppTabItemWnd::RestartScroll() {
  // Setting a timer with an id already in use replaces it, so repeated calls never double the
  // speed. The offset is kept and a new title carries on from the current position.
  if (m_hWnd && m_bScrolling) SetTimer(kScrollTimer, 20, nullptr);
}

void CAppTabItemWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The back button posts WM_SIZE (0, 0) to its tab: the buttons are placed
  // by the tab's real size, never by the message's.
  CRect rc;
  GetClientRect(&rc);
  const int width = rc.Width();
  if (m_btnFavourite.m_hWnd) m_btnFavourite.MoveWindow(2, 0, 40, 29);
  if (m_btnBack.m_hWnd) m_btnBack.MoveWindow(width - BackButtonInset(), 0, 39, 25);
  if (m_btnClose.m_hWnd) m_btnClose.MoveWindow(width - 18, 2, 13, 13);
}

// With a close button the inset is 45 + 16 = 61: in a tab 200 wide the back button covers 139 to
// 178 and the close button starts at 182. Without one, the back button covers 155 to 194.
int CAppTabItemWnd::BackButtonInset() const { return m_btnClose.m_hWnd ? 45 + kCloseRoom : 45; }

CRect CAppTabItemWnd::TitleRect() const {
  CRect text(0, 0, 0, 0);
  if (!m_hWnd) return text;
  const_cast<CAppTabItemWnd*>(this)->GetClientRect(&text);
  const int width = text.Width();
  // 40 pixels on each side, and never under a button: the favourite button
  // ends at 42, the back button begins BackButtonInset() from the right (a
  // title filling 40 pixels from there would lose its last character under
  // the button, without an ellipsis).
  if (m_bHasFavourite) text.left += m_btnFavourite.m_hWnd ? 42 : 40;
  // For a width of 200 the title ends at min(160, 139) = 139 with both buttons, or at 155 with the
  // back button alone. With only a close button it ends at 200 - 21 = 179, three pixels before
  // that button.
  if (m_bBackShown)
    text.right = std::min<LONG>(text.right - 40, width - BackButtonInset());
  else if (m_btnClose.m_hWnd)
    text.right -= kCloseRoom + 5;
  return text;
}

void CAppTabItemWnd::SetSelected(bool selected) {
  // Setting the state a tab already has costs no repaint.
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  if (m_hWnd) Invalidate(FALSE);
}

void CAppTabItemWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  // Bold marks the selected tab, but a scrolling tab keeps the normal face even when selected.
  HGDIOBJ oldFont = mem.SelectObject(m_bSelected && !m_bScrolling ? CFontCreator::Instance()->Bold13()
                                                                  : CFontCreator::Instance()->Normal13());
  mem.FillSolidRect(&rc, RGB(255, 255, 255));
  DrawThreePieces(&mem, m_bmpBack, rc.Width(), 12);
  mem.SetBkMode(TRANSPARENT);
  mem.SetTextColor(RGB(0, 0, 0));
  if (!m_bScrolling) {
    // The tab of the frame shown: a bar along its foot, its title in bold;
    // the others greyed.
    if (m_bSelected)
      mem.FillSolidRect(0, rc.Height() - kSelectedBar, rc.Width(), kSelectedBar, kSelectedBarColour);
    else
      mem.SetTextColor(RGB(0x6B, 0x77, 0x85));
    CRect text = TitleRect();
    // A title comes from outside (a room's name): shown as it is, an "&"
    // included, never read as a mnemonic.
    mem.DrawText(m_strTitle, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  } else if (m_bmpBadge.GetSafeHandle()) {
    // Offset 0 puts the text just past the right edge, and a growing offset moves it left. It is
    // drawn only when the badge image has loaded.
    mem.TextOut(rc.Width() - m_nScrollOffset, 8, m_strTitle);
    CSize extent;
    ::GetTextExtentPoint32W(mem.m_hDC, m_strTitle.GetString(), m_strTitle.GetLength(), &extent);
    // OnTimer needs this width to know when the text has gone by. It is measured here because the
    // right font is selected in this DC.
    m_nTitleWidth = extent.cx;
    // The badge is drawn after the text, so the title slides under it at the left.
    const CSize badge = m_bmpBadge.GetSize();
    if (badge.cx > 40)
      m_bmpBadge.Draw(&mem, 0, 0, badge.cx, badge.cy, 0, 0, 40, badge.cy);
    else
      m_bmpBadge.Draw(&mem, 0, 0, badge.cx, badge.cy, 0, 0, 0, 0);
    const CSize back = m_bmpBack.GetSize();
    // The background's last 8 pixels are laid over the text again, so the title comes out from
    // behind the right edge.
    m_bmpBack.Draw(&mem, rc.Width() - 8, 0, 8, back.cy, back.cx - 8, 0, 0, 0);
  }
  mem.SelectObject(oldFont);
}

void CAppTabItemWnd::OnMouseMove(UINT flags, CPoint point) {
  // The flag lets only the first move after entering start the timer and repaint; later moves go
  // straight to the base class.
  if (!m_bScrolling && !m_bHover) {
    m_bHover = 1;
    platform::SetHoverTimer(m_hWnd, kHoverTimer, 50);
    if (m_btnClose.m_hWnd) m_btnClose.ShowWindow(SW_SHOWNA);
    Invalidate(FALSE);
  }
  CWnd::OnMouseMove(flags, point);
}

void CAppTabItemWnd::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer) {
    POINT cursor;
    ::GetCursorPos(&cursor);
    const HWND under = ::WindowFromPoint(cursor);
    // The tab's buttons are child windows, so a cursor over one of them still counts as inside the
    // tab. Without the parent test, the hover state would end whenever the pointer reached a
    // button.
    if (under != m_hWnd && ::GetParent(under) != m_hWnd) {
      // Stopped before the leave is handled; the next mouse move over the tab starts it again.
      KillTimer(kHoverTimer);
      SendMessage(WM_MOUSELEAVE, 0, 0);
    }
    return;
  }
  if (id == kScrollTimer) {
    CRect rc;
    GetClientRect(&rc);
    m_nScrollOffset += m_nScrollStep;
    // The text has left completely once the offset reaches tab width plus title width: with 300
    // and 100 it restarts at 400, when its left edge would be at -100. Before the first paint the
    // title width is still 0.
    if (m_nScrollOffset >= m_nTitleWidth + rc.Width()) m_nScrollOffset = 0;
    // Only the part where text moves is marked, leaving out the 40 pixels at the badge and the 8
    // repainted at the right.
    CRect dirty(rc.left + 40, rc.top, rc.right - 8, rc.bottom);
    InvalidateRect(&dirty, TRUE);
    return;
  }
  CWnd::OnTimer(id);
}

LRESULT CAppTabItemWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSELEAVE) {
    // A leave without a preceding hover changes nothing.
    if (!m_bScrolling && m_bHover) {
      m_bHover = 0;
      // The main frame's tabs keep their close button in sight.
      if (m_btnClose.m_hWnd && m_bClicksToParent) m_btnClose.ShowWindow(SW_HIDE);
      if (CWnd* strip = GetParent()) strip->Invalidate(FALSE);
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CAppTabItemWnd::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  const LPARAM where = MAKELPARAM(point.x, point.y);
  if (m_bClicksToParent) {
    // The strip handles this like a click of its own and posts it on to its parent. The point
    // stays relative to the tab.
    if (HWND strip = ::GetParent(m_hWnd)) ::PostMessageW(strip, WM_LBUTTONDOWN, flags, where);
    return;
  }
  ::PostMessageW(m_hMainFrame, WM_APPTAB_SHOW, reinterpret_cast<WPARAM>(m_hFrame), reinterpret_cast<LPARAM>(m_hWnd));
  ::PostMessageW(m_hMainFrame, WM_LBUTTONDOWN, flags, where);
}

BOOL CAppTabItemWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Requests are posted, not called, because RemoveItem deletes the tab: done directly, that could
  // free this object while its own handler is still running.
  switch (LOWORD(wParam)) {
    case kCloseId:
      ::PostMessageW(m_hMainFrame, WM_APPTAB_CLOSE, reinterpret_cast<WPARAM>(m_hFrame),
                     reinterpret_cast<LPARAM>(m_hWnd));
      return TRUE;
    case kFavouriteId:
      // Flipped first, so the picture, the tooltip and the message to the frame all carry the new
      // state, 1 or 0.
      m_bFavourite = !m_bFavourite;
      m_btnFavourite.SetBitmap(m_bFavourite ? L"TabWnd/btn_Top_Collect_q.bmp" : L"TabWnd/btn_Top_Collect.bmp", 4);
      m_btnFavourite.UpdateToolTipText(m_bFavourite ? L"取消收藏" : L"收藏房间");
      ::PostMessageW(m_hFrame, WM_COMMAND, ID_COLLECT_ROOM, m_bFavourite);
      return TRUE;
    case kBackId:
      ::PostMessageW(m_hMainFrame, WM_APPTAB_SHOW, 0, reinterpret_cast<LPARAM>(m_hWnd));
      ::PostMessageW(m_hWnd, WM_SIZE, 0, 0);
      return TRUE;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

// ---- the strip ------------------------------------------------------------------------------

CAppTabWnd::CAppTabWnd() {
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  LoadPooledBitmap(GetSkinFolder() + site + L"/logo_title_bg.bmp", &m_bmpCaption);
}

CAppTabWnd::~CAppTabWnd() {
  // Tabs go before the strip's window, since destroying a parent also destroys its child windows,
  // and each tab object should end its own.
  RemoveAll();
  if (m_hWnd) DestroyWindow();
}

void CAppTabWnd::AddItem(HWND frame, const CString& title, int hasClose, int hasFavourite, int mode) {
  if (mode == 1) {
    // A second scrolling title for the same frame replaces the text in the existing tab. Other
    // modes skip this search, so a frame may hold several tabs.
    for (CAppTabItemWnd* item : m_items) {
      if (item->GetFrame() == frame && item->m_hWnd && item->IsScrolling()) {
        item->SetTitle(title);
        item->RestartScroll();
        return;
      }
    }
  }
  auto* item = new CAppTabItemWnd(frame, title, hasClose, hasFavourite, mode);
  // Both values must be set before CreateEx, as OnCreate chooses the buttons by them.
  item->m_bClicksToParent = m_bClicksToParent;
  item->m_hMainFrame = m_hMainFrame;
  // Not transparent: the tab takes its own clicks (see the strip's creation).
  item->CreateEx(0, nullptr, L"appTabItemWnd", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this,
                 static_cast<UINT>(::GetTickCount()));
  m_items.push_back(item);
  LayoutItems();
}

void CAppTabWnd::RemoveItem(HWND frame) {
  // The whole list is walked, because one frame can have more than one tab.
  for (auto it = m_items.begin(); it != m_items.end();) {
    if ((*it)->GetFrame() == frame) {
      delete *it;
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
  // SelectItem ignores a handle equal to m_hSelected, and Windows may reuse a destroyed window's
  // handle. Clearing it lets a new frame with the same value be selected.
  if (m_hSelected == frame) m_hSelected = nullptr;
  LayoutItems();
}

void CAppTabWnd::RemoveAll() {
  for (CAppTabItemWnd* item : m_items) delete item;
  m_items.clear();
}

void CAppTabWnd::SelectItem(HWND frame) {
  if (frame == m_hSelected) return;
  m_hSelected = frame;
  // A handle that matches no tab leaves all of them unselected. The plain close picture goes to
  // the selected tab and the hover picture to the others.
  for (CAppTabItemWnd* item : m_items) {
    if (item->CloseButton().m_hWnd) {
      item->CloseButton().SetBitmap(item->GetFrame() == frame ? L"Lobby/appClose.bmp" : L"Lobby/appCloseHover.bmp", 4);
      item->CloseButton().Invalidate();
    }
    item->SetSelected(item->GetFrame() == frame);
    if (item->m_hWnd) item->Invalidate(FALSE);
  }
  if (m_hWnd) Invalidate(FALSE);
}

void CAppTabWnd::LayoutItems() {
  std::vector<TabGeometryInput> input;
  input.reserve(m_items.size());
  // Tabs without a window are passed too, marked as such, so places[i] in the loop below belongs
  // to the i-th tab.
  for (CAppTabItemWnd* item : m_items)
    input.push_back({item->GetTitle().GetLength(), item->IsScrolling(), item->m_hWnd != nullptr});
  const std::vector<TabPlace> places = LayoutTabs(input, m_nStripWidth);
  size_t i = 0;
  for (CAppTabItemWnd* item : m_items) {
    const TabPlace& p = places[i++];
    if (item->m_hWnd) item->MoveWindow(p.x, 0, std::max(0, p.width), kTabHeight, TRUE);
  }
  // SWP_NOMOVE makes the two zeros meaningless: only the size is set. A real change brings WM_SIZE
  // and another layout through OnSize, which ends there because an unchanged size sends no further
  // WM_SIZE.
  if (m_hWnd) SetWindowPos(nullptr, 0, 0, m_nStripWidth, kTabHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CAppTabWnd::OnSize(UINT type, int cx, int cy) {
  // The layout uses m_nStripWidth, not cx, so the caller sets that field to change the width.
  LayoutItems();
  CWnd::OnSize(type, cx, cy);
  Invalidate(FALSE);
}

void CAppTabWnd::SetTitleImage(CBitmapEx* image) {
  // Only the pointer is kept: the image must outlive its use here, or be withdrawn by passing
  // null.
  m_titleImage = image;
  if (m_hWnd) Invalidate(FALSE);
}

void CAppTabWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  {
    CMemoryDC mem(&dc, &rc);
    mem.SetBkMode(TRANSPARENT);
    if (m_bmpCaption.GetSafeHandle()) {
      if (g_captionSize.cx == 0) g_captionSize = m_bmpCaption.GetSize();
      const CSize s = g_captionSize;
      m_bmpCaption.Draw(&mem, 0, 0, s.cx, s.cy, 0, 0, 0, 0);
      // The rest of the strip is filled by stretching the image's last column: a caption 300 wide
      // in a strip of 1000 has column 299 spread over the remaining 700 pixels.
      if (s.cx < rc.Width()) m_bmpCaption.Draw(&mem, s.cx, 0, rc.Width() - s.cx, rc.Height(), s.cx - 1, 0, 1, s.cy);
    } else {
      mem.FillSolidRect(&rc, g_pAppConfig ? g_pAppConfig->m_clrLobbyBack : RGB(240, 240, 240));
    }
    if (m_titleImage && m_titleImage->GetSafeHandle()) {
      const CSize s = m_titleImage->GetSize();
      // The width is capped at kTabStripStart so that a wide title image stays out of the tabs'
      // area.
      m_titleImage->DrawTransparent(&mem, 0, 0, std::min<int>(s.cx, kTabStripStart), s.cy, 0);
    }
  }
  // The items are child windows painted over this strip: invalidating them
  // here would repaint the strip beneath them again, without end.
}

LRESULT CAppTabWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    // The base class handles the click first, and its result is returned unchanged; the copy is
    // only posted, so the receiver acts after this call is over.
    const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
    const HWND to = m_bClicksToParent ? ::GetParent(m_hWnd) : m_hMainFrame;
    if (to) ::PostMessageW(to, message, wParam, lParam);
    return r;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
