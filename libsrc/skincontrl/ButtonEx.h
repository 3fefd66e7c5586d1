// The base of the drawn buttons: hover and press tracking, the tooltip,
// text colour and font. The look is painted by DrawItem of the derived
// class; a press released on the button sends WM_COMMAND / BN_CLICKED to
// the parent. On a dialog a button with a text (or made with WS_TABSTOP) is
// also a stop of the Tab key: brought the keyboard by Tab it shows a dotted
// focus mark, and Enter or Space presses it.
#pragma once

#include <platform/dc.h>
#include <platform/window.h>

#include "OwnerDraw.h"

// Sent by a button to itself when the hover poll sees the cursor elsewhere.
constexpr UINT WM_BUTTON_MOUSELEAVE = WM_USER + 346;

class CButtonEx : public CButton {
 public:
  static constexpr UINT_PTR kHoverTimer = 1;
  static constexpr UINT kHoverPeriodMs = 50;

  CButtonEx();
  ~CButtonEx() override;

  // A child button with its text, as buttons are created.
  using CButton::Create;
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CButton::Create(nullptr, text, style, rect, parent, id);
  }

  // 0 normal, 1 hover, 2 pressed, 3 disabled: the frame to draw.
  int GetState() const;
  void SetToolTipText(const CString& text);
  void UpdateToolTipText(const CString& text);
  const CString& GetToolTipText() const { return m_strTip; }
  void SetTextColor(COLORREF color) { m_crText = color; }
  // The button takes the font and deletes it.
  void SetOwnFont(HFONT font);
  void SetTextLeft(int offset) { m_nTextLeft = offset; }
  BOOL IsHovered() const { return m_bHover; }
  BOOL IsPressed() const { return m_bPressed; }
  // Whether Tab reaches the button (on a dialog window: a button with a text,
  // or one made with WS_TABSTOP).
  bool TakesTab() const;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Repaints now or later.
  virtual void Redraw();
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  int OnCreate(LPCREATESTRUCTW cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnSetFocus(CWnd* oldWnd) override;
  void OnKillFocus(CWnd* newWnd) override;
  void OnEnable(BOOL enable) override;
  virtual void OnButtonMouseLeave();

  // What a plain button does with the press and the release: capture and
  // focus at the press, the click notification at a release on the button.
  void DefaultPress();
  void DefaultRelease(CPoint point);
  // WM_COMMAND / BN_CLICKED to the parent; the button may be gone after it.
  void NotifyClicked();
  // The dotted mark inside the button while it has the keyboard by a key.
  void DrawFocusMark(CDC* dc);
  // Whether the window under the cursor is this button.
  BOOL CursorOnButton() const;
  // Makes the button a stop of its dialog's Tab key when `action` holds.
  void MakeTabStopIf(bool action);
  HFONT TextFont() const;

  BOOL m_bHover = FALSE;
  BOOL m_bPressed = FALSE;
  CString m_strTip;
  HFONT m_hFont = nullptr;

 public:
  // Set by owners directly.
  COLORREF m_crText;
  int m_nTextLeft = 2;

 private:
  static void HoverTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD);
  BOOL m_bTracking = FALSE;   // a press on the button waits for its release
  BOOL m_bSpaceDown = FALSE;  // Space pressed on the button waits for its release
  BOOL m_bFocusMark = FALSE;  // the keyboard came by Tab
  bool m_bTipCreated = false;
};
