/*
 * Puts a hand-drawn tree on the screen and turns mouse, key, scroll and drag input into changes of
 * a separate row model, m_model, which holds the items and their order from top to bottom. A
 * change of structure ends in Relayout, which drops the model's old layout, works out the scroll
 * ranges, cuts the window region around the scroll bars and repaints. Painting lays a cached
 * background first and then draws the rows from the scroll position down. Notifications to the
 * parent are sent synchronously, so a handler may delete an item or the whole tree; the methods
 * take a life token beforehand and stop if it has expired. During a drag, a small shaped popup
 * window follows the cursor, and the tree under the cursor decides whether a drop is accepted.
 */
#include "TreeCtrl_Plus.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QImage>
#include <QWidget>

#include <platform/dc.h>
#include <platform/system.h>

#include "BitmapPool.h"
#include "DrawHelpers.h"

// ---- CMemoryDC2 ----------------------------------------------------------------------------------

CMemoryDC2::CMemoryDC2(CDC* target, const RECT* rect) : m_pTarget(target), m_rect(rect) {
  CreateCompatibleDC(target);
  // At least one pixel each way, so an empty rectangle still yields a bitmap that can be selected
  // below.
  m_bitmap.CreateCompatibleBitmap(target, std::max(1, m_rect.Width()), std::max(1, m_rect.Height()));
  m_oldBitmap = CDC::SelectObject(m_bitmap.m_hObject);
  FillSolidRect(0, 0, m_rect.Width(), m_rect.Height(), ::GetSysColor(COLOR_BTNFACE));
}

CMemoryDC2::~CMemoryDC2() {
  // The first bitmap of the DC goes back in before ours is deleted, because GDI does not delete a
  // bitmap that is still selected into a DC.
  if (m_hDC) CDC::SelectObject(m_oldBitmap);
  m_bitmap.DeleteObject();
}

// ---- CTreeCtrl_Plus: creation and lifetime -------------------------------------------------------

CTreeCtrl_Plus::CTreeCtrl_Plus() {
  m_nPollInterval = 200;
  // The model calls back into this object whenever it sorts, so the callback must not outlive the
  // tree; the destructor clears it.
  m_model.SetCompare([this](CTreeItem* a, CTreeItem* b) { return CompareItems(a, b); });
  const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  m_hDropAllowed = arrow;
  m_hDropRefused = arrow;
}

CTreeCtrl_Plus::~CTreeCtrl_Plus() {
  // Whoever is still inside one of our handlers sees the token expire.
  m_life.reset();
  m_model.SetCompare(nullptr);
  // The drag popup and the bars are windows of their own and go before the tree's window. The
  // background is released last, since destroying the window can still run handlers that use it.
  DestroyDragWnd();
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.DestroyWindow();
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.DestroyWindow();
  if (m_hWnd) DestroyWindow();
  ReleaseBackground();
}

BOOL CTreeCtrl_Plus::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD exStyle) {
  if (!CreateEx(exStyle, nullptr, nullptr, style, rect, parent, id)) return FALSE;
  CreateScrollBar(0, (GetSkinFolder() + L"controls/scrollbar/ScrollBar.bmp").GetString());
  Relayout();
  return TRUE;
}

// Only the image path is used: the bar index and the two trailing numbers have no effect, and it
// is the vertical bar that is created. Code that touches either bar therefore tests GetSafeHwnd
// first.
void CTreeCtrl_Plus::CreateScrollBar(int, LPCWSTR imagePath, int, int) {
  m_wndVScroll.CreateAlongRightEdge(this, imagePath);
}

int CTreeCtrl_Plus::OnCreate(LPCREATESTRUCTW cs) {
  const int r = CWndEx::OnCreate(cs);
  // Every paint covers the whole client area (the cached background, then
  // the rows), as a child window does: the parent under the tree need not
  // be painted again for each scroll step or hover.
  if (QWidget* w = platform::WidgetFromHandle(m_hWnd)) w->setAttribute(Qt::WA_OpaquePaintEvent);
  // Gives the new window its font, takes off the sunken client edge and does the first layout.
  PreSubclassWindow();
  return r;
}

void CTreeCtrl_Plus::PreSubclassWindow() {
  // A font that is already set stays. Otherwise it is copied from the parent, or from the tree
  // itself when there is no parent.
  if (!m_font.GetSafeHandle()) m_font.CreateFromWindow(GetParent() ? GetParent() : this);
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() & ~WS_EX_CLIENTEDGE);
  Relayout();
}

// Makes a font of its own from the description of the given one, so the caller may delete its font
// afterwards. The description is read before the old font is deleted, and a null or unreadable
// font leaves the old one in place.
void CTreeCtrl_Plus::SetTreeFont(CFont* font) {
  LOGFONTW lf{};
  if (!font || !font->GetLogFont(&lf)) return;
  m_font.DeleteObject();
  m_font.CreateFontIndirect(&lf);
  Relayout();
}

void CTreeCtrl_Plus::OnDestroy() {
  CWndEx::OnDestroy();
  DestroyDragWnd();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  // Runs while the window still exists, so each item passes through ForgetItem and OnDeleteItem
  // before the tree goes away.
  DeleteAllItems();
  ReleaseBackground();
  m_pDropTree = nullptr;
}

void CTreeCtrl_Plus::OnNcDestroy() {
  // The scroll state is kept under the window handle, so it is dropped while m_hWnd still names
  // this window.
  skin::ForgetScrollInfo(m_hWnd);
  CWndEx::OnNcDestroy();
}

void CTreeCtrl_Plus::ReleaseBackground() {
  // The DC goes first because it holds the bitmap selected. With the flag at 0, the next
  // EnsureBackground builds both anew.
  if (m_dcBackground.GetSafeHdc()) m_dcBackground.DeleteDC();
  m_bmpBackground.DeleteObject();
  m_bBackgroundCached = 0;
}

void CTreeCtrl_Plus::DestroyDragWnd() {
  if (!m_pDragWnd) return;
  // The member is already null while the popup is being destroyed, so a nested call returns at the
  // test above instead of destroying it twice.
  std::unique_ptr<CTransDragWnd> wnd = std::move(m_pDragWnd);
  if (wnd->GetSafeHwnd()) {
    wnd->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    wnd->DestroyWindow();
  }
}

// ---- layout ---------------------------------------------------------------------------------------

void CTreeCtrl_Plus::Repaint() {
  // Requests made while the layout is suspended are not queued; SetLayoutSuspended(FALSE) makes up
  // for them with one full Relayout.
  if (m_bLayoutSuspended || !m_hWnd) return;
  Invalidate(TRUE);
  UpdateWindow();
}

// Brings everything that depends on the rows or the client size up to date. The order counts:
// m_rcClient is read by OnLayout and by UpdateScrollBars, and the region follows the bars, whose
// visibility can depend on the new ranges.
void CTreeCtrl_Plus::Relayout() {
  if (m_bLayoutSuspended || m_bBulkChange || !m_hWnd) return;
  m_model.InvalidateLayout();
  GetClientRect(&m_rcClient);
  OnLayout(&m_rcClient);
  UpdateScrollBars();
  // Forces the region to be worked out even if the number of visible rows is the same as before.
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Repaint();
}

// Tells the model about the change even when Relayout returns early (suspended, bulk change, no
// window), so later row lookups do not rely on the old layout.
void CTreeCtrl_Plus::Changed() {
  // The relayout repaints (a hidden window is not painted).
  m_model.InvalidateLayout();
  Relayout();
}

