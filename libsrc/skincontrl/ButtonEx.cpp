#include "ButtonEx.h"

#include <QString>
#include <QToolTip>
#include <QWidget>

#include <platform/kernel_widget.h>
#include <platform/onscreen.h>
#include <platform/system.h>

#include "FontCreator.h"

namespace {
QString ToQt(const CString& s) { return QString::fromWCharArray(s.GetString(), s.GetLength()); }
}  // namespace

CButtonEx::CButtonEx() : m_crText(::GetSysColor(COLOR_BTNTEXT)) {}

CButtonEx::~CButtonEx() {
  if (m_hWnd) DestroyWindow();
  if (m_hFont) ::DeleteObject(m_hFont);
}

QWidget* CButtonEx::CreateWidget(QWidget* parent) {
  // A plain surface: the look is ours, and so is the click.
  return CWnd::CreateWidget(parent);
}

int CButtonEx::OnCreate(LPCREATESTRUCTW cs) {
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetStyle() | BS_OWNERDRAW);
  const bool named = cs && cs->lpszName && *cs->lpszName;
  MakeTabStopIf(named || (cs && (cs->style & WS_TABSTOP)));
  return CButton::OnCreate(cs);
}

void CButtonEx::MakeTabStopIf(bool action) {
  // A dialog's buttons that name an action (确定, 取消, also when the text
  // comes after the button was made: 下一步) are stops of its Tab key, as a
  // dialog's buttons are on any desktop; so is a picture that is an action
  // of the dialog, made with WS_TABSTOP (关闭提示's three). Other pictures
  // (the caption's close) are not, nor are the buttons of the main frame and
  // the rooms, which stay out of the way of the chat input's keys; and no
  // button takes the keyboard by a press of the toolkit's own.
  if (m_hWnd && action) platform::SetDialogTabStop(m_hWnd, true);
}

bool CButtonEx::TakesTab() const {
  const QWidget* w = m_hWnd ? GetWidget() : nullptr;
  return w && (w->focusPolicy() & Qt::TabFocus);
}

void CButtonEx::SetOwnFont(HFONT font) {
  if (m_hFont && m_hFont != font) ::DeleteObject(m_hFont);
  m_hFont = font;
}

HFONT CButtonEx::TextFont() const { return m_hFont ? m_hFont : CFontCreator::Instance()->Normal12(); }

int CButtonEx::GetState() const {
  if (!m_hWnd) return 0;
  if (!IsWindowEnabled()) return 3;
  if (::GetCapture() == m_hWnd && ::GetFocus() == m_hWnd) return 2;
  if (m_bSpaceDown) return 2;
  if (CursorOnButton()) return 1;
  return 0;
}

BOOL CButtonEx::CursorOnButton() const {
  POINT pt{};
  ::GetCursorPos(&pt);
  return ::WindowFromPoint(pt) == m_hWnd;
}

void CButtonEx::SetToolTipText(const CString& text) {
  m_strTip = text;
  if (!m_bTipCreated && m_hWnd) {
    m_bTipCreated = true;
    if (QWidget* w = GetWidget()) w->setToolTip(ToQt(m_strTip));
  }
}

void CButtonEx::UpdateToolTipText(const CString& text) {
  if (!m_bTipCreated) return;
  m_strTip = text;
  if (QWidget* w = GetWidget()) w->setToolTip(ToQt(m_strTip));
}

void CButtonEx::Redraw() {
  if (m_hWnd) Invalidate(TRUE);
}

void CButtonEx::OnPaint() {
  CPaintDC dc(this);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
  dis.itemAction = ODA_DRAWENTIRE;
  if (!IsWindowEnabled()) dis.itemState |= ODS_DISABLED;
  if (m_bPressed) dis.itemState |= ODS_SELECTED;
  if (::GetFocus() == m_hWnd) dis.itemState |= ODS_FOCUS;
  dis.hwndItem = m_hWnd;
  dis.hDC = dc.GetSafeHdc();
  GetClientRect(&dis.rcItem);
  DrawItem(&dis);
  DrawFocusMark(&dc);
}

void CButtonEx::DrawFocusMark(CDC* dc) {
  if (!m_bFocusMark || ::GetFocus() != m_hWnd) return;
  CRect rc;
  GetClientRect(&rc);
  rc.DeflateRect(3, 3);
  if (rc.Width() > 2 && rc.Height() > 2) dc->DrawFocusRect(&rc);
}

void CButtonEx::OnMouseMove(UINT flags, CPoint point) {
  if (!m_bHover) {
    CRect rc;
    GetClientRect(&rc);
    if (rc.PtInRect(point)) {
      m_bHover = TRUE;
      platform::SetHoverTimer(m_hWnd, kHoverTimer, kHoverPeriodMs, &HoverTimerProc);
      Redraw();
    }
  }
  if (m_bTipCreated) {
    if (QWidget* w = GetWidget()) w->setToolTip(ToQt(m_strTip));  // empty: no tip shows
  }
  CButton::OnMouseMove(flags, point);
}

