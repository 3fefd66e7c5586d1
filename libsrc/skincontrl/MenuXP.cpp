/*
 * Shows menus drawn by the program itself, each in a popup window that runs a nested event loop
 * until something is chosen or the window is hidden. CMenuXP holds the entries and colours and
 * measures and draws the items; CMenuXPPopupWnd lives on the stack for one run, lays the entries
 * out and follows mouse and keys. A sub-menu runs inside its parent's loop, and a choice in it
 * ends the parents one after another. An id of 0 stands for no choice throughout. Items and
 * sub-menus added to a menu belong to it and are freed by DestroyItems.
 */
#include "MenuXP.h"

#include <algorithm>

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <platform/gdi.h>
#include <platform/ledger.h>
#include <platform/system.h>

// The item owns its icon, so a handle that something else also destroys must be copied before it
// is given to an item.
CMenuXPItem::~CMenuXPItem() {
  if (m_hIcon) ::DestroyIcon(m_hIcon);
}

// ---- the window of a running menu ----------------------------------------------------------------

class CMenuXPPopupWnd : public CWnd {
 public:
  explicit CMenuXPPopupWnd(CMenuXP* menu) : m_menu(menu) {}

  // Opens at (x, y); `flipEnd` is where it ends when it must open leftwards
  // or upwards instead (the point itself for a context menu, the parent
  // entry's left and bottom edges for a sub-menu).
  UINT Run(int x, int y, POINT flipEnd, CWnd* owner) {
    // The layout comes first because the placing needs m_size. A window that cannot be created
    // returns 0, the same as a menu closed without a choice.
    Layout();
    const CRect rc = CMenuXP::PlacePopup(CPoint(x, y), m_size, CMenuXP::AvailableAreaAt(x, y), flipEnd);
    if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, L"", WS_POPUP, rc, owner, 0)) return 0;
    QWidget* w = GetWidget();
    w->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Told to the window manager and to programs that read the screen as what
    // it is: a menu, not a plain window. The toolkit passes the kind on only
    // to a window that exists on the display already.
    w->winId();
    w->setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    w->setMouseTracking(true);
    // Qt hides a popup by itself, for instance at a click outside it. Without the watcher the loop
    // below would then never end; with it the run returns the 0 still in m_chosen.
    HideWatcher watcher(this);
    w->installEventFilter(&watcher);
    w->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
    w->show();
    // Opened by a key, the menu starts at its first entry.
    if (m_byKey) MoveHot(1);
    // Entries that cannot be chosen and those that open a sub-menu are left out. The rectangles
    // are in client coordinates, so the window's corner is added.
    for (int i = 0; i < static_cast<int>(m_rects.size()); ++i) {
      if (m_menu->m_entries[i].popup || !Selectable(i)) continue;
      const CRect& r = m_rects[i];
      platform::NoteShown("menu", m_menu->m_entries[i].id, rc.left + r.left, rc.top + r.top, r.Width(), r.Height());
    }
    m_loop = &watcher.loop;
    watcher.loop.exec();
    m_loop = nullptr;
    if (m_hWnd) DestroyWindow();
    return m_chosen;
  }

  // Stores the result and asks the loop to stop. The loop returns only after the calling handler
  // has finished, so the window is still there for the rest of that handler.
  void End(UINT chosen) {
    m_chosen = chosen;
    if (m_loop) m_loop->quit();
  }

  // The sub-menu arrow: 7 high, 4 wide, 10 from the entry's right edge.
  static constexpr int kArrowHeight = 7;
  static constexpr int kArrowMargin = 10;

  int HotIndex() const { return m_hot; }
  void OpenedByKey(bool byKey) { m_byKey = byKey; }
  CRect EntryRect(int pos) const { return pos >= 0 && pos < static_cast<int>(m_rects.size()) ? m_rects[pos] : CRect(); }

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, m_menu->m_clrBackGround);
    for (int i = 0; i < m_menu->GetMenuItemCount(); ++i) {
      const CMenuXP::Entry& e = m_menu->m_entries[i];
      // The same structure the system would hand to the owner of an owner-drawn menu, filled
      // afresh for each entry, so DrawItem needs nothing else from the window.
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_MENU;
      dis.itemID = e.id;
      dis.itemAction = ODA_DRAWENTIRE;
      if (i == m_hot) dis.itemState |= ODS_SELECTED;
      if (e.flags & (MF_GRAYED | MF_DISABLED)) dis.itemState |= ODS_GRAYED;
      if (e.flags & MF_CHECKED) dis.itemState |= ODS_CHECKED;
      if (e.flags & MF_DEFAULT) dis.itemState |= ODS_DEFAULT;
      dis.hDC = dc.GetSafeHdc();
      dis.rcItem = m_rects[i];
      dis.itemData = reinterpret_cast<ULONG_PTR>(e.item);
      dc.SaveDC();
      // Clipped to the entry's width but open over the whole height: DrawItem takes the side bar's
      // height from this clip box. RestoreDC lifts the clip again before the next entry.
      dc.IntersectClipRect(m_rects[i].left, 0, m_rects[i].right, client.bottom);
      m_menu->DrawItem(&dis);
      if (e.popup) DrawSubMenuArrow(&dc, m_rects[i], dis.itemState);
      dc.RestoreDC(-1);
    }
    // Drawn last, because the side bar paints over the frame's top and bottom rows.
    dc.Draw3dRect(&client, 0x999999, 0x999999);
  }

  // As the system does for an owner-drawn entry that opens a sub-menu: a
  // small solid arrow pointing right, in the entry's text colour, in the
  // margin the item leaves at its right end.
  void DrawSubMenuArrow(CDC* dc, const CRect& item, UINT state) {
    // Grey goes before selected, so a disabled entry never shows its arrow in the selection
    // colour.
    const bool grayed = (state & ODS_GRAYED) != 0;
    const COLORREF color = grayed                        ? m_menu->m_clrDisabledText
                           : (state & ODS_SELECTED) != 0 ? m_menu->m_clrSelectedText
                                                         : m_menu->m_clrText;
    const int x = item.right - kArrowMargin;
    const int y = item.top + (item.Height() - kArrowHeight) / 2;
    // Columns 7, 5, 3 and 1 pixels high, each starting one pixel lower than the last. In an entry
    // 24 high the arrow begins (24 - 7) / 2 = 8 below the top.
    for (int i = 0; i < (kArrowHeight + 1) / 2; ++i) dc->FillSolidRect(x + i, y + i, 1, kArrowHeight - 2 * i, color);
  }

  void OnMouseMove(UINT, CPoint point) override {
    const int hot = Hit(point);
    // Moving within one entry changes nothing, so it neither repaints nor restarts the 300 ms
    // wait.
    if (hot != m_hot) {
      m_hot = hot;
      Invalidate(FALSE);
      // Resting on an entry that opens a sub-menu opens it, as the system's
      // menus do.
      if (hot >= 0 && m_menu->m_entries[hot].popup)
        SetTimer(kHoverTimer, kHoverMs, nullptr);
      else
        KillTimer(kHoverTimer);
    }
  }

  void OnTimer(UINT_PTR id) override {
    if (id != kHoverTimer) return CWnd::OnTimer(id);
    // The timer would repeat, so it is stopped at its first tick. The hot entry is tested again,
    // as the arrow keys may have moved it since the timer was set.
    KillTimer(kHoverTimer);
    if (m_hot >= 0 && m_menu->m_entries[m_hot].popup) OpenSubMenu(m_hot, false);
  }

  void OnLButtonUp(UINT, CPoint point) override {
    const int pos = Hit(point);
    // A release on a separator, a disabled entry or the frame leaves the menu open.
    if (pos < 0) return;
    const CMenuXP::Entry& e = m_menu->m_entries[pos];
    if (e.popup) {
      OpenSubMenu(pos, false);
      return;
    }
    End(e.id);
  }

  // Escape closes this level only: End(0) gives the parent a 0, which OpenSubMenu does not pass
  // on. The left arrow does nothing in the outermost menu.
  void OnKeyDown(UINT key, UINT, UINT) override {
    switch (static_cast<int>(key)) {
      case VK_ESCAPE:
        End(0);
        break;
      case VK_UP:
        MoveHot(-1);
        break;
      case VK_DOWN:
        MoveHot(1);
        break;
      case VK_LEFT:
        // A sub-menu closes back to the entry that opened it.
        if (m_sub) End(0);
        break;
      case VK_RIGHT:
        if (m_hot >= 0 && m_menu->m_entries[m_hot].popup) OpenSubMenu(m_hot, true);
        break;
      case VK_RETURN:
        if (m_hot < 0) break;
        if (m_menu->m_entries[m_hot].popup)
          OpenSubMenu(m_hot, true);
        else
          End(m_menu->m_entries[m_hot].id);
        break;
      default:
        break;
    }
  }

 private:
  class HideWatcher : public QObject {
   public:
    explicit HideWatcher(CMenuXPPopupWnd* wnd) : m_wnd(wnd) {}
    // The event is watched, not swallowed: the base's answer lets it go on to the widget.
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Hide) loop.quit();
      return QObject::eventFilter(o, e);
    }
    QEventLoop loop;

   private:
    CMenuXPPopupWnd* m_wnd;
  };

  static constexpr UINT_PTR kHoverTimer = 1;
  static constexpr UINT kHoverMs = 300;

  // The entry's sub-menu, beside it; what is chosen there ends this menu.
  void OpenSubMenu(int pos, bool byKey) {
    // A click or key can open the sub-menu before the wait is over; a timer left running would
    // then open it a second time from inside the nested loop.
    KillTimer(kHoverTimer);
    // The sub-menu starts at the entry's upper right corner. Where there is no room, it ends at
    // the entry's left edge, or at its bottom edge, instead. Run expects screen coordinates, hence
    // the conversion.
    CPoint at(m_rects[pos].right, m_rects[pos].top);
    CPoint flipEnd(m_rects[pos].left, m_rects[pos].bottom);
    ClientToScreen(&at);
    ClientToScreen(&flipEnd);
    CMenuXP* child = m_menu->m_entries[pos].popup;
    CMenuXPPopupWnd sub(child);
    sub.m_sub = true;
    sub.m_byKey = byKey;
    // Points to a local, so it is valid only during the run and has to be cleared straight after
    // it.
    child->m_pPopup = &sub;
    const UINT chosen = sub.Run(at.x, at.y, flipEnd, this);
    child->m_pPopup = nullptr;
    if (chosen) End(chosen);
  }

  // Separators may be known by their flag or by their item. A side bar gets no flag of its own
  // when it is appended, so the item has to be asked too.
  bool Selectable(int i) const {
    const CMenuXP::Entry& e = m_menu->m_entries[i];
    return !(e.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) &&
           !(e.item && (e.item->m_bSeparator || e.item->m_bSideBar));
  }

  void MoveHot(int step) {
    const int n = m_menu->GetMenuItemCount();
    if (n == 0) return;
    int i = m_hot;
    for (int tries = 0; tries < n; ++tries) {
      // Wraps at both ends: of 5 entries, 4 going down gives (4 + 1 + 5) % 5 = 0, and 0 going up
      // gives 4. With nothing hot it starts at the first or the last. The n tries end the search
      // when no entry can be chosen.
      i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
      if (Selectable(i)) {
        m_hot = i;
        Invalidate(FALSE);
        return;
      }
    }
  }

  int Hit(POINT pt) const {
    for (int i = 0; i < static_cast<int>(m_rects.size()); ++i) {
      if (!m_rects[i].PtInRect(pt)) continue;
      // The entries do not overlap, so the first rectangle hit settles it.
      return Selectable(i) ? i : -1;
    }
    return -1;
  }

  // Columns of entries; MF_MENUBREAK / MF_MENUBARBREAK start a new one.
  void Layout() {
    const int n = m_menu->GetMenuItemCount();
    std::vector<CSize> sizes(n);
    for (int i = 0; i < n; ++i) {
      MEASUREITEMSTRUCT mis{};
      mis.CtlType = ODT_MENU;
      mis.itemID = m_menu->m_entries[i].id;
      mis.itemData = reinterpret_cast<ULONG_PTR>(m_menu->m_entries[i].item);
      m_menu->MeasureItem(&mis);
      // The system gives owner-drawn entries the check-mark width back.
      sizes[i] = CSize(static_cast<int>(mis.itemWidth) + CMenuXP::kMenuCheck - 1, static_cast<int>(mis.itemHeight));
    }
    const int border = 1;
    m_rects.assign(n, CRect());
    // Entries 100 and 130 wide and 20 high, then a break and one 90 wide: the first column spans 1
    // to 131, the second 131 to 221. The lowest bottom edge is 41, and the window becomes 222 x
    // 42.
    int x = border, y = border, columnStart = 0, columnWidth = 0, height = 0, sideBar = 0;
    // A column is as wide as its widest entry, known only once it is complete, so the right edges
    // are filled in here.
    auto closeColumn = [&](int end) {
      for (int j = columnStart; j < end; ++j) m_rects[j].right = m_rects[j].left + columnWidth;
      x += columnWidth;
    };
    for (int i = 0; i < n; ++i) {
      const CMenuXP::Entry& e = m_menu->m_entries[i];
      if (e.item && e.item->m_bSideBar) {
        // The side bar runs down the menu's left edge.
        m_rects[i] = CRect(x, border, x + sizes[i].cx, border);
        // Kept as the index plus one so that 0 can mean no side bar. Its bottom is set after the
        // loop, when the tallest column is known.
        sideBar = i + 1;
        x += sizes[i].cx;
        columnStart = i + 1;
        continue;
      }
      // A break on the first entry of a column is ignored, so no empty column arises.
      if ((e.flags & (MF_MENUBREAK | MF_MENUBARBREAK)) && i > columnStart) {
        closeColumn(i);
        columnStart = i;
        columnWidth = 0;
        y = border;
      }
      m_rects[i] = CRect(x, y, x, y + sizes[i].cy);
      columnWidth = std::max<int>(columnWidth, sizes[i].cx);
      y += sizes[i].cy;
      height = std::max(height, y);
    }
    closeColumn(n);
    if (sideBar) m_rects[sideBar - 1].bottom = height;
    // The maximum keeps the window from being empty: a menu without entries gets 2 x 3 pixels.
    m_size = CSize(x + border, std::max(height, 2 * border) + border);
  }

  CMenuXP* m_menu;
  // One rectangle for each entry, in client coordinates and with the same index as
  // m_menu->m_entries. Computed once per run, so entries must not be added or removed while the
  // menu is open.
  std::vector<CRect> m_rects;
  CSize m_size;
  // The entry under the pointer or reached by key; -1 for none.
  int m_hot = -1;
  UINT m_chosen = 0;
  QEventLoop* m_loop = nullptr;
  // Set when another popup opened this one; only then does the left arrow close it.
  bool m_sub = false;
  bool m_byKey = false;
};