void CTreeCtrl_Plus::SetLayoutSuspended(BOOL suspended) {
  // A flag and not a counter: suspensions do not nest, and the first call with FALSE ends them
  // all.
  m_bLayoutSuspended = suspended ? 1 : 0;
  if (!suspended) Relayout();
}

// Derives both scroll ranges from the content size and the window size. It measures the window
// less a one-pixel edge, not the client area. It runs at every layout and every paint, so it must
// cause no repaint when nothing has changed.
void CTreeCtrl_Plus::UpdateScrollBars() {
  if (!m_hWnd) return;
  CRect r;
  GetWindowRect(&r);
  r.DeflateRect(1, 1);
  int width = r.Width(), height = r.Height();
  const int content = GetContentWidth();
  const int total = GetTotalHeight();
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  bool needH = width < content;
  bool needV = height - (needH ? cy : 0) < total;
  // The vertical bar takes width, which can make a horizontal bar necessary too. With 200 pixels
  // of width, content of 190 and a 17-pixel bar, the content fits at first, but 200 - 17 = 183 is
  // less than 190, so needH becomes true.
  if (needV && !needH) needH = width - cx < content;
  skin::ScrollInfo v, h;
  skin::GetScrollInfo(m_hWnd, SB_VERT, &v);
  skin::GetScrollInfo(m_hWnd, SB_HORZ, &h);
  // A tree that is scrolled away from its start counts as having a vertical bar, even if the rows
  // would now fit.
  if (v.nPos != v.nMin) needV = true;
  if (h.nPos != h.nMin || needH) width = width > cx ? width - cx : 0;
  if (needV) height = height > cy ? height - cy : 0;
  skin::ScrollInfo nh, nv;
  // Content that fits leaves its structure at the default range and position, and all three values
  // are written in either case, so an old range does not linger.
  nh.fMask = nv.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (width < content) {
    nh.nMin = 0;
    nh.nMax = content;
    nh.nPage = static_cast<UINT>(width);
    // Pulls the position back when the content has shrunk: with content of 300 and a width of 200,
    // an old position of 150 becomes 100, which puts the right end of the content at the edge.
    nh.nPos = std::min(h.nPos, content - width);
  }
  if (height < total) {
    nv.nMin = 0;
    nv.nMax = total;
    // The page is never smaller than 1, even for a client area without height.
    nv.nPage = static_cast<UINT>(m_rcClient.Height() < 2 ? 1 : m_rcClient.Height());
    nv.nPos = std::min(v.nPos, total);
  }
  // Only a change repaints: this runs at every paint.
  const auto differs = [](const skin::ScrollInfo& a, const skin::ScrollInfo& b) {
    return a.nMin != b.nMin || a.nMax != b.nMax || a.nPage != b.nPage || a.nPos != b.nPos;
  };
  skin::SetScrollInfo(m_hWnd, SB_HORZ, nh, differs(h, nh));
  skin::SetScrollInfo(m_hWnd, SB_VERT, nv, differs(v, nv));
}

// Cuts the strips under the visible scroll bars out of the tree's window region, so the tree does
// not draw over them. It does its work only when m_bRgnDirty is set or the number of visible items
// has changed; callers that move, resize, show or scroll the tree set the flag first.
void CTreeCtrl_Plus::UpdateWindowRgn() {
  if (!m_hWnd) return;
  const int visible = GetRootItem()->m_nVisibleCount - 1;
  if (visible != m_nLastVisibleCount) {
    m_nLastVisibleCount = visible;
    m_bRgnDirty = 1;
  }
  if (!m_bRgnDirty) return;
  CRect wr;
  GetWindowRect(&wr);
  const int w = wr.Width(), h = wr.Height();
  CRgn rgn;
  rgn.CreateRectRgn(0, 0, w, h);
  const bool vBar = m_wndVScroll.GetSafeHwnd() != nullptr;
  const bool hBar = m_wndHScroll.GetSafeHwnd() != nullptr;
  if (vBar && h > kBarWidth) {
    // The bar is updated before its visibility is read, so the strip follows the bar's present
    // state.
    m_wndVScroll.UpdateBar();
    if (m_wndVScroll.IsWindowVisible()) {
      CRgn strip;
      strip.CreateRectRgn(w - kBarWidth, 0, w, h);
      rgn.CombineRgn(&rgn, &strip, RGN_DIFF);
      m_bVScrollShown = 1;
    } else {
      m_bVScrollShown = 0;
    }
  }
  if (hBar) {
    m_wndHScroll.UpdateBar();
    // The horizontal bar stops short of the vertical one, so the vertical bar has to be settled
    // first. The rectangle starts in screen coordinates and is turned into the parent's, which
    // MoveWindow expects.
    CRect place(wr.left, wr.bottom - kBarWidth, wr.right - (m_bVScrollShown ? kBarWidth : 0), wr.bottom);
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&place);
    m_wndHScroll.MoveWindow(&place);
    if (m_wndHScroll.IsWindowVisible()) {
      CRgn strip;
      strip.CreateRectRgn(0, h - kBarWidth, m_bVScrollShown ? w - kBarWidth : w, h);
      rgn.CombineRgn(&rgn, &strip, RGN_DIFF);
    }
  }
  // The same shape again (every scroll step asks) changes nothing: the
  // window keeps its region and the cached background stays good.
  const std::array<int, 5> shape{w, h, vBar || hBar ? 1 : 0, m_bVScrollShown,
                                 hBar && m_wndHScroll.IsWindowVisible() ? 1 : 0};
  if ((vBar || hBar) && shape != m_lastShape) {
    ::SetWindowRgn(m_hWnd, static_cast<HRGN>(rgn.Detach()), TRUE);  // the window owns it now
    // The background places its corner image to the left of a visible vertical bar, so a change of
    // shape makes the cached picture stale.
    m_bBackgroundCached = 0;
    m_lastShape = shape;
  }
  m_bRgnDirty = 0;
}

// ---- structure ------------------------------------------------------------------------------------

int CTreeCtrl_Plus::CompareItems(CTreeItem* a, CTreeItem* b) { return skin::TreeModel::CompareNames(a, b); }

CTreeItem* CTreeCtrl_Plus::InsertItem(CTreeItem* item, CTreeItem* parent, CTreeItem* position) {
  if (!item) return nullptr;
  m_model.Insert(item, parent, position);
  // An item that has no parent after the insertion is not part of the tree, and no layout is
  // needed for it.
  if (item->m_pParent) Relayout();
  return item;
}

// The model calls this for each item it deletes. It removes the item from the selection and clears
// the focus, hot and drag pointers, ending a drag of that item. OnDeleteItem comes last, when the
// control no longer refers to the item. A new member that points to items needs clearing here as
// well.
void CTreeCtrl_Plus::ForgetItem(CTreeItem* item) {
  auto it = std::find(m_vecSelected.begin(), m_vecSelected.end(), item);
  if (it != m_vecSelected.end()) m_vecSelected.erase(it);
  if (m_pFocusItem == item) m_pFocusItem = nullptr;
  if (m_pHotItem == item) m_pHotItem = nullptr;
  if (m_pDragItem == item) {
    m_pDragItem = nullptr;
    m_bDragging = 0;
  }
  OnDeleteItem(item);
}

