/*
 * Paints one line of text in an underlined copy of a base font and treats the measured extent of
 * that text, not the whole window, as the link. The first paint with a base font makes the
 * underlined one, measuring waits for it, and hit tests use the measured size, so clicks and the
 * hand cursor work only after such a paint. An empty link text turns both off.
 */
#include "HyperlinkStatic.h"

#include <memory>

CHyperlinkStatic::CHyperlinkStatic()
    : m_hHand(::LoadCursorW(nullptr, IDC_HAND)), m_hArrow(::LoadCursorW(nullptr, IDC_ARROW)) {}

CHyperlinkStatic::~CHyperlinkStatic() = default;

BOOL CHyperlinkStatic::Create(LPCWSTR text, const RECT& rect, CWnd* parent, UINT id) {
  if (!CreateEx(0, nullptr, text, WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  PreSubclassWindow();
  return TRUE;
}

void CHyperlinkStatic::PreSubclassWindow() {
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetStyle() | 0x0100);  // SS_NOTIFY
  m_strText = GetWindowText();
  // The text was just read anew, so the next hit test must measure it again.
  m_bMeasured = FALSE;
}

void CHyperlinkStatic::OnPaint() {
  CPaintDC dc(this);
  if (m_hBaseFont && !m_bUnderlineMade) {
    LOGFONTW lf{};
    if (::GetObjectW(m_hBaseFont, sizeof(lf), &lf)) {
      lf.lfUnderline = TRUE;
      m_bUnderlineMade = m_fontUnderline.CreateFontIndirect(&lf);
    }
  }
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, m_crBack);
  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(m_crBack);
  dc.SetTextColor(m_crText);
  // Without an underlined font the text is drawn in whatever font the DC already holds.
  HGDIOBJ old = m_bUnderlineMade ? dc.SelectObject(m_fontUnderline.GetSafeHandle()) : nullptr;
  dc.TextOut(0, 0, m_strText);
  if (old) dc.SelectObject(old);
}

BOOL CHyperlinkStatic::OnEraseBkgnd(HDC hdc) {
  if (!hdc) return TRUE;  // the paint fills the background as well
  CRect rc;
  GetClientRect(&rc);
  CDC::FromHandle(hdc)->FillSolidRect(&rc, m_crBack);
  return TRUE;
}

void CHyperlinkStatic::Measure() {
  // Until the font exists the size stays 0 by 0, and no point counts as on the text.
  if (m_bMeasured || !m_bUnderlineMade) return;
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(m_fontUnderline.GetSafeHandle());
  SIZE size{};
  ::GetTextExtentPoint32W(dc, m_strText, m_strText.GetLength(), &size);
  dc.SelectObject(old);
  m_sizeText = size;
  m_bMeasured = TRUE;
}

bool CHyperlinkStatic::IsOnText(CPoint point) {
  Measure();
  return point.x >= 0 && point.x < m_sizeText.cx && point.y >= 0 && point.y < m_sizeText.cy;
}

void CHyperlinkStatic::OnLButtonDown(UINT, CPoint point) {
  if (!m_strLink.IsEmpty() && IsOnText(point))
    if (CWnd* parent = GetParent())
      // The text travels as its own copy, freed after the parent handled the
      // message, so a control that goes before delivery leaves nothing dangling.
      platform::PostMessageOwned(parent->GetSafeHwnd(), WM_HYPERLINK_CLICK, reinterpret_cast<WPARAM>(this),
                                 std::make_unique<CString>(m_strLink));
  Default();
}

void CHyperlinkStatic::OnMouseMove(UINT, CPoint point) {
  if (!m_strLink.IsEmpty()) {
    if (m_bTracking) {
      ::SetCursor(IsOnText(point) ? m_hHand : m_hArrow);
    } else {
      // Leave tracking ends with each leave, so it is asked for again on the first move after one;
      // the cursor is chosen from the following move on.
      TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
      ::TrackMouseEvent(&t);
      m_bTracking = TRUE;
    }
  }
  Default();
}

void CHyperlinkStatic::OnMouseLeave() {
  if (m_strLink.IsEmpty()) return;
  m_bTracking = FALSE;
  ::SetCursor(m_hArrow);
}

void CHyperlinkStatic::OnDestroy() {
  CStatic::OnDestroy();
  m_fontUnderline.DeleteObject();
  // Lets a window created again on this object make the font anew when it paints.
  m_bUnderlineMade = FALSE;
}