void CButtonEx::HoverTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (id != kHoverTimer) return;
  POINT pt{};
  ::GetCursorPos(&pt);
  if (::WindowFromPoint(pt) != hwnd) {
    ::KillTimer(hwnd, kHoverTimer);
    ::SendMessageW(hwnd, WM_BUTTON_MOUSELEAVE, 0, 0);
  }
}

void CButtonEx::OnButtonMouseLeave() {
  if (!m_bHover) return;
  m_bHover = FALSE;
  Redraw();
  if (m_bTipCreated) QToolTip::hideText();
}

void CButtonEx::DefaultPress() {
  m_bTracking = TRUE;
  ::SetFocus(m_hWnd);
  ::SetCapture(m_hWnd);
}

void CButtonEx::DefaultRelease(CPoint point) {
  const BOOL tracking = m_bTracking;
  m_bTracking = FALSE;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  CRect rc;
  GetClientRect(&rc);
  if (tracking && rc.PtInRect(point) && IsWindowEnabled()) NotifyClicked();
}

void CButtonEx::NotifyClicked() {
  HWND self = m_hWnd;
  if (HWND parent = ::GetParent(self))
    ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), reinterpret_cast<LPARAM>(self));
}

BOOL CButtonEx::PreTranslateMessage(MSG* msg) {
  // A stop of the Tab key with the keyboard answers Space itself (pressed
  // while held, clicked at its release), however the keyboard came to it,
  // and shows its mark from then on; with the keyboard by Tab (or after a
  // Space) it answers Enter too (at once), before its dialog hears it: the
  // dialog's own Enter is for its fields, the focused button's for itself.
  // A button that got the keyboard otherwise (a press, its window's
  // activation) leaves Enter to the dialog, as before.
  const bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP;
  const bool space = key && msg->wParam == VK_SPACE;
  const bool enter = key && msg->wParam == VK_RETURN;
  if (msg->hwnd == m_hWnd && TakesTab() && (space || (enter && m_bFocusMark))) {
    const bool down = msg->message == WM_KEYDOWN;
    const bool repeat = (msg->lParam & (1 << 30)) != 0;
    if (!IsWindowEnabled()) return TRUE;
    if (enter) {
      if (down && !repeat) NotifyClicked();
    } else if (down) {
      if (!m_bSpaceDown || !m_bFocusMark) {
        m_bSpaceDown = TRUE;
        m_bFocusMark = TRUE;
        Redraw();
      }
    } else if (m_bSpaceDown) {
      m_bSpaceDown = FALSE;
      Redraw();
      NotifyClicked();
    }
    return TRUE;
  }
  return CButton::PreTranslateMessage(msg);
}

void CButtonEx::OnLButtonDown(UINT, CPoint) {
  m_bPressed = m_bHover = TRUE;
  Redraw();
  DefaultPress();
}

void CButtonEx::OnLButtonUp(UINT, CPoint point) {
  if (m_bPressed) {
    m_bPressed = FALSE;
    m_bHover = CursorOnButton();
    Redraw();
  }
  DefaultRelease(point);
}

void CButtonEx::OnLButtonDblClk(UINT flags, CPoint point) {
  // A double click presses again.
  SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

void CButtonEx::OnSetFocus(CWnd* oldWnd) {
  // Only the keyboard brought by Tab (or Shift+Tab) shows the mark: not a
  // press, nor its window's activation, nor the program.
  m_bFocusMark = !m_bTracking && (::GetKeyState(VK_TAB) & 0x8000) != 0;
  Redraw();
  CButton::OnSetFocus(oldWnd);
}

void CButtonEx::OnKillFocus(CWnd* newWnd) {
  m_bFocusMark = FALSE;
  m_bSpaceDown = FALSE;
  m_bHover = CursorOnButton();
  Redraw();
  CButton::OnKillFocus(newWnd);
}

void CButtonEx::OnEnable(BOOL enable) {
  CButton::OnEnable(enable);
  Redraw();
}

LRESULT CButtonEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_BUTTON_MOUSELEAVE) {
    OnButtonMouseLeave();
    return 0;
  }
  if (message == WM_SETTEXT) {
    const LRESULT r = CButton::WindowProc(message, wParam, lParam);
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    MakeTabStopIf(text && *text);
    // The text is drawn with the button's picture: a new text is a new
    // picture now, not when the pointer next passes over it.
    Redraw();
    return r;
  }
  return CButton::WindowProc(message, wParam, lParam);
}