BOOL CTreeCtrl_Plus::DeleteItem(CTreeItem* item) {
  // The root item itself cannot be deleted. The marker TPI_ROOT is accepted and means all items
  // below the root.
  if (!item || item == GetRootItem()) return FALSE;
  if (m_pHotItem == item) m_pHotItem = nullptr;
  const auto forget = [this](CTreeItem* x) { ForgetItem(x); };
  if (item == TPI_ROOT)
    m_model.DeleteChildren(GetRootItem(), forget);
  else
    m_model.DeleteSubtree(item, forget);
  if (m_hWnd) {
    Relayout();
    Repaint();
  }
  return TRUE;
}

BOOL CTreeCtrl_Plus::DeleteAllItems() {
  const bool visible = m_hWnd && IsWindowVisible();
  // Redrawing is held back while the items go, so half-deleted states are not shown. This is done
  // only for a visible tree, because in Win32 switching redraw on again also makes a hidden window
  // visible.
  if (visible) SendMessage(WM_SETREDRAW, FALSE, 0);
  m_pHotItem = nullptr;
  m_model.DeleteChildren(GetRootItem(), [this](CTreeItem* x) { ForgetItem(x); });
  Relayout();
  Repaint();
  if (visible && m_hWnd) SendMessage(WM_SETREDRAW, TRUE, 0);
  UpdateWindowRgn();
  Repaint();
  return TRUE;
}

// Appeals to the model for the move and lays out again only if it took place. The second argument
// is not used.
void CTreeCtrl_Plus::MoveItem(CTreeItem* item, CTreeItem*, CTreeItem* newParent) {
  if (!item || !newParent) return;
  if (m_model.Move(item, newParent)) Relayout();
}

// Sorts only items that carry TIS_SORTCHILDREN. A null item means the whole tree, and a child
// means that only this child is put in its place again. TRUE is returned solely when one given
// item had all its children sorted.
BOOL CTreeCtrl_Plus::SortChildren(CTreeItem* item, CTreeItem* child) {
  const bool visible = m_hWnd && IsWindowVisible();
  BOOL result = FALSE;
  if (visible) SendMessage(WM_SETREDRAW, FALSE, 0);
  if (!item) {
    // Every item that keeps its children sorted, depth first.
    std::vector<CTreeItem*> stack{GetRootItem()};
    while (!stack.empty()) {
      CTreeItem* x = stack.back();
      stack.pop_back();
      if (x->m_uStyle & TIS_SORTCHILDREN) m_model.SortChildren(x);
      // Children are pushed from last to first, so the first one is popped next: A, B, C go on the
      // stack as C, B, A. Items without children are left out, as there is nothing to sort in
      // them.
      for (CTreeItem* c = x->m_pLastChild; c; c = c->m_pPrev)
        if (c->m_pChild) stack.push_back(c);
    }
    Relayout();
  } else if (item->m_uStyle & TIS_SORTCHILDREN) {
    if (child) {
      // A child that belongs to another parent is left where it is.
      if (child->m_pParent == item) m_model.ResortChild(child);
    } else {
      m_model.SortChildren(item);
      result = TRUE;
    }
    Relayout();
    if (visible) Repaint();
  }
  if (visible && m_hWnd) SendMessage(WM_SETREDRAW, TRUE, 0);
  return result;
}

BOOL CTreeCtrl_Plus::Expand(CTreeItem* item, UINT code) {
  if (!item) return FALSE;
  bool changed = false;
  // Closes the item and deletes its children as well. An item that is already closed keeps its
  // children, and the call returns FALSE.
  if (code == 0x8000) {
    if (item->IsExpanded()) {
      m_model.Expand(item, 1);
      m_model.DeleteChildren(item, [this](CTreeItem* x) { ForgetItem(x); });
      changed = true;
    }
  } else if (code == 1 || code == 2) {
    changed = m_model.Expand(item, code);
  }
  if (changed) Changed();
  return changed ? TRUE : FALSE;
}

CTreeItem* CTreeCtrl_Plus::GetChildItem(CTreeItem* item) const {
  // The marker TPI_ROOT is not a real item and must be swapped for the root before it is
  // dereferenced.
  if (item == TPI_ROOT) item = GetRootItem();
  return item ? item->m_pChild : nullptr;
}

CTreeItem* CTreeCtrl_Plus::GetLastChildItem(CTreeItem* item) const {
  if (item == TPI_ROOT) item = GetRootItem();
  return item ? item->m_pLastChild : nullptr;
}

CTreeItem* CTreeCtrl_Plus::GetNextSelectedItem(CTreeItem* item) const {
  // Passing the root starts the walk, and each selected item then leads to the one selected after
  // it. An item that is not selected ends the walk with null.
  if (item == GetRootItem() || item == TPI_ROOT) return GetFirstSelectedItem();
  auto it = std::find(m_vecSelected.begin(), m_vecSelected.end(), item);
  if (it == m_vecSelected.end() || ++it == m_vecSelected.end()) return nullptr;
  return *it;
}

// ---- geometry -------------------------------------------------------------------------------------

CTreeItem* CTreeCtrl_Plus::ItemFromPoint(RECT* outRow, int x, int y) {
  CRect rc;
  GetClientRect(&rc);
  return skin::ItemFromPoint(m_model, skin::GetScrollPos(m_hWnd, SB_VERT), rc.Width(), x, y, outRow);
}

CTreeItem* CTreeCtrl_Plus::GetFirstVisibleItem(int* index) {
  const int row = skin::FirstVisibleRow(m_model, skin::GetScrollPos(m_hWnd, SB_VERT));
  // The index is written even when there is no row; it is then negative and the result is null.
  if (index) *index = row;
  return row < 0 ? nullptr : m_model.Rows()[row];
}

CTreeItem* CTreeCtrl_Plus::GetLastVisibleItem(int* index) {
  const int first = skin::FirstVisibleRow(m_model, skin::GetScrollPos(m_hWnd, SB_VERT));
  const int row = skin::LastVisibleRow(m_model, first, m_rcClient.Height());
  if (index) *index = row;
  return row < 0 ? nullptr : m_model.Rows()[row];
}

CPoint CTreeCtrl_Plus::CursorInClient() const {
  POINT p{};
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  return CPoint(p.x, p.y);
}

// ---- selection ------------------------------------------------------------------------------------

