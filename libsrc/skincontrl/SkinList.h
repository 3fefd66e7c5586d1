// The base of every drawn list: a plain window that lays out m_nItemCount
// equal items as a column of rows (m_nCellWidth 0) or as a grid of cells
// m_nCellWidth wide, scrolls them vertically with the drawn scroll bar over
// its right 10 pixels, and leaves the drawing of each item to the page that
// derives from it. The list keeps no item data.
#pragma once

#include "ScrollBar_Bmp.h"

class CSkinList : public CWnd {
 public:
  explicit CSkinList(BOOL managesBar = TRUE, BOOL = FALSE);
  ~CSkinList() override;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void CreateScrollBar(int, LPCWSTR imagePath, int = 0, int = 0);

  void UpdateScrollRange();
  int GetTotalHeight() const;
  int HitTest(int x, int y);
  RECT* GetItemRect(RECT* out, int index);
  CRect GetItemRect(int index) {
    CRect r;
    GetItemRect(&r, index);
    return r;
  }
  RECT* GetItemRectFromPoint(RECT* out, int x, int y);
  int GetFirstVisibleIndex();
  // Scrolls the least that shows the whole of the item (its row in a grid).
  void EnsureVisible(int index);
  BOOL ShowList(int cmdShow);
  void UpdateWindowRgn();
  void OnSize(UINT type, int cx, int cy) override;

  CScrollBar_Bmp& ScrollBar() { return m_wndScrollBar; }
  // Columns of the grid (1 in list mode).
  int GetColumnCount() const;

  // Set by the pages.
  int m_bRgnDirty = 0;
  int m_bScrollBarShown = 0;
  int m_bFirstPaint = 1;
  int m_nLastItemCount = 0;
  int m_nItemCount = 0;
  int m_nScrollPos = 0;
  int m_nRowHeight = 40;
  int m_nOffsetX = 0;
  int m_nItemHeight = 40;
  int m_nCellWidth = 0;
  CRect m_rcClient;
  int m_bManageBar = 1;
  int m_bGrayScrollBar = 0;

 protected:
  virtual void DrawItem(CDC* dc, int index, RECT* itemRect) = 0;
  virtual void DrawBackground(CDC*) {}
  virtual void DrawForeground(CDC*) {}

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  void OnShowWindow(BOOL show, UINT status) override;
  void OnNcDestroy() override;
  void OnVScroll(UINT code);

 private:
  CRect ItemRectAt(int index, int pos) const;

  CScrollBar_Bmp m_wndScrollBar;
};
