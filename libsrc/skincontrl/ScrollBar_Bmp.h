// The drawn scroll bar of the owner-drawn list and the tree: a child window
// of the owner's parent laid over the owner's right (vertical) or bottom
// (horizontal) edge. The owner keeps its scroll state (skin::ScrollInfo);
// the bar shows it and turns clicks and drags into WM_VSCROLL / WM_HSCROLL
// sent to the owner.
//
// Skin image, vertical layout (a horizontal bar is the same turned, and is
// recognised by an image wider than tall): six 15-row arrow cells that are
// never drawn, three 10-row thumb cells (normal, hover, pressed), each a
// 4-row start cap, middle rows and a 4-row end cap, and the last row: the
// track.
#pragma once

#include "BitmapEx.h"
#include "ScrollInfo.h"
#include "WndEx.h"

// The bar's private number for its hover tracking. The bar notices that the
// cursor has left through the leave poll of CWndEx (WM_MOUSELEAVE with the
// location code), not through a nested message loop.
constexpr UINT WM_SCROLLBAR_HOVERLOOP = WM_USER + 202;

class CScrollBar_Bmp : public CWndEx {
 public:
  // Timers of the bar.
  static constexpr UINT_PTR kLineRepeatTimer = 491;  // 50 ms: a line while an arrow is held
  static constexpr UINT_PTR kLineDelayTimer = 492;   // 250 ms after an arrow press
  static constexpr UINT_PTR kPageFirstTimer = 493;   // 250 ms after a track press: one page
  static constexpr UINT_PTR kPageRepeatTimer = 494;  // 50 ms: a page while the track is held
  static constexpr UINT_PTR kPageDelayTimer = 495;   // 250 ms before the repeat
  static constexpr int kMinThumbLength = 12;

  CScrollBar_Bmp();
  ~CScrollBar_Bmp() override;

  // The image is pooled (never deleted by the bar); an image wider than
  // tall makes the bar horizontal.
  BOOL SetBitmap(LPCWSTR path, int = 0, int = 0, int = 0);
  // Creates the bar window as a child of the owner's parent.
  BOOL CreateBar(const RECT& rect);
  // Sets the owner and the image, and creates the bar 10 pixels wide over
  // the owner's right edge (the way the drawn list and tree make theirs).
  BOOL CreateAlongRightEdge(CWnd* owner, LPCWSTR imagePath);
  void SetOwner(CWnd* owner) { m_pOwner = owner; }
  CWnd* GetOwner() const { return m_pOwner; }

  void UpdateBar();
  void UpdateThumbPos();
  // Places the bar along the owner's edge (owner rectangle in the parent's
  // coordinates), then UpdateBar.
  void Reposition(CScrollBar_Bmp* perpendicular, const RECT& ownerRect);
  void MoveBar(const RECT& rect);

  BOOL IsVertical() const { return m_nVertical != 0; }
  int GetThumbLength() const { return m_nThumbLength; }
  int GetThumbPosition() const { return m_nThumbPos; }
  int GetVisualState() const { return m_nVisualState; }

  // The geometry, also for tests.
  static int ThumbLength(UINT page, int max, int track);
  static int ThumbPosition(int length, int breadth, int max, int pos, int thumbLength);
  static int DragPosition(const skin::ScrollInfo& si, int along, int grab, int length, int breadth, int thumbLength);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint screenPoint) override;

 private:
  skin::ScrollInfo OwnerInfo() const;
  int Bar() const { return m_nVertical ? SB_VERT : SB_HORZ; }
  void Extents(int* length, int* breadth) const;
  int Along(POINT p) const { return m_nVertical ? p.y : p.x; }
  CRect ThumbRect() const;
  CRect FirstArrowRect() const;
  CRect SecondArrowRect() const;
  void ClampThumb();
  void Scroll(WORD code);
  void PageOnce();
  BOOL CursorOverThumb() const;
  void Repaint();

  int m_bPagePending = 0;
  CPoint m_ptPress;
  CBitmapEx m_bmp;
  CWnd* m_pOwner = nullptr;
  int m_nVertical = 1;
  int m_bFirstArrow = 0;
  int m_bSecondArrow = 0;
  int m_bDragging = 0;
  int m_nThumbLength = 36;
  int m_nThumbPos = 0;
  int m_nArrowCell = 15;
  int m_nThumbCell = 10;
  CPoint m_ptGrab;
  int m_nVisualState = 1;  // 1 normal, 2 hover, 3 pressed
  COLORREF m_crKey = 0xFF00FF;
};