void CTreeCtrl_Plus::NotifyParent(UINT code, CTreeItem* item, int x, int y, UINT flags) {
  // The message is sent, not posted: the parent has finished handling it when this returns and may
  // have deleted the item or the tree. Callers that go on afterwards must check their life token.
  // A null item is reported with kTreeNoItem, otherwise the item adds its own hit flags for the
  // client point x, y.
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  TreePlusNotify n;
  n.hwndFrom = m_hWnd;
  n.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  n.code = code;
  n.flags = flags;
  if (item)
    item->HitTest(&n.flags, x, y);
  else
    n.flags |= kTreeNoItem;
  n.item = item;
  ::SendMessageW(parent, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
}

void CTreeCtrl_Plus::SelectItem(CTreeItem* item) {
  // Taken before any notification, so the checks below do not have to read a member of a tree that
  // may be gone.
  const auto life = Life();
  const CPoint cursor = CursorInClient();
  if (!item) {
    std::vector<CTreeItem*> old;
    // The list is emptied before the items are touched, so code reached from here already sees no
    // selection.
    old.swap(m_vecSelected);
    for (CTreeItem* x : old) {
      x->SetSelected(FALSE);
      RedrawItem(x);
    }
    NotifyParent(TPN_SELCHANGED, nullptr, cursor.x, cursor.y, 0);
    if (Gone(this, life)) return;
    UpdateWindow();
    UpdateWindowRgn();
    Repaint();
    return;
  }
  // The one selected item makes way for the new one, so repeated calls starting from an empty
  // selection keep exactly one entry.
  if (m_vecSelected.size() == 1) {
    m_vecSelected.front()->SetSelected(FALSE);
    RedrawItem(m_vecSelected.front());
    m_vecSelected.clear();
  }
  item->SetSelected(TRUE);
  m_pFocusItem = item;
  m_vecSelected.push_back(item);
  RedrawItem(item);
  NotifyParent(TPN_SELCHANGED, item, cursor.x, cursor.y, 0);
  // The parent may have deleted the item, or the tree, meanwhile.
  if (Gone(this, life) || std::find(m_vecSelected.begin(), m_vecSelected.end(), item) == m_vecSelected.end()) return;
  // Closed ancestors are gathered from the item upwards, without the root, and opened in reverse.
  // For root > A > B > item with both closed, the list is B, A and the opening order is A, B. One
  // Changed then covers them all, and it must precede EnsureVisible, which needs the new offsets.
  std::vector<CTreeItem*> closed;
  for (CTreeItem* a = item->m_pParent; a && a->m_pParent; a = a->m_pParent)
    if (!a->IsExpanded() && a->m_pChild) closed.push_back(a);
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) m_model.Expand(*it, 2);
  if (!closed.empty()) Changed();
  EnsureVisible(item);
}

// Scrolls by the smallest step that brings the item in: an item above the view goes to its top,
// one below goes to its bottom. With a client height of 101 (ch = 100), position 0 and an item at
// 150 that is 20 high, the new position is 170 - 100 = 70. The horizontal position returns to 0 in
// any case.
BOOL CTreeCtrl_Plus::EnsureVisible(CTreeItem* item) {
  if (!item || !m_hWnd) return FALSE;
  const int o = m_model.Offset(item);
  const int p = skin::GetScrollPos(m_hWnd, SB_VERT);
  const int ch = std::max(0, m_rcClient.Height() - 1);
  if (o < p)
    skin::SetScrollPos(m_hWnd, SB_VERT, o);
  else if (p + ch < o + item->m_nHeight)
    skin::SetScrollPos(m_hWnd, SB_VERT, o + item->m_nHeight - ch);
  skin::SetScrollPos(m_hWnd, SB_HORZ, 0);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Repaint();
  return TRUE;
}

// Accepts null, so callers can pass the selected or hot item without a test. Items outside the
// view are skipped; for the others only their band is marked: offset 150 at position 100 with
// height 20 gives the band from 50 to 70.
void CTreeCtrl_Plus::RedrawItem(CTreeItem* item) {
  if (!item || !m_hWnd) return;
  const int o = m_model.Offset(item);
  const int p = skin::GetScrollPos(m_hWnd, SB_VERT);
  CTreeItem* first = GetFirstVisibleItem(nullptr);
  if (!first || o < m_model.Offset(first) || o > m_model.Offset(first) + m_rcClient.Height()) return;
  // Painting happens only inside WM_PAINT here: the row band is redrawn
  // from the cached background by the next paint.
  CRect band(m_rcClient.left, o - p, m_rcClient.right, o - p + item->m_nHeight);
  InvalidateRect(&band, FALSE);
}

// ---- painting -------------------------------------------------------------------------------------

BOOL CTreeCtrl_Plus::HasKeyboardFocus() const { return m_hWnd && ::GetFocus() == m_hWnd; }

// Collects what an item needs to know about the tree while drawing itself. The cursor is filled in
// only when the window under it is the tree or its direct child; otherwise the default point
// stays, so a tree covered by another window gets no hover position.
CTreeItem::ParentStatus CTreeCtrl_Plus::MakeParentStatus() {
  CTreeItem::ParentStatus s;
  if (HasKeyboardFocus()) s.m_uFlags |= CTreeItem::ParentStatus::kFocus;
  if (m_bDragging) s.m_uFlags |= CTreeItem::ParentStatus::kDragging;
  s.m_uStyle = GetStyle();
  POINT screen{};
  ::GetCursorPos(&screen);
  HWND under = ::WindowFromPoint(screen);
  if (under && (under == m_hWnd || ::GetParent(under) == m_hWnd)) {
    ScreenToClient(&screen);
    s.m_ptCursor = screen;
  }
  return s;
}

void CTreeCtrl_Plus::EnsureBackground(CDC* like) {
  // The flag alone is not enough: the DC must exist too, since ReleaseBackground may have removed
  // it.
  if (m_bBackgroundCached && m_dcBackground.GetSafeHdc()) return;
  CRect rc;
  GetClientRect(&rc);
  // A window DC outside a paint is a whole scratch surface of the window
  // and asks for another repaint: the paint's own DC serves when there is one.
  std::optional<CClientDC> window;
  if (!like) like = &window.emplace(this);
  if (!m_dcBackground.GetSafeHdc()) m_dcBackground.CreateCompatibleDC(like);
  CBitmap fresh;
  fresh.CreateCompatibleBitmap(like, std::max(1, rc.Width()), std::max(1, rc.Height()));
  // Selecting the new bitmap frees the old one from the DC, and only then can the old one be
  // deleted.
  m_dcBackground.SelectObject(fresh.m_hObject);
  // The bitmap that was selected before is no longer needed.
  m_bmpBackground.DeleteObject();
  // Ownership passes to the member; otherwise the local object would delete, at the end of this
  // method, a bitmap the DC still uses.
  m_bmpBackground.Attach(fresh.Detach());
  DrawBackground(&m_dcBackground);
  m_bBackgroundCached = 1;
}

BOOL CTreeCtrl_Plus::OnEraseBkgnd(HDC) {
  return TRUE;  // the paint lays the cached background first
}

void CTreeCtrl_Plus::DrawBackground(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  const BOOL vertical = m_nGradientDirection != 0;
  switch (m_nBkMode) {
    // Mode 2 is a solid colour with an optional gradient over it, mode 0 is white or a gradient
    // plus the corner image, and mode 1 is always a gradient. Any other mode draws nothing.
    case 2:
      dc->FillSolidRect(&rc, m_crBackground);
      if (m_bGradient) GradientFillRect(dc, &rc, m_crBackground, m_crBackground2, vertical);
      break;
    case 0: {
      if (m_bGradient)
        GradientFillRect(dc, &rc, m_crBackground, m_crBackground2, vertical);
      else
        dc->FillSolidRect(&rc, 0xFFFFFF);
      const CSize size = m_bmpCorner.GetSize();
      if (size.cx > 0) {
        // The image moves left to stay clear of the bar. With a right edge of 300, a margin of 5,
        // an image 40 wide and a bar width of 10, it starts at 300 - 5 - 40 - 10 = 245.
        const int bar = m_bVScrollShown ? kBarWidth : 0;
        m_bmpCorner.DrawTransparent(dc, rc.right - m_nCornerMargin - size.cx - bar, rc.bottom - size.cy, size.cx,
                                    size.cy, 0);
      }
      break;
    }
    case 1:
      GradientFillRect(dc, &rc, m_crBackground, m_crBackground2, vertical);
      break;
    default:
      break;
  }
}

