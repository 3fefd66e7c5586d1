/*
 * Keeps a line edit in one of two looks. ApplyLook hands the picture or colour and the frame to
 * the Qt widget, which uses them while it paints itself; OnPaint draws the same look by hand when
 * the prompt stands in for the text. Key, text, focus and mouse handlers let the base act first
 * and then ask for a repaint, so the choice between the two follows the edit's current state.
 */
#include "PromptEdit.h"

#include <QLineEdit>
#include <QPalette>

#include "FontCreator.h"
#include "MemoryDC.h"

CPromptEdit::CPromptEdit() = default;
CPromptEdit::~CPromptEdit() = default;  // the picture is the owner's; the brush goes with m_brBack

int CPromptEdit::OnCreate(LPCREATESTRUCTW cs) {
  // The base goes first: ApplyLook needs the widget and does nothing without one.
  if (CEdit::OnCreate(cs) == -1) return -1;
  ApplyLook();
  return 0;
}

void CPromptEdit::ApplyLook() {
  auto* edit = qobject_cast<QLineEdit*>(GetWidget());
  if (!edit) return;
  // The background picture plays the part of the brush the edit was given
  // for its colouring; the frame colour replaces the system border.
  QPalette pal = edit->palette();
  QImage* picture = m_pBkBitmap ? platform::ImageOfBitmap(static_cast<HBITMAP>(m_pBkBitmap->GetSafeHandle())) : nullptr;
  if (picture && !picture->isNull()) {
    CRect rc;
    GetClientRect(&rc);
    // Scaled to the client size at this call; the floor of 1 keeps the scaled picture from being
    // empty while the edit has no area.
    pal.setBrush(QPalette::Base, QBrush(picture->scaled(std::max<int>(1, rc.Width()), std::max<int>(1, rc.Height()))));
  } else {
    pal.setBrush(QPalette::Base, QColor(GetRValue(m_crBack), GetGValue(m_crBack), GetBValue(m_crBack)));
  }
  edit->setPalette(pal);
  // -1 is 0xFFFFFFFF, which RGB() cannot yield as it leaves the top byte zero, so no real colour
  // is lost as the "no frame" mark.
  if (m_crFrame != static_cast<COLORREF>(-1))
    edit->setStyleSheet(QString("QLineEdit { border: 1px solid rgb(%1,%2,%3); }")
                            .arg(GetRValue(m_crFrame))
                            .arg(GetGValue(m_crFrame))
                            .arg(GetBValue(m_crFrame)));
  else
    edit->setStyleSheet(QString());
  Repaint();
}

bool CPromptEdit::IsPromptShown() {
  // Without the m_hWnd test, a null focus would equal a null handle and count as focused.
  return prompt::ShowsPrompt(GetWindowTextLength() > 0, ::GetFocus() == m_hWnd && m_hWnd);
}

void CPromptEdit::OnPaint() {
  if (!IsPromptShown()) {
    Default();
    return;
  }
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.SetTextColor(RGB(0xC0, 0xC0, 0xC0));
  if (m_pBkBitmap && m_pBkBitmap->GetSafeHandle()) {
    const CSize size = m_pBkBitmap->GetSize();
    m_pBkBitmap->Draw(&dc, 0, 0, rc.Width(), rc.Height(), 0, 0, size.cx, size.cy);
  } else {
    dc.FillSolidRect(&rc, m_crBack);
  }
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ old = font ? dc.SelectObject(font) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  CRect text = rc;
  text.left += 2;
  if (!CFontCreator::Instance()->IsFaceFound()) text.top += 3;
  // DT_NOPREFIX draws an "&" in the prompt as it stands.
  dc.DrawText(m_strPrompt, &text, DT_WORDBREAK | DT_NOPREFIX);
  if (old) dc.SelectObject(old);
  // The style sheet's border belongs to the edit's own painting, which this path skips; drawn
  // last, the frame lies over the background.
  if (m_crFrame != static_cast<COLORREF>(-1)) {
    CBrush frame(m_crFrame);
    dc.FrameRect(&rc, &frame);
  }
}

void CPromptEdit::Repaint() {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CPromptEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The edit tells its parent of every change; the prompt must follow at once.
  if (message == WM_SETTEXT || message == WM_CHAR || message == WM_KEYDOWN) {
    // Kept in a local because handling the message may destroy the window; members are touched
    // afterwards only if it still exists.
    const HWND self = m_hWnd;
    const LRESULT r = CEdit::WindowProc(message, wParam, lParam);
    if (::IsWindow(self)) Repaint();
    return r;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}

void CPromptEdit::OnSetFocus(CWnd* old) {
  CEdit::OnSetFocus(old);
  Repaint();
}

void CPromptEdit::OnKillFocus(CWnd* next) {
  CEdit::OnKillFocus(next);
  Repaint();
}

void CPromptEdit::OnLButtonDown(UINT, CPoint) {
  Default();
  Repaint();
}

void CPromptEdit::OnLButtonUp(UINT, CPoint) {
  Default();
  Repaint();
}
