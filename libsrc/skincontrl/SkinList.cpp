/*
 * Lays out equal items in a scrolled window and converts between points and item indexes. Derived
 * pages set the count and the sizes; layout, hit testing and painting then compute each rectangle
 * from the index, the client area and a scroll position in pixels, which is kept under the window
 * handle in the skin scroll store. A scroll or a resize updates that store, marks the window
 * region dirty, rebuilds it and repaints, so that the strip under the visible bar stays cut out of
 * the list.
 */
#include "SkinList.h"

#include <algorithm>

#include <platform/dc.h>
#include <platform/system.h>

#include "BitmapPool.h"
#include "MemoryDC.h"

namespace {
constexpr int kBarWidth = 10;
}

CSkinList::CSkinList(BOOL managesBar, BOOL) : m_bManageBar(managesBar ? 1 : 0) {}

CSkinList::~CSkinList() {
  if (m_wndScrollBar.GetSafeHwnd()) m_wndScrollBar.DestroyWindow();
  // Destroyed here, while the list's own handlers still run (its scroll
  // state is dropped in OnNcDestroy).
  if (m_hWnd) DestroyWindow();
}

BOOL CSkinList::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CreateEx(0, nullptr, nullptr, style, rect, parent, id)) return FALSE;
  // The picture is chosen here once, so m_bGrayScrollBar has to be set before Create.
  const CString path = GetSkinFolder() + (m_bGrayScrollBar ? L"controls/scrollbar/ScrollBar_gray.bmp"
                                                           : L"controls/scrollbar/ScrollBar.bmp");
  CreateScrollBar(0, path.GetString());
  UpdateScrollRange();
  return TRUE;
}

void CSkinList::CreateScrollBar(int, LPCWSTR imagePath, int, int) {
  m_wndScrollBar.CreateAlongRightEdge(this, imagePath);
}

int CSkinList::GetColumnCount() const {
  if (m_nCellWidth <= 0) return 1;
  // A client 250 wide with cells of 80 gives 3 columns. The result is at least 1 because
  // ItemRectAt and OnPaint divide by it.
  return std::max(1, m_rcClient.Width() / m_nCellWidth);
}

int CSkinList::GetTotalHeight() const {
  if (m_nCellWidth == 0) return m_nItemCount * m_nItemHeight;
  const int columns = m_rcClient.Width() / m_nCellWidth;
  // This count is not raised to 1 as in GetColumnCount: a client narrower than one cell reports no
  // height.
  if (columns < 1) return 0;
  // Rounds up so that a partly filled last row counts: 7 items in 3 columns take (7 + 2) / 3 = 3
  // rows.
  const int rows = (m_nItemCount + columns - 1) / columns;
  return rows * m_nItemHeight;
}

CRect CSkinList::ItemRectAt(int i, int p) const {
  const CRect& c = m_rcClient;
  const int h = m_nItemHeight, o = m_nOffsetX;
  // In list mode an item spans the client width. With a height of 40 and a scroll position of 50,
  // item 3 lies from 70 to 110 below the client top.
  if (m_nCellWidth == 0) return CRect(c.left - o, c.top + i * h - p, c.right - o, c.top + (i + 1) * h - p);
  const int n = GetColumnCount();
  const int row = i / n, col = i % n, w = m_nCellWidth;
  return CRect(c.left + col * w - o, c.top + row * h - p, c.left + (col + 1) * w - o, c.top + (row + 1) * h - p);
}

int CSkinList::HitTest(int x, int y) {
  // The position can change through the store alone, so the field is refreshed before it is used.
  m_nScrollPos = skin::GetScrollPos(m_hWnd, SB_VERT);
  const POINT pt{x, y};
  if (!m_rcClient.PtInRect(pt)) return -1;
  for (int i = 0; i < m_nItemCount; ++i) {
    const CRect r = ItemRectAt(i, m_nScrollPos);
    if (r.top > m_rcClient.bottom) break;  // every later item lies lower still
    if (r.PtInRect(pt)) return i;
  }
  return -1;
}

RECT* CSkinList::GetItemRect(RECT* out, int index) {
  *out = RECT{0, 0, 0, 0};
  if (index < 0 || index >= m_nItemCount) return out;
  m_nScrollPos = skin::GetScrollPos(m_hWnd, SB_VERT);
  *out = ItemRectAt(index, m_nScrollPos);
  return out;
}

