// The drawn tree window: CTreeItem nodes under a hidden root, shown as
// rows of their own heights indented per level, scrolled with the drawn
// scroll bar, with a hot item under the mouse and one selected item,
// branches toggled by click, keys and double click, children kept sorted
// on request, the parent told through WM_NOTIFY (TreePlusNotify), and items
// dragged onto other items (enabled by WS_EX_ACCEPTFILES).
//
// The node store, counts, row geometry and the decisions of clicks, keys
// and drags live in skin::TreeModel (TreeModel.h); this window draws and
// forwards input. A tree may be destroyed, or deleted, by its parent while
// the parent handles one of its notifications: the tree then stops at once.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "AvailableFont.h"
#include "BitmapEx.h"
#include "ScrollBar_Bmp.h"
#include "TreeModel.h"

// Notification codes (TreePlusNotify::code).
constexpr UINT TPN_SELCHANGED = 1485;
constexpr UINT TPN_MOUSEACTION = 4369;
// Event bits of TPN_MOUSEACTION, ORed into the flags.
constexpr UINT TPE_CLICK = 0x1000000;
constexpr UINT TPE_DBLCLK = 0x2000000;
constexpr UINT TPE_LONGCLICK = 0x4000000;  // released 501 ms or more after the press
constexpr UINT TPE_RBUTTONUP = 0x8000000;
constexpr UINT TPE_MOUSEMOVE = 0x10000000;
// The flags when there is no item.
constexpr UINT kTreeNoItem = 0x20000;

// Sent with WM_NOTIFY (wParam = the tree's control id, lParam = this).
struct TreePlusNotify : NMHDR {
  UINT flags = 0;  // the event bit | the item's hit test, or kTreeNoItem
  CTreeItem* item = nullptr;
};

// A buffer for redrawing one row: a memory DC with a bitmap of the
// rectangle's size, filled with COLOR_BTNFACE. Owners copy it themselves.
class CMemoryDC2 : public CDC {
 public:
  CMemoryDC2(CDC* target, const RECT* rect);
  ~CMemoryDC2() override;
  CMemoryDC2(const CMemoryDC2&) = delete;
  CMemoryDC2& operator=(const CMemoryDC2&) = delete;

  CBitmap m_bitmap;
  HGDIOBJ m_oldBitmap = nullptr;
  CDC* m_pTarget = nullptr;
  int m_bCopy = 1;
  CRect m_rect;
};

class CTreeCtrl_Plus;

// The shaped window that shows the dragged item under the cursor: the
// item's drawing, with every magenta pixel cut out of the window.
class CTransDragWnd : public CWnd {
 public:
  static constexpr const wchar_t* kClassName = L"TreeItemDragWnd";
  CTransDragWnd() = default;
  ~CTransDragWnd() override;

  // At (x, y) on the screen, as large as the tree's focus item's row;
  // then parked at (0, 0) until the next drag move places it.
  BOOL Create(CTreeCtrl_Plus* tree, int x, int y);
  BOOL HasShape() const { return !m_bRgnPending; }

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  void ApplyShape(CDC* drawn, int width, int height);

  CTreeCtrl_Plus* m_pTree = nullptr;
  int m_nHeight = 0;
  int m_nWidth = 0;
  CDC m_memDC;
  CBitmap m_memBitmap;
  CFont m_font;
  int m_bRgnPending = 1;
};

class CTreeCtrl_Plus : public CWndEx {
 public:
  static constexpr UINT_PTR kAutoExpandTimer = 633;  // 1000 ms over a folder while dragging
  static constexpr UINT_PTR kAutoScrollTimer = 634;  // 40 ms, then 100 ms while it scrolls
  static constexpr UINT_PTR kClickTimer = 635;       // 100 ms after a short release
  static constexpr int kBarWidth = 10;

  CTreeCtrl_Plus();
  ~CTreeCtrl_Plus() override;

  // The window (a child of the parent) with the vertical bar of the skin.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD exStyle = 0);
  void CreateScrollBar(int, LPCWSTR imagePath, int = 0, int = 0);