// ---- building ------------------------------------------------------------------------------------

CMenuXP::CMenuXP()
    : m_clrText(::GetSysColor(COLOR_MENUTEXT)),
      m_clrSelectedText(::GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrDisabledText(::GetSysColor(COLOR_GRAYTEXT)) {
  LOGFONTW lf{};
  // Negative: the height of the characters themselves, without the internal leading that a
  // positive value would include.
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const wchar_t face[] = L"微软雅黑";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  m_fontMenu.CreateFontIndirect(&lf);
}

CMenuXP::~CMenuXP() {
  m_fontMenu.DeleteObject();
  DestroyItems();
  m_memDC.DeleteDC();
}

// A break asked for applies to one entry: the flags are cleared as they are read.
UINT CMenuXP::PendingBreaks() {
  UINT flags = 0;
  if (m_bBreak) flags |= MF_MENUBREAK;
  if (m_bBreakBar) flags |= MF_MENUBARBREAK;
  m_bBreak = m_bBreakBar = FALSE;
  return flags;
}

// A negative position, or one past the last entry, appends. From here on item and popup belong to
// this menu.
BOOL CMenuXP::AddEntry(int position, UINT flags, UINT id, CMenuXPItem* item, CMenuXP* popup) {
  if (!(flags & MF_SEPARATOR) && !popup) platform::NoteBuilt("menu", id, item ? item->m_strText.GetString() : nullptr);
  Entry e;
  e.flags = flags;
  e.id = id;
  e.item = item;
  e.popup = popup;
  if (position < 0 || position >= static_cast<int>(m_entries.size()))
    m_entries.push_back(e);
  else
    m_entries.insert(m_entries.begin() + position, e);
  return TRUE;
}

BOOL CMenuXP::AppendItem(CMenuXPItem* item) {
  // Returns before PendingBreaks, so a break asked for stays in force for the next real entry.
  if (!item) return FALSE;
  return AddEntry(-1, MF_OWNERDRAW | PendingBreaks(), item->m_dwID, item, nullptr);
}

BOOL CMenuXP::AppendText(UINT id, LPCWSTR text) { return AppendItem(new CMenuXPText(id, text)); }

void CMenuXP::AppendSeparator() {
  // A separator never starts a column; a pending break is dropped, not kept for the entry after
  // it.
  m_bBreak = m_bBreakBar = FALSE;
  AddEntry(-1, MF_OWNERDRAW | MF_SEPARATOR, 0, new CMenuXPSeparator(), nullptr);
}

BOOL CMenuXP::AppendPopup(CMenuXP* popup, CMenuXPItem* item) {
  if (!popup) return FALSE;
  return AddEntry(-1, MF_OWNERDRAW | MF_POPUP | PendingBreaks(), item ? item->m_dwID : 0, item, popup);
}

BOOL CMenuXP::InsertPopup(CMenuXP* popup, CMenuXPItem* item) {
  if (!popup || !item) return FALSE;
  // Goes in at index 5, or at the end of a menu with five entries or fewer.
  return AddEntry(5, MF_OWNERDRAW | MF_POPUP | PendingBreaks(), item->m_dwID, item, popup);
}

// Looks in this menu only; entries of a sub-menu have to be changed through the sub-menu. With a
// repeated id the first entry is taken.
CMenuXP::Entry* CMenuXP::FindById(UINT id) {
  for (Entry& e : m_entries)
    if (!e.popup && e.id == id && !(e.flags & MF_SEPARATOR)) return &e;
  return nullptr;
}

BOOL CMenuXP::SetItemText(UINT id, LPCWSTR text) {
  Entry* e = FindById(id);
  if (!e || !e->item) return FALSE;
  e->item->m_strText = text ? text : L"";
  return TRUE;
}

BOOL CMenuXP::EnableMenuItem(UINT id, UINT flags) {
  Entry* e = FindById(id);
  if (!e) return FALSE;
  // Both bits are replaced together and the other flags kept, so MF_ENABLED, which is 0, clears
  // the two.
  e->flags = (e->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return TRUE;
}

BOOL CMenuXP::CheckMenuItem(UINT id, UINT flags) {
  Entry* e = FindById(id);
  if (!e) return FALSE;
  e->flags = (e->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return TRUE;
}

void CMenuXP::DestroyItems() {
  if (m_hBitmap) {
    ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
  }
  for (Entry& e : m_entries) {
    // The tag guards the delete: an item whose mark differs is left alone. Deleting a sub-menu
    // runs its destructor, which frees its own items the same way, so pointers from GetItem and
    // GetSubMenu are dead afterwards.
    if ((e.flags & MF_OWNERDRAW) && e.item && e.item->m_dwMagicNum == CMenuXPItem::kTag) delete e.item;
    delete e.popup;
  }
  m_entries.clear();
}

UINT CMenuXP::GetMenuItemID(int pos) const {
  if (pos < 0 || pos >= GetMenuItemCount()) return 0;
  // As in the system's call, an entry that opens a sub-menu answers -1; separators and positions
  // out of range give 0.
  return m_entries[pos].popup ? static_cast<UINT>(-1) : m_entries[pos].id;
}
CMenuXPItem* CMenuXP::GetItem(int pos) const {
  return pos >= 0 && pos < GetMenuItemCount() ? m_entries[pos].item : nullptr;
}
UINT CMenuXP::GetMenuState(int pos) const { return pos >= 0 && pos < GetMenuItemCount() ? m_entries[pos].flags : 0; }
CMenuXP* CMenuXP::GetSubMenu(int pos) const {
  return pos >= 0 && pos < GetMenuItemCount() ? m_entries[pos].popup : nullptr;
}

namespace {
// A menu asked for at the pointer while a button of the owner's window has
// the keyboard and the pointer is elsewhere came from the keyboard (Space
// or Enter on the button): it opens at the button's lower left corner, as
// it would under the pointer clicking the button.
POINT PlaceOfMenuFromKeys(POINT at, CWnd* owner) {
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const HWND focus = ::GetFocus();
  if (at.x != cursor.x || at.y != cursor.y || !focus || !owner || !owner->GetSafeHwnd()) return at;
  // A focus window that has no permanent CWnd gives null here, and the menu stays where it was
  // asked for.
  if (!dynamic_cast<CButton*>(CWnd::FromHandlePermanent(focus))) return at;
  if (::GetAncestorTopLevel(focus) != ::GetAncestorTopLevel(owner->GetSafeHwnd())) return at;
  CRect button;
  ::GetWindowRect(focus, &button);
  if (button.PtInRect(cursor)) return at;
  return POINT{button.left, button.bottom};
}
}  // namespace

UINT CMenuXP::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) {
  const POINT place = PlaceOfMenuFromKeys(POINT{x, y}, owner);
  // A moved place is the sign that a key opened the menu; the popup then starts with its first
  // selectable entry hot.
  const bool byKey = place.x != x || place.y != y;
  x = place.x;
  y = place.y;
  CMenuXPPopupWnd popup(this);
  popup.OpenedByKey(byKey);
  m_pPopup = &popup;
  const UINT chosen = popup.Run(x, y, POINT{x, y}, owner);
  m_pPopup = nullptr;
  // With this flag the id itself is returned and nothing is posted. Without it the owner learns
  // the id from WM_COMMAND, handled after this call has returned; MAKEWPARAM keeps only 16 bits of
  // it, so larger ids need the flag.
  if (flags & TPM_RETURNCMD) return chosen;
  if (chosen && owner && owner->GetSafeHwnd() && !(flags & TPM_NONOTIFY))
    owner->PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen ? TRUE : FALSE;
}

CWnd* CMenuXP::GetPopupWindow() const { return m_pPopup; }

CRect CMenuXP::PlacePopup(CPoint at, CSize size, const CRect& area, POINT flipEnd) {
  // In an area 0 to 1000 wide, a menu 200 wide at 900 flips to 900 - 200 = 700. With a flip end of
  // 150 that would be -50, so it is pushed back to 1000 - 200 = 800.
  int x = at.x, y = at.y;
  // Past the right or bottom edge: opened the other way when that fits,
  // else pushed back against the edge, so that every entry can be reached.
  if (x + size.cx > area.right) x = flipEnd.x - size.cx >= area.left ? flipEnd.x - size.cx : area.right - size.cx;
  if (y + size.cy > area.bottom) y = flipEnd.y - size.cy >= area.top ? flipEnd.y - size.cy : area.bottom - size.cy;
  // A menu bigger than the area keeps its top left corner on it.
  x = std::max<int>(x, area.left);
  y = std::max<int>(y, area.top);
  return CRect(x, y, x + size.cx, y + size.cy);
}

CRect CMenuXP::AvailableAreaAt(int x, int y) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const QRect r = screen->availableGeometry();
  // Built from the width and height because QRect::right() is the last pixel inside, while a
  // CRect's right edge lies one past it.
  return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// ---- measuring and drawing ---------------------------------------------------------------------

void CMenuXP::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  auto* item = reinterpret_cast<CMenuXPItem*>(mis->itemData);
  // An entry without an item, which AppendPopup accepts, leaves here with the zero height Layout
  // gave it.
  if (!item || item->m_dwMagicNum != CMenuXPItem::kTag) return;
  if (item->m_bSideBar) {
    mis->itemWidth = static_cast<UINT>(item->m_nSize);
    mis->itemHeight = 0;
  } else if (item->m_bSeparator) {
    mis->itemHeight = kMenuCheck / 2;
    mis->itemWidth = 0;
  } else {
    // Measured in bold for every entry, so one drawn as the default entry also fits.
    LOGFONTW lf{};
    m_fontMenu.GetLogFont(&lf);
    lf.lfWeight = FW_BOLD;
    CFont bold;
    bold.CreateFontIndirect(&lf);
    HDC screen = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, bold.GetSafeHandle());
    CRect r;
    ::DrawTextW(screen, item->m_strText.GetString(), item->m_strText.GetLength(), &r,
                DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
    // The icon column sets the least height. With m_nSize 0, a text 60 wide gives 60 + 48 = 108,
    // raised to 130, and one 100 wide gives 148.
    const int height = std::max<int>(m_nIconColumn, r.Height());
    mis->itemHeight = static_cast<UINT>(height);
    mis->itemWidth =
        static_cast<UINT>(item->m_bButtonOnly ? height : std::max(130, 2 * item->m_nSize + r.Width() + 48));
  }
  // Layout adds this amount back. For a separator the unsigned subtraction from 0 can wrap round;
  // the conversion to int there brings the sum back to 0.
  mis->itemWidth -= static_cast<UINT>(kMenuCheck - 1);
}

void CMenuXP::DrawItem(LPDRAWITEMSTRUCT dis) {
  auto* item = reinterpret_cast<CMenuXPItem*>(dis->itemData);
  if (!item) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect rc(dis->rcItem);
  if (item->m_bSideBar) {
    CRect clip;
    dc->GetClipBox(&clip);
    DrawSideBar(dc, CRect(rc.left, clip.top, rc.right, clip.bottom), item->m_hIcon, item->m_strText);
    return;
  }
  if (item->m_bSeparator) {
    DrawBackground(dc, rc, FALSE, FALSE);
    // Only the top edge of this rectangle is drawn, which puts the line at half the entry's
    // height. For type 2 the icon column is then painted over its left end.
    CRect line(rc.left, rc.top + rc.Height() / 2, rc.right, rc.bottom);
    dc->DrawEdge(&line, EDGE_ETCHED, BF_TOP);
    if (m_nType == 2)
      DrawIconColumn(dc, CRect(rc.left, rc.top, rc.left + m_nIconColumn, rc.bottom), FALSE, FALSE, FALSE);
    return;
  }
  const BOOL selected = (dis->itemState & ODS_SELECTED) != 0;
  const BOOL grayed = (dis->itemState & ODS_GRAYED) != 0;
  const BOOL checked = (dis->itemState & ODS_CHECKED) != 0;
  DrawBackground(dc, rc, selected, grayed);
  CRect iconBox(rc.left, rc.top, rc.left + m_nIconColumn, rc.bottom);
  if (m_nType == 2) DrawIconColumn(dc, iconBox, selected, grayed, checked);
  if (item->m_bButtonOnly) iconBox = rc;
  // With an icon and a check together the icon is drawn and the check mark is not; the button
  // frame, drawn for type 0 only, shows the checked state.
  if (item->m_hIcon || checked) DrawButton(dc, iconBox, selected, grayed, checked);
  if (item->m_hIcon) {
    CRect r(iconBox);
    r.DeflateRect(5, 5);
    DrawIcon(dc, r, item->m_hIcon, selected, grayed, checked);
  } else if (checked) {
    CRect r(iconBox);
    r.DeflateRect(2, 2);
    DrawCheckMark(dc, r, selected);
  }
  if (!item->m_bButtonOnly)
    DrawText(dc, CRect(iconBox.right + 16, rc.top, rc.right - item->m_nSize, rc.bottom), item->m_strText, selected,
             grayed, (dis->itemState & ODS_DEFAULT) != 0);
}

void CMenuXP::DrawBackground(CDC* dc, CRect rect, BOOL selected, BOOL grayed) {
  // A selected entry gets the bar. One that is also greyed goes without it when there is a
  // background picture or the type is 2.
  if (!m_hBitmap || (selected && !grayed)) {
    const bool bar = selected && !(grayed && m_nType == 2);
    dc->FillSolidRect(&rect, bar ? m_clrSelectedBar : m_clrBackGround);
  } else {
    // The source row is the entry's own top, so neighbouring entries join into one picture; every
    // column starts at the picture's left edge.
    dc->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &m_memDC, 0, rect.top, SRCCOPY);
  }
}