RECT* CSkinList::GetItemRectFromPoint(RECT* out, int x, int y) {
  const int index = HitTest(x, y);
  if (index < 0) {
    *out = RECT{0, 0, 0, 0};
    return out;
  }
  return GetItemRect(out, index);
}

int CSkinList::GetFirstVisibleIndex() {
  if (m_nItemHeight == 0) return 0;
  // Measures how far item 0 has moved above the client top: at position 95 with items 40 high this
  // is 95, which gives 95 / 40 = 2.
  const int top = m_rcClient.top - ItemRectAt(0, skin::GetScrollPos(m_hWnd, SB_VERT)).top;
  return top >= 0 ? top / m_nItemHeight : 0;
}

BOOL CSkinList::ShowList(int cmdShow) {
  if (m_wndScrollBar.GetSafeHwnd()) m_wndScrollBar.ShowWindow(cmdShow);
  const BOOL previous = ShowWindow(cmdShow);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
  return previous;
}

void CSkinList::EnsureVisible(int index) {
  if (!m_hWnd || index < 0 || index >= m_nItemCount) return;
  // Refreshes m_rcClient and the range first, since the position below is computed from one and
  // stored against the other.
  UpdateScrollRange();
  const int pos = skin::GetScrollPos(m_hWnd, SB_VERT);
  // Position 0 gives the place of the item in the unscrolled content. In a client 200 high, item 7
  // of height 40 ends at 320, so from position 0 the list moves to 320 - 200 = 120.
  const int top = ItemRectAt(index, 0).top - m_rcClient.top;
  const int bottom = top + m_nItemHeight;
  int next = pos;
  if (top < pos)
    next = top;
  else if (bottom > pos + m_rcClient.Height())
    next = bottom - m_rcClient.Height();
  if (next == pos) return;
  skin::SetScrollPos(m_hWnd, SB_VERT, next, TRUE);
  // Read back so that the field holds the position the store kept.
  m_nScrollPos = skin::GetScrollPos(m_hWnd, SB_VERT);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
}

void CSkinList::UpdateScrollRange() {
  if (!m_hWnd) return;
  GetClientRect(&m_rcClient);
  CRect wr;
  GetWindowRect(&wr);
  wr.DeflateRect(1, 1);
  int H = wr.Height();
  skin::ScrollInfo v;
  skin::GetScrollInfo(m_hWnd, SB_VERT, &v);
  const int total = GetTotalHeight();
  const int hscroll = GetSystemMetrics(SM_CYHSCROLL);
  const bool overflow = wr.Width() < 2 ? H - hscroll < total : H < total;
  // H serves only to decide whether a range is needed. It loses the height of a system scroll bar
  // when the content overflows or the list is already scrolled; the page below is still the full
  // client height.
  if (overflow || v.nPos != v.nMin) H = H > hscroll ? H - hscroll : 0;
  skin::ScrollInfo next;
  next.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // When the content fits, next keeps its default range and position, and these replace the stored
  // ones.
  if (H < total) {
    next.nMin = 0;
    next.nMax = total;
    next.nPage = static_cast<UINT>(m_rcClient.Height() < 2 ? 1 : m_rcClient.Height());
    next.nPos = std::min(v.nPos, total);
  }
  skin::SetScrollInfo(m_hWnd, SB_VERT, next, TRUE);
}

void CSkinList::UpdateWindowRgn() {
  if (!m_hWnd) return;
  // A changed item count can make the bar appear or vanish, so it forces a rebuild even if no
  // caller set the flag.
  if (m_nItemCount != m_nLastItemCount) {
    m_nLastItemCount = m_nItemCount;
    m_bRgnDirty = 1;
  }
  if (!m_bRgnDirty) return;
  CRect wr;
  GetWindowRect(&wr);
  if (m_wndScrollBar.GetSafeHwnd()) {
    // SetWindowRgn hands this region over to the system, so it must not be deleted here; the strip
    // stays ours and is deleted.
    HRGN rgn = ::CreateRectRgn(0, 0, wr.Width(), wr.Height());
    if (wr.Height() > kBarWidth) {
      // Comes before the visibility test, which has to see the bar as this update leaves it.
      m_wndScrollBar.UpdateBar();
      if (m_wndScrollBar.IsWindowVisible()) {
        // In a window 300 wide the strip runs from x 290 to 300.
        HRGN strip = ::CreateRectRgn(wr.Width() - kBarWidth, 0, wr.Width(), wr.Height());
        ::CombineRgn(rgn, rgn, strip, RGN_DIFF);
        ::DeleteObject(strip);
        m_bScrollBarShown = 1;
      } else {
        m_bScrollBarShown = 0;
      }
    }
    ::SetWindowRgn(m_hWnd, rgn, TRUE);
  }
  m_bRgnDirty = 0;
}

