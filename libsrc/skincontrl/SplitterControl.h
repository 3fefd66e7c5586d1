// A thin bar between two panes: the user drags it, a dotted line follows the
// mouse across the bar's length, and on release the bar moves and its owner
// (or parent) gets WM_NOTIFY with a SplitterMoveNotify telling the distance
// (SPLITTER_MOVED), so that it can lay out the panes again. Geometry in
// SliderMath.h.
#pragma once

#include <cstdint>
#include <memory>

#include <platform/window.h>

#include "BitmapEx.h"

constexpr UINT SPLITTER_MOVED = WM_USER + 1;

struct SplitterMoveNotify {
  NMHDR hdr;
  int32_t delta;  // end position minus start position on the moving axis
};

class SplitterDragLine;

class CSplitterControl : public CStatic {
 public:
  CSplitterControl();
  ~CSplitterControl() override;

  void Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Inverts the dotted drag line at the point (screen coordinates): drawn
  // twice at the same place it is gone again. The dc is not used here: the
  // line is a small top-most overlay across the bar's rectangle.
  virtual void DrawDragLine(CDC* dc, int x, int y);
  // Moves the bar so that its centre on the moving axis lies on the point
  // (parent client coordinates).
  void MoveSplitter(int x, int y);
  // Whether the drag line is on screen now (tests, review).
  bool IsDragLineShown() const;

  BOOL m_bDragging = FALSE;
  BOOL m_bEnabled = TRUE;
  int m_nOrientation = 2;
  int m_nCurX = 0;
  int m_nCurY = 0;
  int m_nMin = -1;
  int m_nMax = -1;
  int m_nStart = 0;
  COLORREF m_crBack = RGB(0xF0, 0xF7, 0xFD);
  BOOL m_bMovable = FALSE;
  CBitmapEx m_bmpGrip;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnDestroy() override;

 private:
  int CurrentOnAxis() const { return m_nOrientation == 1 ? m_nCurX : m_nCurY; }
  std::unique_ptr<SplitterDragLine> m_line;
};
