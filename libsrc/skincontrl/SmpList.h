// The report list: rows drawn as a plain grid (alternating row colours, a
// white 1-pixel cell border, grey text) under a header drawn from a
// background picture with its own captions. Columns are shares (percent) of
// the list's width; dragging a divider resizes the two neighbouring columns
// together. The column math lives in the report:: functions.
#pragma once

#include <memory>
#include <vector>

#include <platform/image.h>
#include <platform/window.h>

#include "ScrollBar_Bmp.h"

namespace report {
// count columns sharing 100 percent, the last one taking the remainder.
std::vector<unsigned> ColumnShares(unsigned count);
// Each column's width: clientWidth x share / sum of shares.
std::vector<int> ColumnWidths(int clientWidth, const std::vector<unsigned>& shares);
// A divider drag of column `column` to newWidth: allowed only for a column
// that has a right neighbour, keeping both wider than 5 pixels; then the
// pair shares its old total. FALSE (widths untouched) otherwise.
bool ResizeColumnPair(std::vector<int>& widths, int column, int newWidth);
// The column whose right divider lies within `slop` pixels of x; -1 none.
int DividerAt(const std::vector<int>& widths, int x, int slop);
}  // namespace report

struct SmpListColumn {
  wchar_t name[260];
  unsigned share;
};

class CSmpList;

class CSmpListHead : public CWnd {
 public:
  std::vector<CString> m_captions;
  float m_fHeight = 1.0f;
  int m_bResizeAllowed = 0;
  std::unique_ptr<platform::Picture> m_image;

  int DraggedColumn() const { return m_nDragColumn; }

 protected:
  friend class CSmpList;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;

 private:
  CSmpList* List() const;
  int m_nDragColumn = -1;
  int m_nDragStartX = 0;
  int m_nDragStartWidth = 0;
};

class CSmpList : public CWnd {
 public:
  CSmpList();
  ~CSmpList() override;

  void SetColumns(LPCWSTR headerImagePath, UINT count, int, int headerHeight, int);
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int AddRow(const std::vector<LPCWSTR>& cells);
  void DeleteAllItems();
  void SetHeaderText(int, LPCWSTR text);
  // A divider drag: see report::ResizeColumnPair; repaints on success.
  bool ResizeColumnPair(int column, int newWidth);

  int GetItemCount() const { return static_cast<int>(m_rows.size()); }
  int GetColumnCount() const { return static_cast<int>(m_widths.size()); }
  int GetColumnWidth(int column) const;
  CString GetItemText(int row, int column) const;
  void SetSelected(int row) {
    m_nSelected = row;
    Invalidate(FALSE);
  }
  CSmpListHead& Header() { return m_header; }
  // The first row shown, and the drawn scroll bar that moves it.
  int GetTopRow() const { return m_nTopRow; }
  CScrollBar_Bmp& ScrollBar() { return m_bar; }

  std::vector<SmpListColumn> m_columns;
  CString m_strHeaderImage;
  int m_nHeaderHeight = 30;
  int m_nRowHeight = 18;
  int m_bColumnsSet = 0;
  int m_bWidthsApplied = 0;
  CSmpListHead m_header;

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // One row in the grid look.
  virtual void DrawItem(CDC* dc, int row, const RECT& rowRect);

 private:
  void SetupColumns();
  void LayoutHeader(int cx);
  int VisibleRows() const;
  void UpdateScrollRange();
  void ScrollTo(int topRow);
  std::vector<std::vector<CString>> m_rows;
  std::vector<int> m_widths;
  int m_nSelected = -1;
  int m_nTopRow = 0;
  CScrollBar_Bmp m_bar;
};