void CSkinList::OnSize(UINT type, int cx, int cy) {
  // A type of -1 lets a caller run the layout again without passing a size message to the base
  // class.
  if (type != static_cast<UINT>(-1)) CWnd::OnSize(type, cx, cy);
  if (!m_hWnd) return;
  GetClientRect(&m_rcClient);
  CRect wr;
  GetWindowRect(&wr);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&wr);
  if (!m_bManageBar) return;
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  if (m_wndScrollBar.GetSafeHwnd()) m_wndScrollBar.Reposition(nullptr, wr);
  UpdateScrollRange();
  // The rebuild above cleared the flag, and the bar and the range have changed since, so it is set
  // again or the second rebuild would return early.
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
}

void CSkinList::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  {
    CMemoryDC mem(&paint, &rc);
    DrawBackground(&mem);
    const int n = GetColumnCount();
    const int p = skin::GetScrollPos(m_hWnd, SB_VERT);
    const int h = m_nItemHeight;
    for (int i = 0; i < m_nItemCount; ++i) {
      CRect item;
      if (n == 1) {
        item = CRect(rc.left, i * h - p, rc.right, (i + 1) * h - p);
      } else {
        const int row = i / n, col = i % n;
        item = CRect(rc.left + col * m_nCellWidth, rc.top + row * h - p, rc.left + (col + 1) * m_nCellWidth,
                     rc.top + (row + 1) * h - p);
      }
      // Rows above the view are skipped; the first one below it ends the loop, because tops never
      // decrease with the index.
      if (item.bottom < rc.top) continue;
      if (item.top > rc.bottom) break;
      DrawItem(&mem, i, &item);
    }
    DrawForeground(&mem);
    if (m_bManageBar) {
      UpdateScrollRange();
      // The first paint rebuilds the region and the bar once, after the range has been computed
      // from the item count the page has set by then.
      if (m_bFirstPaint) {
        m_bRgnDirty = 1;
        UpdateWindowRgn();
        if (m_wndScrollBar.GetSafeHwnd()) m_wndScrollBar.UpdateBar();
        m_bFirstPaint = 0;
      }
    }
  }
}

void CSkinList::OnVScroll(UINT code) {
  skin::ScrollInfo si;
  skin::GetScrollInfo(m_hWnd, SB_VERT, &si);
  // A line step is one item height, since positions are pixels.
  const int pos = skin::RequestedScrollPos(si, code, m_nItemHeight, m_wndScrollBar.GetSafeHwnd() != nullptr);
  if (pos == si.nMin && si.nMax - si.nMin + 1 <= m_rcClient.Height()) UpdateScrollRange();
  skin::SetScrollPos(m_hWnd, SB_VERT, pos, TRUE);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
}

BOOL CSkinList::OnMouseWheel(UINT, short delta, CPoint) {
  // The wheel goes through WM_VSCROLL so that it shares the path in OnVScroll with the bar.
  SendMessage(WM_VSCROLL, MAKEWPARAM(delta / WHEEL_DELTA > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
  return TRUE;
}

void CSkinList::OnShowWindow(BOOL show, UINT status) {
  CWnd::OnShowWindow(show, status);
  if (m_wndScrollBar.GetSafeHwnd()) m_wndScrollBar.ShowWindow(show ? 1 : 0);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
}

void CSkinList::OnNcDestroy() {
  // Must come before the base handler, while m_hWnd still names the window that keys the stored
  // scroll state.
  skin::ForgetScrollInfo(m_hWnd);
  CWnd::OnNcDestroy();
}

LRESULT CSkinList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VSCROLL) {
    OnVScroll(LOWORD(wParam));
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