void CTreeCtrl_Plus::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  EnsureBackground(&paint);
  // The paint DC already draws into a back buffer that is put on the
  // window at the end of the paint: no second buffer is needed.
  paint.SetBkMode(TRANSPARENT);
  paint.BitBlt(rc.left, rc.top, rc.Width(), rc.Height(), &m_dcBackground, 0, 0, SRCCOPY);
  DrawItems(&paint);
  // The rows are drawn first, and the sizes and ranges are refreshed afterwards. If the ranges
  // turn out different, UpdateScrollBars asks for another paint; if not, the painting comes to
  // rest here.
  m_rcClient = rc;
  OnLayout(&m_rcClient);
  UpdateScrollBars();
  // The region and the bars are settled once more at the first paint, whether or not anything
  // marked them dirty.
  if (m_bFirstPaint) {
    m_bRgnDirty = 1;
    UpdateWindowRgn();
    if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.UpdateBar();
    if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.UpdateBar();
    m_bFirstPaint = 0;
  }
}

void CTreeCtrl_Plus::DrawItems(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int pos = skin::GetScrollPos(m_hWnd, SB_VERT);
  const int hpos = skin::GetScrollPos(m_hWnd, SB_HORZ);
  const int first = skin::FirstVisibleRow(m_model, pos);
  if (first < 0) return;
  CTreeItem::ParentStatus status = MakeParentStatus();
  const auto& rows = m_model.Rows();
  // Negative when the first row is partly scrolled out: a row top of 40 at position 50 gives -10,
  // and the row is drawn cut off at the top.
  int top = m_model.RowTop(first) - pos;
  const int right = client.right - (m_bVScrollShown ? kBarWidth : 0);
  for (int i = first; i < static_cast<int>(rows.size()) && top <= client.Height(); ++i) {
    CTreeItem* item = rows[i];
    const int bottom = top + item->m_nHeight;
    // The stored rectangle covers the full row without the indent, and reflects the last paint.
    // CTransDragWnd::Create takes its width from here.
    item->m_rcItem = RECT{client.left, top, right, bottom};
    // Items directly below the root have level 1 and no indent. Level 3 with an indent of 16 and a
    // horizontal position of 10 starts at 2 * 16 - 10 = 22.
    const int left = (item->m_nLevel - 1) * m_nIndent + client.left - hpos;
    DrawOneItem(dc, item, RECT{left, top, client.Width() - hpos, bottom}, &status);
    top = bottom;
  }
}

void CTreeCtrl_Plus::DrawOneItem(CDC* dc, CTreeItem* item, const RECT& rect, CTreeItem::ParentStatus* status) {
  CFont* old = m_font.GetSafeHandle() ? dc->SelectObject(&m_font) : nullptr;
  item->Draw(dc, rect.left, rect.top, rect.right, rect.bottom, status);
  // The former font goes back after each item, so the DC does not keep m_font selected when
  // SetTreeFont deletes it.
  if (old) dc->SelectObject(old);
}

// ---- messages -------------------------------------------------------------------------------------

LRESULT CTreeCtrl_Plus::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_VSCROLL:
      OnVScroll(LOWORD(wParam));
      return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(wParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeaveCode(wParam);
      return 0;
    case WM_GETFONT:
      // CTransDragWnd::OnPaint asks for the font with this message, so the dragged name matches
      // the tree.
      return reinterpret_cast<LRESULT>(m_font.GetSafeHandle());
    case WM_SETFONT:
      SetTreeFont(CFont::FromHandle(reinterpret_cast<HFONT>(wParam)));
      return 0;
    default:
      return CWndEx::WindowProc(message, wParam, lParam);
  }
}

BOOL CTreeCtrl_Plus::PreTranslateMessage(MSG* msg) {
  // Keys are taken here before they are dispatched. A key that OnKeyDown does not use continues on
  // the normal path.
  if (msg->message == WM_KEYDOWN && OnKeyDown(msg)) return TRUE;
  if (msg->message == WM_MOUSELEAVE && msg->hwnd == m_hWnd) {
    // A point outside the client area, so a timer that looks up the item at m_ptLast does not find
    // the row the mouse has left.
    m_ptLast = CPoint(-100, -100);
    Repaint();
  }
  return CWndEx::PreTranslateMessage(msg);
}

void CTreeCtrl_Plus::OnSize(UINT type, int cx, int cy) {
  CWndEx::OnSize(type, cx, cy);
  if (!m_hWnd) return;
  CRect wr;
  GetWindowRect(&wr);
  // The bars are positioned in the parent's coordinates, so the window rectangle is converted
  // before it is passed on.
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&wr);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.Reposition(&m_wndHScroll, wr);
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.Reposition(&m_wndVScroll, wr);
  // The cached picture has the size of the old client area and has to be drawn again.
  m_bBackgroundCached = 0;
  GetClientRect(&m_rcClient);
  OnLayout(&m_rcClient);
  UpdateScrollBars();
  // A second pass: the bars have moved and the ranges are new since the first one, so the strips
  // may differ.
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Repaint();
}

void CTreeCtrl_Plus::OnShowWindow(BOOL show, UINT status) {
  CWndEx::OnShowWindow(show, status);
  // The bars are windows of their own and are shown or hidden together with the tree by hand.
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.ShowWindow(show ? SW_SHOW : SW_HIDE);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Invalidate(TRUE);
}

// Moves the tree to the left edge of its parent at the given top; the first and last arguments are
// not used. The bars are then placed along the same rectangle.
void CTreeCtrl_Plus::MoveTree(int, int top, int width, int height, int) {
  MoveWindow(0, top, width, height, TRUE);
  Repaint();
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  const CRect r(0, top, width, top + height);
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.Reposition(&m_wndHScroll, r);
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.Reposition(&m_wndVScroll, r);
}

BOOL CTreeCtrl_Plus::ShowTree(int cmdShow) {
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.ShowWindow(cmdShow);
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.ShowWindow(cmdShow);
  // The result is that of ShowWindow, which tells whether the tree was visible before the call.
  const BOOL previous = ShowWindow(cmdShow);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Repaint();
  return previous;
}

void CTreeCtrl_Plus::OnVScroll(UINT code) {
  skin::ScrollInfo si;
  skin::GetScrollInfo(m_hWnd, SB_VERT, &si);
  // A line is as tall as the item at the current position.
  CTreeItem* at = m_model.ItemAtOffset(si.nPos);
  // Rows may differ in height, so a line step depends on the position; the default height serves
  // when no item lies there.
  const int line = at ? at->m_nHeight : m_nDefaultRowHeight;
  const int pos = skin::RequestedScrollPos(si, code, line, m_wndVScroll.GetSafeHwnd() != nullptr);
  // At the top, with a range that fits the client height, the layout and ranges are worked out
  // again before the position is set.
  if (pos == si.nMin && si.nMax - si.nMin + 1 <= m_rcClient.Height()) {
    GetClientRect(&m_rcClient);
    OnLayout(&m_rcClient);
    UpdateScrollBars();
  }
  skin::SetScrollPos(m_hWnd, SB_VERT, pos, TRUE);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  // Only marked, not painted at once, so several scroll steps that arrive before the next paint
  // can share it.
  Invalidate(TRUE);
}

void CTreeCtrl_Plus::OnHScroll(UINT code) {
  skin::ScrollInfo si;
  skin::GetScrollInfo(m_hWnd, SB_HORZ, &si);
  const int pos = skin::RequestedScrollPos(si, code, 1, m_wndHScroll.GetSafeHwnd() != nullptr);
  skin::SetScrollPos(m_hWnd, SB_HORZ, pos, TRUE);
  m_bRgnDirty = 1;
  UpdateWindowRgn();
  Repaint();
}