  // ---- structure ----
  CTreeItem* InsertItem(CTreeItem* item, CTreeItem* parent = TPI_ROOT, CTreeItem* position = TPI_LAST);
  BOOL DeleteItem(CTreeItem* item);
  virtual BOOL DeleteAllItems();
  void MoveItem(CTreeItem* item, CTreeItem* ignored, CTreeItem* newParent);
  virtual BOOL SortChildren(CTreeItem* item, CTreeItem* child = nullptr);
  // 1 collapse, 2 expand, 0x8000 collapse and delete the children.
  BOOL Expand(CTreeItem* item, UINT code);

  CTreeItem* GetRootItem() const { return m_model.Root(); }
  CTreeItem* GetChildItem(CTreeItem* item) const;
  CTreeItem* GetLastChildItem(CTreeItem* item) const;
  CTreeItem* GetNextVisibleItem(CTreeItem* item) const { return skin::TreeModel::NextVisible(item); }
  CTreeItem* GetLastVisibleDescendant(CTreeItem* item) const { return skin::TreeModel::LastVisibleDescendant(item); }
  CTreeItem* GetNextSelectedItem(CTreeItem* item) const;
  CTreeItem* GetFirstSelectedItem() const { return m_vecSelected.empty() ? nullptr : m_vecSelected.front(); }
  CTreeItem* GetFocusItem() const { return m_pFocusItem; }
  CTreeItem* GetHotItem() const { return m_pHotItem; }
  CTreeItem* GetDraggedItem() const { return m_pDragItem; }

  // ---- geometry ----
  CTreeItem* ItemFromPoint(RECT* outRow, int x, int y);
  int GetItemOffset(CTreeItem* item) { return m_model.Offset(item); }
  CTreeItem* GetItemAtOffset(int y) { return m_model.ItemAtOffset(y); }
  CTreeItem* GetFirstVisibleItem(int* index);
  CTreeItem* GetLastVisibleItem(int* index);
  int GetTotalHeight() { return m_model.TotalHeight(); }
  int GetContentWidth() { return m_model.ContentWidth(m_rcClient.left, m_nIndent); }
  // The visible rows in display order.
  const std::vector<CTreeItem*>& GetVisibleRows() { return m_model.Rows(); }

  // ---- selection and view ----
  void SelectItem(CTreeItem* item);
  BOOL EnsureVisible(CTreeItem* item);
  void RedrawItem(CTreeItem* item);

  // ---- window ----
  void MoveTree(int, int top, int width, int height, int);
  BOOL ShowTree(int cmdShow);
  void SetTreeFont(CFont* font);
  CFont* GetTreeFont() { return &m_font; }
  // While suspended, structural changes neither lay out nor repaint; the
  // end of a suspension lays out once.
  void SetLayoutSuspended(BOOL suspended);
  void Relayout();
  void UpdateScrollBars();
  void UpdateWindowRgn();
  CScrollBar_Bmp& VerticalBar() { return m_wndVScroll; }
  CScrollBar_Bmp& HorizontalBar() { return m_wndHScroll; }

  // ---- dragging ----
  BOOL BeginDragCheck(int x, int y);
  void DragMove(int x, int y);
  void DropDragged(int x, int y);
  BOOL DragOverTarget(POINT screen);
  void DropAt(POINT screen);
  void EndDrag();
  CTransDragWnd* GetDragWnd() const { return m_pDragWnd.get(); }
  BOOL IsDragging() const { return m_bDragging != 0; }

  // The tree's snapshot for drawing an item.
  CTreeItem::ParentStatus MakeParentStatus();
  BOOL HasKeyboardFocus() const;

  // The clock of the click timing (GetTickCount unless a test sets one).
  void SetClock(std::function<DWORD()> clock) { m_clock = std::move(clock); }
  skin::TreeModel& Model() { return m_model; }