void CMenuXP::DrawButton(CDC* dc, CRect rect, BOOL selected, BOOL grayed, BOOL checked) {
  if (m_nType != 0) return;
  // Filling first wipes the selection bar from behind the icon, so the raised or sunken edge
  // stands on a plain ground.
  dc->FillSolidRect(&rect, checked && !selected ? ::GetSysColor(COLOR_3DHILIGHT) : m_clrBackGround);
  if (!grayed && (selected || checked)) dc->DrawEdge(&rect, checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
}

void CMenuXP::DrawIcon(CDC* dc, CRect rect, HICON icon, BOOL, BOOL grayed, BOOL) {
  if (!grayed) {
    ::DrawIconEx(dc->GetSafeHdc(), rect.left, rect.top, icon, rect.Width(), rect.Height(), 0, nullptr, DI_NORMAL);
    return;
  }
  // Embossed: the icon's mask put down twice, in highlight one pixel down
  // and right, then in shadow.
  const int w = rect.Width(), h = rect.Height();
  CDC mono;
  mono.CreateCompatibleDC(dc);
  CBitmap mask;
  mask.CreateBitmap(w, h, 1, 1, nullptr);
  CBitmap* oldMask = mono.SelectObject(&mask);
  mono.PatBlt(0, 0, w, h, WHITENESS);
  ::DrawIconEx(mono.GetSafeHdc(), 0, 0, icon, w, h, 0, nullptr, DI_MASK);
  // When a monochrome bitmap is copied to a colour DC, GDI gives its white bits the target's
  // background colour. That colour has to be white for both copies and is restored after them.
  const COLORREF oldBk = dc->SetBkColor(RGB(255, 255, 255));
  CBrush light(::GetSysColor(COLOR_3DHILIGHT));
  CBrush shadow(::GetSysColor(COLOR_3DSHADOW));
  CBrush* oldBrush = dc->SelectObject(&light);
  dc->BitBlt(rect.left + 1, rect.top + 1, w, h, &mono, 0, 0, 0xB8074A);
  dc->SelectObject(&shadow);
  dc->BitBlt(rect.left, rect.top, w, h, &mono, 0, 0, 0xB8074A);
  dc->SelectObject(oldBrush);
  dc->SetBkColor(oldBk);
  // The mask is destroyed before its DC, and GDI does not delete a bitmap that is still selected,
  // so the old one goes back first.
  mono.SelectObject(oldMask);
}

void CMenuXP::DrawSideBar(CDC* dc, CRect rect, HICON, const CString& text) {
  rect.right += 3;
  const int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  COLORREF table[256];
  for (int i = 0; i < 256; ++i) {
    // Entry 0 is the start colour and entry 255 exactly the end colour; a channel going from 0 to
    // 100 has 100 * 51 / 255 = 20 at entry 51.
    auto mix = [i](int a, int b) { return a + (b - a) * i / 255; };
    table[i] = RGB(mix(GetRValue(m_clrSideBarStart), GetRValue(m_clrSideBarEnd)),
                   mix(GetGValue(m_clrSideBarStart), GetGValue(m_clrSideBarEnd)),
                   mix(GetBValue(m_clrSideBarStart), GetBValue(m_clrSideBarEnd)));
  }
  for (int r = 0; r < h; ++r) {
    // Row r counted from the bottom edge.
    const COLORREF c = table[std::min(255, 256 * r / h)];
    dc->FillSolidRect(rect.left, rect.bottom - 1 - r, w, 1, c);
  }
  CFont font;
  // The angles are in tenths of a degree: 900 turns the text upright, so it climbs from the point
  // near the bottom given to TextOut.
  font.CreateFont(16, 0, 900, 900, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  CFont* oldFont = dc->SelectObject(&font);
  const COLORREF oldColor = dc->SetTextColor(RGB(255, 255, 255));
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  dc->TextOut(rect.left + 2, rect.bottom - 4, text);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldColor);
  dc->SelectObject(oldFont);
}

void CMenuXP::DrawText(CDC* dc, CRect rect, const CString& text, BOOL selected, BOOL grayed, BOOL isDefault) {
  CFont bold;
  CFont* font = &m_fontMenu;
  if (isDefault) {
    LOGFONTW lf{};
    m_fontMenu.GetLogFont(&lf);
    lf.lfWeight = FW_BOLD;
    bold.CreateFontIndirect(&lf);
    font = &bold;
  }
  CFont* oldFont = dc->SelectObject(font);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  if (!grayed) {
    DrawMenuText(dc, rect, text, selected ? m_clrSelectedText : m_clrText);
  } else {
    // The offset copy goes down first so that the grey text lies over it and looks engraved. It is
    // left out on a selected entry unless the type is 2.
    if (!(selected && m_nType != 2)) {
      CRect shifted(rect);
      shifted.OffsetRect(1, 1);
      DrawMenuText(dc, shifted, text, m_clrSelectedText);
    }
    DrawMenuText(dc, rect, text, m_clrDisabledText);
  }
  dc->SetBkMode(oldMode);
  dc->SelectObject(oldFont);
}

void CMenuXP::DrawCheckMark(CDC* dc, CRect rect, BOOL) {
  CPen pen(PS_SOLID, 1, 0x85796C);
  CPen* old = dc->SelectObject(&pen);
  const int x = rect.left + (rect.Width() - 8) / 2;
  const int y = rect.top + (rect.Height() - 8) / 2;
  // Three strokes, each a pixel lower than the one before, thicken the tick. In a box 20 wide it
  // starts (20 - 8) / 2 = 6 from the left.
  for (int k = 0; k < 3; ++k) {
    dc->MoveTo(x, y + 3 + k);
    dc->LineTo(x + 2, y + 5 + k);
    dc->LineTo(x + 7, y + k);
  }
  dc->SelectObject(old);
}

void CMenuXP::DrawMenuText(CDC* dc, CRect rect, const CString& text, COLORREF color) {
  // A text such as "Open", a tab and "Ctrl+O" is split at the first tab: the label stands at the
  // left and the rest at the right of the same rectangle.
  const int tab = text.Find(L'\t');
  const CString label = tab >= 0 ? text.Left(tab) : text;
  dc->SetTextColor(color);
  dc->DrawText(label, &rect, DT_SINGLELINE | DT_VCENTER);
  if (tab > 0) {
    const CString accel = text.Mid(tab + 1);
    dc->DrawText(accel, &rect, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  }
}

void CMenuXP::DrawIconColumn(CDC* dc, CRect rect, BOOL selected, BOOL grayed, BOOL) {
  // A selected entry that is not greyed keeps its bar unbroken across the column, as
  // DrawBackground has just filled it.
  if (m_nType != 2 || (selected && !grayed)) return;
  dc->FillSolidRect(&rect, m_clrIconArea);
}