BOOL CTreeCtrl_Plus::OnMouseWheel(UINT, short delta, CPoint) {
  // The wheel goes through the same message as the bar, so OnVScroll alone works out the new
  // position.
  SendMessage(WM_VSCROLL, MAKEWPARAM(delta / WHEEL_DELTA > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
  return TRUE;
}

// ---- mouse ----------------------------------------------------------------------------------------

void CTreeCtrl_Plus::OnLButtonDown(UINT, CPoint point) {
  const auto life = Life();
  m_bButtonDown = 1;
  SetFocus();
  // OnLButtonUp measures the length of the press from this moment.
  m_click.m_dwPress = Now();
  CTreeItem* item = ItemFromPoint(nullptr, point.x, point.y);
  // A press beside the items gives null here and clears the selection. The parent is notified
  // inside, hence the check that follows.
  SelectItem(item);
  if (Gone(this, life)) return;
  // The item may be gone after the parent's answer to the selection.
  if (item && item == GetFirstSelectedItem() && BeginDragCheck(point.x, point.y)) SetCapture();
  Default();
}

void CTreeCtrl_Plus::OnLButtonUp(UINT, CPoint point) {
  const auto life = Life();
  // The press on a draggable item has already set this flag, so a plain click comes through here
  // as well. DropAt does not move an item onto itself, and the click is then handled below.
  if (m_bDragging) {
    DropDragged(point.x, point.y);
    if (Gone(this, life)) return;
    UpdateWindowRgn();
    Repaint();
  }
  m_ptLast = point;
  if (CTreeItem* sel = GetFirstSelectedItem()) {
    // A short press opens or closes an item with children and reports a click; a long one only
    // reports TPE_LONGCLICK.
    if (!m_click.IsLongRelease(Now())) {
      if (sel->HasChildrenMark()) {
        m_model.Expand(sel, 3);
        Changed();
      }
      // The click is not reported yet. The timer handler first asks m_click whether it still
      // stands, which leaves time for a double-click. The release that ends a handled double-click
      // starts no timer.
      if (!m_bDblClkHandled) SetTimer(kClickTimer, 100, nullptr);
    } else {
      NotifyParent(TPN_MOUSEACTION, sel, point.x, point.y, TPE_LONGCLICK);
      if (Gone(this, life)) return;
    }
  }
  m_bDblClkHandled = 0;
  m_bButtonDown = 0;
  m_bDragging = 0;
  UpdateWindowRgn();
  Repaint();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  Default();
}

void CTreeCtrl_Plus::OnLButtonDblClk(UINT flags, CPoint point) {
  const auto life = Life();
  m_click.m_dwDblClk = Now();
  CTreeItem* item = ItemFromPoint(nullptr, point.x, point.y);
  if (item && item == GetFirstSelectedItem()) {
    m_bDblClkHandled = 1;
    NotifyParent(TPN_MOUSEACTION, item, point.x, point.y, TPE_DBLCLK);
    if (Gone(this, life)) return;
    Default();
  } else {
    // Windows sends a double-click message instead of a second press. When it hits something other
    // than the selected item, it has to count as an ordinary press.
    OnLButtonDown(flags, point);
  }
}

void CTreeCtrl_Plus::OnRButtonDown(UINT, CPoint point) {
  const auto life = Life();
  SetFocus();
  // Unlike the left button, a right press beside the items leaves the selection alone.
  if (CTreeItem* item = ItemFromPoint(nullptr, point.x, point.y)) SelectItem(item);
  if (Gone(this, life)) return;
  Default();
}

void CTreeCtrl_Plus::OnRButtonUp(UINT, CPoint point) {
  NotifyParent(TPN_MOUSEACTION, ItemFromPoint(nullptr, point.x, point.y), point.x, point.y, TPE_RBUTTONUP);
}

void CTreeCtrl_Plus::OnMouseMove(UINT flags, CPoint point) {
  const auto life = Life();
  m_ptLast = point;
  m_ptLastMove = point;
  CTreeItem* item = ItemFromPoint(nullptr, point.x, point.y);
  CTreeItem* previous = m_pHotItem;
  // Outside a drag only items that ask for it are redrawn on hover. During a drag the item left
  // and the item entered are redrawn in any case.
  if (previous && (previous->WantsHoverRedraw() || m_bDragging)) RedrawItem(previous);
  if (item && (item->WantsHoverRedraw() || (m_bDragging && item != previous))) RedrawItem(item);
  if (m_bDragging) {
    // Must run while m_pHotItem still holds the previous item: DragOverTarget compares against it
    // to notice that the cursor has entered another folder.
    DragMove(point.x, point.y);
    if (Gone(this, life)) return;
  }
  NotifyParent(TPN_MOUSEACTION, item, point.x, point.y, TPE_MOUSEMOVE);
  if (Gone(this, life)) return;
  // The parent may have deleted the item while handling the move.
  m_pHotItem = m_model.RowIndex(item) >= 0 ? item : nullptr;
  CWndEx::OnMouseMove(flags, point);
}

void CTreeCtrl_Plus::OnMouseLeaveCode(WPARAM where) {
  bool leave = where == kMouseOutside;
  if (where == kMouseOverOther) {
    POINT p{};
    ::GetCursorPos(&p);
    HWND under = ::WindowFromPoint(p);
    // Moving onto one of the tree's own scroll bars does not count as leaving.
    leave = under != m_wndVScroll.GetSafeHwnd() && under != m_wndHScroll.GetSafeHwnd();
  }
  if (!leave) return;
  UpdateWindowRgn();
  Repaint();
}

void CTreeCtrl_Plus::OnSetFocus(CWnd* oldWnd) {
  CWndEx::OnSetFocus(oldWnd);
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.UpdateBar();
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.UpdateBar();
  // The focus flag in MakeParentStatus alters how the selected row may be drawn, so that row is
  // redrawn when focus comes and, in OnKillFocus, when it goes.
  RedrawItem(GetFirstSelectedItem());
}

void CTreeCtrl_Plus::OnKillFocus(CWnd* newWnd) {
  CWndEx::OnKillFocus(newWnd);
  if (m_wndVScroll.GetSafeHwnd()) m_wndVScroll.UpdateBar();
  if (m_wndHScroll.GetSafeHwnd()) m_wndHScroll.UpdateBar();
  RedrawItem(GetFirstSelectedItem());
}

void CTreeCtrl_Plus::OnTimer(UINT_PTR id) {
  const auto life = Life();
  switch (id) {
    case kClickTimer:
      // Win32 timers repeat until they are killed; this one is meant to fire once for each click.
      KillTimer(kClickTimer);
      if (m_click.ClickStands())
        NotifyParent(TPN_MOUSEACTION, GetFirstSelectedItem(), m_ptLast.x, m_ptLast.y, TPE_CLICK);
      return;
    case kAutoExpandTimer: {
      KillTimer(kAutoExpandTimer);
      CTreeItem* item = ItemFromPoint(nullptr, m_ptLast.x, m_ptLast.y);
      // All of this is checked again, because the drag may have ended or the cursor moved on
      // during the second of waiting.
      if (m_bDragging && item && item->HasChildrenMark() && m_bAutoExpandArmed) {
        if (item->m_pChild && !item->IsExpanded()) {
          m_model.Expand(item, 2);
          Changed();
        }
      }
      m_bAutoExpandArmed = 0;
      UpdateWindowRgn();
      Repaint();
      return;
    }
    case kAutoScrollTimer: {
      if (!m_bDragging) {
        KillTimer(kAutoScrollTimer);
        return;
      }
      const int p = skin::GetScrollPos(m_hWnd, SB_VERT);
      const int h = m_rcClient.Height() < 2 ? 1 : m_rcClient.Height();
      const CPoint c = CursorInClient();
      CTreeItem* item = ItemFromPoint(nullptr, c.x, c.y);
      const skin::AutoScroll action = skin::DecideAutoScroll(item != nullptr, m_model.Offset(item), p, h);
      if (action == skin::AutoScroll::kStop) {
        KillTimer(kAutoScrollTimer);
        return;
      }
      SendMessage(WM_VSCROLL, action == skin::AutoScroll::kLineUp ? SB_LINEUP : SB_LINEDOWN, 0);
      if (Gone(this, life)) return;
      // The rows have moved under a resting cursor, so the selection follows to the item that is
      // there now. Both the scroll and the selection can reach the parent, hence two checks.
      if (CTreeItem* now = ItemFromPoint(nullptr, c.x, c.y)) SelectItem(now);
      if (Gone(this, life)) return;
      // The same timer id is set again with a slower beat: 40 ms after a mouse move, then 100 ms
      // between scroll steps.
      SetTimer(kAutoScrollTimer, 100, nullptr);
      return;
    }
    default:
      CWndEx::OnTimer(id);
  }
}

// ---- keys -----------------------------------------------------------------------------------------

BOOL CTreeCtrl_Plus::OnKeyDown(MSG* msg) {
  // FALSE lets the key continue; TRUE is returned for each key handled below, even when it changed
  // nothing.
  if (!msg || !HasKeyboardFocus()) return FALSE;
  CTreeItem* focus = m_pFocusItem;
  // Set when an item was opened or closed here. Moves of the selection need no layout at the end,
  // because SelectItem does its own.
  bool layout = false;
  switch (static_cast<int>(msg->wParam)) {
    case VK_SPACE:
      if (focus && focus->HasChildrenMark()) layout = m_model.Expand(focus, 3);
      break;
    case VK_PRIOR: {
      CTreeItem* first = GetFirstVisibleItem(nullptr);
      // The first press of Page Up goes to the top visible row. Only when the focus is already
      // there does the tree scroll a page, and the top row is then read again. Page Down mirrors
      // this at the bottom.
      if (first && first == focus) {
        SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
        first = GetFirstVisibleItem(nullptr);
      }
      if (first) SelectItem(first);
      break;
    }
    case VK_NEXT: {
      CTreeItem* last = GetLastVisibleItem(nullptr);
      if (last && last == focus) {
        SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
        last = GetLastVisibleItem(nullptr);
      }
      if (last) SelectItem(last);
      break;
    }
    case VK_END:
      // The last row of the model, which is the lowest row shown and not necessarily a direct
      // child of the root.
      if (!m_model.Rows().empty()) SelectItem(m_model.Rows().back());
      break;
    case VK_HOME:
      if (CTreeItem* first = GetRootItem()->m_pChild) SelectItem(first);
      break;
    case VK_LEFT:
    case VK_SUBTRACT:
      if (focus && focus->IsExpanded() && focus->HasChildrenMark()) layout = m_model.Expand(focus, 1);
      break;
    case VK_UP:
      if (CTreeItem* up = skin::KeyUpTarget(focus, GetFirstVisibleItem(nullptr))) SelectItem(up);
      break;
    case VK_RIGHT:
    case VK_ADD:
      if (focus && !focus->IsExpanded() && focus->HasChildrenMark()) layout = m_model.Expand(focus, 2);
      break;
    case VK_DOWN:
      if (CTreeItem* down = skin::KeyDownTarget(m_model, focus)) SelectItem(down);
      break;
    default:
      return FALSE;
  }
  if (layout && m_hWnd) {
    Relayout();
    if (IsWindowVisible()) {
      UpdateWindowRgn();
      Repaint();
    }
  }
  return TRUE;
}

// ---- dragging -------------------------------------------------------------------------------------

BOOL CTreeCtrl_Plus::BeginDragCheck(int x, int y) {
  // The extended style WS_EX_ACCEPTFILES on the tree is what switches dragging on.
  if (!(GetExStyle() & WS_EX_ACCEPTFILES)) return FALSE;
  CTreeItem* item = GetFirstSelectedItem();
  if (!item || !CanDragItem(item)) {
    m_bDragging = 0;
    return FALSE;
  }
  m_pDragItem = item;
  UpdateWindowRgn();
  Repaint();
  m_ptDragStart = CPoint(x, y);
  // The drag counts as running from the press on, but no popup appears until DragMove sees the
  // cursor leave the drag rectangle around m_ptDragStart.
  m_bDragging = 1;
  return TRUE;
}

void CTreeCtrl_Plus::DragMove(int x, int y) {
  POINT screen{x, y};
  ClientToScreen(&screen);
  if (!m_pDragWnd) {
    if (!skin::LeavesDragRect(m_ptDragStart, POINT{x, y}, GetSystemMetrics(SM_CXDRAG), GetSystemMetrics(SM_CYDRAG)))
      return;
    auto wnd = std::make_unique<CTransDragWnd>();
    if (!wnd->Create(this, screen.x, screen.y)) return;
    wnd->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_pDragWnd = std::move(wnd);
    // Calls itself once: the popup now exists, so the second pass skips this block and places it.
    // If creation failed, the return above leaves m_pDragWnd null and the next move tries again.
    DragMove(x, y);
    return;
  }
  CRect wr;
  m_pDragWnd->GetWindowRect(&wr);
  // The offset keeps the popup to the right of and below the cursor, so WindowFromPoint finds the
  // window underneath and not the popup.
  m_pDragWnd->MoveWindow(screen.x + 20, screen.y + 4, wr.Width(), wr.Height(), TRUE);
  HWND under = ::WindowFromPoint(screen);
  // Null for windows that are not trees of this kind, including handles without a window object.
  auto* target = dynamic_cast<CTreeCtrl_Plus*>(CWnd::FromHandlePermanent(under));
  if (target) {
    m_pDropTree = target;
    ::SetCursor(target->DragOverTarget(screen) ? m_hDropAllowed : m_hDropRefused);
  } else {
    m_pDropTree = nullptr;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  }
  if (m_hWnd) SetTimer(kAutoScrollTimer, 40, nullptr);
}

BOOL CTreeCtrl_Plus::DragOverTarget(POINT screen) {
  POINT p = screen;
  ScreenToClient(&p);
  CTreeItem* item = ItemFromPoint(nullptr, p.x, p.y);
  BOOL result = TRUE;
  // An item without the children mark refuses the drop. Empty space is accepted, and DropAt takes
  // it to mean the root.
  if (item && !item->HasChildrenMark()) {
    result = FALSE;
  } else if (item) {
    if (item != m_pDragItem && item != m_pHotItem) {
      // Entering a folder: it closes now and opens again after a second.
      m_model.InvalidateLayout();
      if (item->IsExpanded() && m_model.Expand(item, 1)) Changed();
      SetTimer(kAutoExpandTimer, 1000, nullptr);
      m_bAutoExpandArmed = 1;
    }
  }
  // A drag of this tree's own never lands on the dragged item or below it.
  if (item && m_bDragging && m_pDragItem && !skin::CanDropInto(m_pDragItem, item)) result = FALSE;
  if (m_pDragWnd && m_pDragWnd->GetSafeHwnd()) m_pDragWnd->UpdateWindow();
  return result;
}

void CTreeCtrl_Plus::DropDragged(int x, int y) {
  const auto life = Life();
  // The popup goes before the window under the cursor is looked up, so it cannot be found in place
  // of the target.
  DestroyDragWnd();
  POINT screen{x, y};
  ClientToScreen(&screen);
  HWND under = ::WindowFromPoint(screen);
  // The target may be another tree; its DropAt then only ends with EndDrag and moves nothing.
  if (auto* target = dynamic_cast<CTreeCtrl_Plus*>(CWnd::FromHandlePermanent(under))) target->DropAt(screen);
  if (life.expired()) return;
  m_bDragging = 0;
  if (m_hWnd) {
    KillTimer(kAutoScrollTimer);
    KillTimer(kAutoExpandTimer);
  }
}

void CTreeCtrl_Plus::DropAt(POINT screen) {
  // Only a drag that runs in this tree moves anything here: a tree that
  // is dropped on from another keeps its own (possibly stale) item still.
  if (m_bDragging && m_pDragItem && DragOverTarget(screen)) {
    POINT p = screen;
    ScreenToClient(&p);
    // Looked up again because DragOverTarget may have closed a folder.
    CTreeItem* target = ItemFromPoint(nullptr, p.x, p.y);
    if (!target) target = GetRootItem();
    // The test is repeated here because DragOverTarget checks only real items, while the target
    // may have become the root. CanDropOn adds the tree's own say.
    if (target != m_pDragItem && CanDropOn(target) && skin::CanDropInto(m_pDragItem, target)) {
      MoveItem(m_pDragItem, nullptr, target);
      UpdateWindowRgn();
      Repaint();
    }
  }
  EndDrag();
}

// Runs after a refused drop as well as after a successful one. It leaves m_bDragging alone;
// DropDragged clears that flag.
void CTreeCtrl_Plus::EndDrag() {
  m_pDragItem = nullptr;
  if (m_hWnd) {
    KillTimer(kAutoScrollTimer);
    KillTimer(kAutoExpandTimer);
  }
  UpdateWindowRgn();
  Repaint();
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

// ---- CTransDragWnd --------------------------------------------------------------------------------

CTransDragWnd::~CTransDragWnd() {
  if (m_hWnd) DestroyWindow();
  if (m_memDC.GetSafeHdc()) m_memDC.DeleteDC();
}

BOOL CTransDragWnd::Create(CTreeCtrl_Plus* tree, int x, int y) {
  if (!tree) return FALSE;
  m_pTree = tree;
  CTreeItem* item = tree->GetFocusItem();
  // The size is that of the focused item at its last paint, and at least one pixel. Without a
  // focused item the popup is one pixel in size.
  const int w = item ? std::max(1, static_cast<int>(item->m_rcItem.right - item->m_rcItem.left)) : 1;
  const int h = item ? std::max(1, item->m_nHeight) : 1;
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP | WS_DISABLED, x, y, w, h, nullptr, 0))
    return FALSE;
  MoveWindow(0, 0, w, h, TRUE);
  return TRUE;
}

void CTransDragWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  // The DC and bitmap are rebuilt at each paint to fit the current size; the DC goes first because
  // it may still refer to the bitmap.
  if (m_memDC.GetSafeHdc()) m_memDC.DeleteDC();
  m_memBitmap.DeleteObject();
  m_memDC.CreateCompatibleDC(&paint);
  m_memBitmap.CreateCompatibleBitmap(&paint, std::max(1, rc.Width()), std::max(1, rc.Height()));
  HGDIOBJ oldBitmap = m_memDC.SelectObject(m_memBitmap.m_hObject);
  m_memDC.FillSolidRect(&rc, kSkinKeyColor);
  // The tree's font, drawn without smoothing: smoothed edges would blend
  // with the key colour and stay in the shape as a purple fringe.
  HFONT font =
      m_pTree && m_pTree->GetSafeHwnd() ? reinterpret_cast<HFONT>(m_pTree->SendMessage(WM_GETFONT, 0, 0)) : nullptr;
  LOGFONTW lf{};
  // The copy is made only once; later paints reuse m_font.
  if (font && !m_font.GetSafeHandle() && ::GetObjectW(font, sizeof lf, &lf)) {
    lf.lfQuality = 3;  // NONANTIALIASED_QUALITY
    m_font.CreateFontIndirect(&lf);
  }
  HGDIOBJ oldFont = m_font.GetSafeHandle() ? m_memDC.SelectObject(m_font.m_hObject) : nullptr;
  m_memDC.SetBkMode(TRANSPARENT);
  m_nHeight = rc.Height();
  m_nWidth = rc.Width();
  CTreeItem* item = m_pTree ? m_pTree->GetFocusItem() : nullptr;
  if (item) {
    CTreeItem::ParentStatus status = m_pTree->MakeParentStatus();
    // The dragged name shows in its normal colour.
    COLORREF kept = 0;
    const bool named = item->m_vecInscape.size() > 1;
    if (named) {
      // The item belongs to the tree and is only borrowed for drawing, so its selection colour is
      // put back right after Draw. Entry 1 exists only if the list has more than one element.
      kept = item->m_vecInscape[1].m_crSelText;
      item->m_vecInscape[1].m_crSelText = item->m_vecInscape[1].m_crText;
    }
    item->Draw(&m_memDC, 0, 0, rc.Width(), rc.Height(), &status);
    if (named) item->m_vecInscape[1].m_crSelText = kept;
  }
  // The shape is read from the finished drawing, so this has to follow Draw. It is done once while
  // the flag is set, since it reads the pixels one by one.
  if (m_bRgnPending) {
    ApplyShape(&m_memDC, m_nWidth, m_nHeight);
    m_bRgnPending = 0;
  }
  paint.BitBlt(0, 0, rc.Width(), rc.Height(), &m_memDC, 0, 0, SRCCOPY);
  // Font and bitmap leave the DC here, so neither is still selected when it is deleted later.
  if (oldFont) m_memDC.SelectObject(oldFont);
  m_memDC.SelectObject(oldBitmap);
}

void CTransDragWnd::ApplyShape(CDC* drawn, int width, int height) {
  // The window keeps every pixel that is not magenta; runs of kept pixels
  // along each line make the region.
  CRgn shape;
  // Starts empty, so the region consists of nothing but the runs added below.
  shape.CreateRectRgn(0, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      while (x < width && drawn->GetPixel(x, y) == kSkinKeyColor) ++x;
      const int start = x;
      while (x < width && drawn->GetPixel(x, y) != kSkinKeyColor) ++x;
      // For a line of five pixels with only the pixels 2 and 3 drawn, start is 2 and x stops at 4,
      // which gives the run from 2 up to but not including 4. The next round ends with start and x
      // both at 5, and this test keeps out the empty run.
      if (x > start) {
        CRgn run;
        run.CreateRectRgn(start, y, x, y + 1);
        shape.CombineRgn(&shape, &run, RGN_OR);
      }
    }
  }
  ::SetWindowRgn(m_hWnd, static_cast<HRGN>(shape.Detach()), FALSE);
}
