// A static text that acts as a link: underlined text, the hand cursor over
// the text, and WM_HYPERLINK_CLICK to the parent when the text is clicked.
#pragma once

#include <platform/dc.h>
#include <platform/window.h>

// wParam: the CHyperlinkStatic*; lParam: a CString* with its link text, a copy
// that is freed after the parent has handled the message.
constexpr UINT WM_HYPERLINK_CLICK = WM_USER + 10;

class CHyperlinkStatic : public CStatic {
 public:
  CHyperlinkStatic();
  ~CHyperlinkStatic() override;

  // Takes the window's text and makes it notify (what subclassing a static does).
  void PreSubclassWindow();
  BOOL Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id);
  void SetLink(LPCWSTR link) { m_strLink = link ? link : L""; }
  void SetBaseFont(HFONT font) { m_hBaseFont = font; }
  // Whether a client point lies on the text (measuring it when needed).
  bool IsOnText(CPoint point);

  CString m_strText;
  CString m_strLink;
  HFONT m_hBaseFont = nullptr;
  CFont m_fontUnderline;
  CSize m_sizeText{0, 0};
  BOOL m_bUnderlineMade = FALSE;
  BOOL m_bTracking = FALSE;
  BOOL m_bMeasured = FALSE;
  HCURSOR m_hHand;
  HCURSOR m_hArrow;
  COLORREF m_crText = RGB(0, 0, 0xFF);
  COLORREF m_crBack = RGB(0xFF, 0xFF, 0xFF);

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void OnDestroy() override;

 private:
  void Measure();
};