  // Key handling (also reached through PreTranslateMessage): TRUE when the
  // key was handled. Only while the tree has the focus.
  virtual BOOL OnKeyDown(MSG* msg);
  using CWndEx::OnKeyDown;
  virtual void NotifyParent(UINT code, CTreeItem* item, int x, int y, UINT flags);
  virtual int CompareItems(CTreeItem* a, CTreeItem* b);
  virtual void OnLayout(RECT* clientRect) { (void)clientRect; }
  virtual void OnDeleteItem(CTreeItem* item) { (void)item; }
  virtual BOOL CanDragItem(CTreeItem* item) { return item != nullptr; }
  virtual BOOL CanDropOn(CTreeItem* item) { return item && item->HasChildrenMark(); }
  virtual void PreSubclassWindow();
  BOOL PreTranslateMessage(MSG* msg) override;

  // ---- what owners set ----
  CBitmapEx m_bmpCorner;
  int m_nCornerMargin = 0;
  COLORREF m_crBackground = 0xF9F9F9;
  COLORREF m_crBackground2 = 0xF9F9F9;
  int m_nBkMode = 2;  // 2 fill (and gradient), 0 fill or gradient with the corner image, 1 gradient only
  int m_nDefaultRowHeight = 20;
  int m_nIndent = 18;
  int m_nGradientDirection = 0;  // 0 horizontal
  int m_bGradient = 0;
  HCURSOR m_hDropAllowed = nullptr;
  HCURSOR m_hDropRefused = nullptr;

  // ---- state (read by tests and subclasses) ----
  int m_bRgnDirty = 1;
  int m_bVScrollShown = 0;
  int m_bFirstPaint = 1;
  int m_bAutoExpandArmed = 1;
  int m_bBackgroundCached = 0;
  int m_bLayoutSuspended = 0;
  int m_bBulkChange = 0;
  int m_bDblClkHandled = 0;
  int m_nLastVisibleCount = 0;
  int m_bButtonDown = 0;
  CPoint m_ptLast{0, 0};
  CPoint m_ptLastMove{0, 0};
  CPoint m_ptDragStart{0, 0};
  CRect m_rcClient;
  skin::TreeClickTiming m_click;
  CTreeCtrl_Plus* m_pDropTree = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void OnNcDestroy() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;
  void OnSetFocus(CWnd* oldWnd) override;
  void OnKillFocus(CWnd* newWnd) override;
  void OnVScroll(UINT code);
  void OnHScroll(UINT code);
  void OnMouseLeaveCode(WPARAM where);

  virtual void DrawBackground(CDC* dc);
  virtual void DrawItems(CDC* dc);
  virtual void DrawOneItem(CDC* dc, CTreeItem* item, const RECT& rect, CTreeItem::ParentStatus* status);

  void Repaint();
  // Structural change done: lay out, and repaint when visible.
  void Changed();
  // A weak token of this object's life: expired once it is deleted.
  std::weak_ptr<int> Life() const { return m_life; }
  // Static: once the object is deleted, not even a member call may be made on
  // it (the call alone is undefined behaviour), so the token is checked first.
  static bool Gone(const CTreeCtrl_Plus* self, const std::weak_ptr<int>& life) {
    return life.expired() || !self->m_hWnd;
  }
  DWORD Now() const { return m_clock ? m_clock() : ::GetTickCount(); }
  void ForgetItem(CTreeItem* item);
  // `like`: a DC the cache is made compatible with (the paint DC); none: the
  // window's.
  void EnsureBackground(CDC* like = nullptr);
  void ReleaseBackground();
  void DestroyDragWnd();
  CPoint CursorInClient() const;

  skin::TreeModel m_model;
  CScrollBar_Bmp m_wndVScroll;
  CScrollBar_Bmp m_wndHScroll;
  CTreeItem* m_pFocusItem = nullptr;
  CTreeItem* m_pDragItem = nullptr;
  int m_bDragging = 0;
  CTreeItem* m_pHotItem = nullptr;
  CDC m_dcBackground;
  CBitmap m_bmpBackground;
  std::unique_ptr<CTransDragWnd> m_pDragWnd;
  std::vector<CTreeItem*> m_vecSelected;
  CAvailableFont m_font;
  std::function<DWORD()> m_clock;
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  // Width, height, bars present, vertical and horizontal bar shown: the
  // shape of the region last given to the window.
  std::array<int, 5> m_lastShape{-1, -1, -1, -1, -1};
};
