#include "UMessageBox.h"

#include <platform/shellopen.h>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/image.h>
#include <platform/nineslice.h>
#include <platform/system.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"

namespace {

// Result ids shown in the left, middle and right slot, and the result of
// Esc and the close button (0: none), by the low four bits of the type.
struct ButtonSet {
  int slot[3];
  int esc;
};
constexpr ButtonSet kButtonSets[6] = {
    {{0, 0, IDOK}, IDOK},                 // MB_OK
    {{0, IDOK, IDCANCEL}, IDCANCEL},      // MB_OKCANCEL
    {{IDABORT, IDRETRY, IDIGNORE}, 0},    // MB_ABORTRETRYIGNORE
    {{IDYES, IDNO, IDCANCEL}, IDCANCEL},  // MB_YESNOCANCEL
    {{0, IDYES, IDNO}, 0},                // MB_YESNO
    {{0, IDRETRY, IDCANCEL}, IDCANCEL},   // MB_RETRYCANCEL
};

const wchar_t* const kLabels[8] = {L"   ", L"确定", L"取消", L"中止", L"重试", L"忽略", L"是", L"否"};

constexpr int kButtonWidth = 82;
constexpr int kButtonTop = 120;
constexpr int kButtonBottom = 147;

}  // namespace

LPCWSTR UMessageBox::Label(int resultId) { return resultId >= 0 && resultId < 8 ? kLabels[resultId] : L""; }

UMessageBox::UMessageBox(CWnd* parent, LPCWSTR text, LPCWSTR caption, UINT type) : CSkinDlg(100, parent) {
  m_strText = text ? text : L"";
  m_strCaption = caption ? caption : L"";
  m_nType = type;
  const CString skin = GetSkinFolder();
  LoadPooledBitmap(skin + L"nobilityTool/bgex.bmp", &m_bmpBody);
  LoadPooledBitmap(skin + L"nobilityTool/bg.bmp", &m_bmpFrame);
  LoadPooledBitmap(SiteSkinFile(L"Icon.bmp"), &m_bmpTitleIcon);
  m_link.SetTextColor(0xFF3B8BD4);
  m_link.SetVisible(FALSE);
  if (text) Show(text, caption, type);
}

UMessageBox::~UMessageBox() {
  m_bmpBody.Detach();
  m_bmpFrame.Detach();
  m_bmpTitleIcon.Detach();
}

INT_PTR UMessageBox::Show(LPCWSTR text, LPCWSTR caption, UINT type) {
  m_strText = text ? text : L"";
  m_strCaption = caption ? caption : L"";
  m_nType = type;
  LPCWSTR icon = IDI_ASTERISK;
  const wchar_t* skinIcon = L"nobilityTool/icon_info.png";
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      icon = IDI_HAND;
      skinIcon = L"nobilityTool/icon_error.png";
      break;
    case MB_ICONQUESTION:
      icon = IDI_QUESTION;
      skinIcon = L"nobilityTool/icon_question.png";
      break;
    case MB_ICONEXCLAMATION:
      icon = IDI_EXCLAMATION;
      skinIcon = L"nobilityTool/icon_warning.png";
      break;
    default:
      break;
  }
  m_hSysIcon = ::LoadIconW(nullptr, icon);
  m_pSkinIcon = BitmapPool::Instance()->GetImage(GetSkinFolder() + skinIcon);
  m_nPressed = -1;
  m_bRgnPending = TRUE;
  return RunCountedModal();
}

void UMessageBox::SetLink(const CString& text, const CString& url) {
  m_link.SetCaption(text);
  m_link.SetTarget(url);
  m_link.SetRect(70, 95, 70 + 10 * text.GetLength(), 115);
  m_link.SetVisible(TRUE);
  if (m_hWnd) Invalidate(TRUE);
}

BOOL UMessageBox::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  if (QWidget* w = GetWidget()) w->setWindowFlag(Qt::FramelessWindowHint, true);
  MoveWindow(0, 0, kWidth, kHeight);
  // The caption drawn on the box is also its window's title (task bar,
  // window lists).
  SetWindowText(m_strCaption);
  m_btnClose.SetImage(L"login/btn_close.png", 4);
  m_btnClose.SetHost(this);
  m_btnClose.SetRect(300, 3, 337, 21);
  m_link.SetHost(this);
  for (CGdiPlusButton& b : m_btnAnswer) {
    b.SetImage(L"login/btn_common_u.png", 4);
    b.SetHost(this);
  }
  Layout();
  // Centred on the parent, else on the application's main window, else on
  // the screen; a window that is not shown (a lobby hidden behind a room)
  // has no place to centre on.
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  for (HWND over :
       {m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr, g_pAppConfig ? g_pAppConfig->m_hMainWnd : nullptr}) {
    if (over && ::IsWindow(over) && ::IsWindowVisible(over)) {
      ::GetWindowRect(over, &area);
      break;
    }
  }
  MoveWindow(area.left + (area.Width() - kWidth) / 2, area.top + (area.Height() - kHeight) / 2, kWidth, kHeight);
  return TRUE;
}

void UMessageBox::Layout() {
  const UINT kind = m_nType & MB_TYPEMASK;
  m_nEscResult = 0;
  m_nAnswerResult[0] = m_nAnswerResult[1] = m_nAnswerResult[2] = -1;
  if (kind >= 6) {
    // No answer buttons; the close button and Esc still close the box, so
    // that it cannot trap the user.
    for (CGdiPlusButton& b : m_btnAnswer) b.SetVisible(FALSE);
    m_nEscResult = IDCANCEL;
    m_btnClose.SetVisible(TRUE);
    m_nFocus = -1;
    return;
  }
  const ButtonSet& set = kButtonSets[kind];
  m_nEscResult = set.esc;
  m_btnClose.SetVisible(m_nEscResult > 0);
  int x = 255;
  for (int slot = 2; slot >= 0; --slot) {
    CGdiPlusButton& b = m_btnAnswer[slot];
    const int id = set.slot[slot];
    const BOOL wasVisible = b.IsVisible();
    if (id > 0) {
      m_nAnswerResult[slot] = id;
      b.SetCaption(Label(id));
      b.SetRect(x, kButtonTop, x + kButtonWidth, kButtonBottom);
      b.SetVisible(TRUE);
      x -= 85;
    } else {
      b.SetVisible(FALSE);
    }
    if (wasVisible != b.IsVisible() && m_hWnd) InvalidateRect(&b.GetRect(), TRUE);
  }
  // The keyboard starts on the first button, as on the system's box.
  m_nFocus = -1;
  for (int slot = 0; slot < 3 && m_nFocus < 0; ++slot)
    if (m_nAnswerResult[slot] > 0) m_nFocus = slot;
}

CGdiPlusButton* UMessageBox::Control(int index) {
  if (index == 0) return &m_btnClose;
  if (index >= 1 && index <= 3) return &m_btnAnswer[index - 1];
  return &m_link;
}

void UMessageBox::OnCancel() {
  if (m_nEscResult > 0) EndDialog(m_nEscResult);
}

void UMessageBox::OnMouseMove(UINT flags, CPoint point) {
  for (int i = 0; i <= 4; ++i) {
    CGdiPlusButton* c = Control(i);
    if (c->IsVisible()) c->OnMouse(WM_MOUSEMOVE, flags, &point);
  }
}

void UMessageBox::OnLButtonDown(UINT flags, CPoint point) {
  m_nPressed = -1;
  for (int i = 0; i <= 4; ++i) {
    CGdiPlusButton* c = Control(i);
    if (c->IsVisible() && c->OnMouse(WM_LBUTTONDOWN, flags, &point)) m_nPressed = i;
  }
  if (m_nPressed == -1) PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void UMessageBox::OnLButtonUp(UINT flags, CPoint point) {
  const int pressed = m_nPressed;
  int acted = -1;  // the control that took both the press and the release
  for (int i = 0; i <= 4; ++i) {
    CGdiPlusButton* c = Control(i);
    if (c->IsVisible() && c->OnMouse(WM_LBUTTONUP, flags, &point) && pressed == i) acted = i;
  }
  if (acted == 0) {
    PostMessage(WM_CLOSE);
  } else if (acted >= 1 && acted <= 3) {
    if (m_nAnswerResult[acted - 1] > 0) EndDialog(m_nAnswerResult[acted - 1]);
  } else if (acted == 4) {
    OpenLink(m_link.GetTarget());
  }
}

void UMessageBox::MoveFocus(int step) {
  if (m_nFocus < 0) return;
  for (int n = 1; n <= 3; ++n) {
    const int next = ((m_nFocus + step * n) % 3 + 3) % 3;
    if (m_nAnswerResult[next] > 0) {
      if (next != m_nFocus && m_hWnd) {
        InvalidateRect(&m_btnAnswer[m_nFocus].GetRect(), TRUE);
        InvalidateRect(&m_btnAnswer[next].GetRect(), TRUE);
      }
      m_nFocus = next;
      return;
    }
  }
}

void UMessageBox::OpenLink(const CString& url) {
  const QUrl target(QString::fromWCharArray(url.GetString(), url.GetLength()));
  // Only web addresses: the box opens pages, not programs or files.
  if (target.isValid() && (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")))
    platform::OpenInDesktopBrowser(url.GetString());
}

LRESULT UMessageBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
    BeginCaptionDrag(m_hWnd);
    return 0;
  }
  // The box draws its buttons itself, so it moves the keyboard among them:
  // Space presses the focused one, as on any button; Tab and the arrow keys
  // move on. Enter is left to the dialog, which ignores it (OnOK), so a
  // yes/no box is never answered by a key meant for something else.
  if (message == WM_KEYDOWN) {
    if (wParam == VK_SPACE) {
      // The repeats of a held key (bit 30: it was down already) answer no box.
      if (lParam & (1 << 30)) return 0;
      if (m_nFocus >= 0 && m_nAnswerResult[m_nFocus] > 0) EndDialog(m_nAnswerResult[m_nFocus]);
      return 0;
    }
    if (wParam == VK_TAB || wParam == VK_LEFT || wParam == VK_RIGHT) {
      const bool back = wParam == VK_LEFT || (wParam == VK_TAB && (::GetKeyState(VK_SHIFT) & 0x8000));
      MoveFocus(back ? -1 : 1);
      return 0;
    }
  }
  return CSkinDlg::WindowProc(message, wParam, lParam);
}

void UMessageBox::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  const int W = rc.Width(), H = rc.Height();
  CMemoryDC mem(&paint, &rc);
  if (m_bmpBody.GetSafeHandle()) {
    const CSize s = m_bmpBody.GetSize();
    m_bmpBody.Draw(&mem, 0, 0, W, H, 0, 0, s.cx, H);
  }
  if (m_bmpFrame.GetSafeHandle()) {
    const CSize s = m_bmpFrame.GetSize();
    const int w = s.cx, h = s.cy;
    CDC src;
    src.CreateCompatibleDC(&mem);
    CBitmap* old = src.SelectObject(&m_bmpFrame);
    const int oldMode = mem.SetStretchBltMode(HALFTONE);
    // The frame's 2-pixel border around the body.
    const auto pieces = platform::NinePieces(SIZE{w, h}, SIZE{W, H}, platform::NinePieceInsets{2, 2, 2, 2});
    for (int index : platform::kFrameBorderPieces) {
      const RECT& t = pieces[size_t(index)].target;
      const RECT& f = pieces[size_t(index)].source;
      mem.StretchBlt(t.left, t.top, t.right - t.left, t.bottom - t.top, &src, f.left, f.top, f.right - f.left,
                     f.bottom - f.top, SRCCOPY);
    }
    mem.SetStretchBltMode(oldMode);
    src.SelectObject(old);
  }
  m_btnClose.Draw(&mem);
  for (CGdiPlusButton& b : m_btnAnswer) b.Draw(&mem);
  if (m_nFocus >= 0 && m_btnAnswer[m_nFocus].IsVisible()) {
    CRect focus = m_btnAnswer[m_nFocus].GetRect();
    focus.DeflateRect(3, 3);
    mem.DrawFocusRect(&focus);
  }
  m_link.Draw(&mem);
  if (m_bmpTitleIcon.GetSafeHandle())
    m_bmpTitleIcon.DrawTransparent(&mem, m_rcIcon.left, m_rcIcon.top, m_rcIcon.Width(), m_rcIcon.Height(), 0);
  if (m_pSkinIcon)
    platform::Graphics(mem.GetSafeHdc()).DrawImage(m_pSkinIcon, 30, 60, 32, 32);
  else if (m_hSysIcon)
    ::DrawIconEx(mem.GetSafeHdc(), 30, 60, m_hSysIcon, 32, 32, 0, nullptr, DI_NORMAL);
  CFontCreator* fonts = CFontCreator::Instance();
  const int oldMode = mem.SetBkMode(TRANSPARENT);
  const COLORREF oldColor = mem.SetTextColor(0);
  HGDIOBJ oldFont = mem.SelectObject(fonts->Bold12());
  mem.TextOut(m_rcIcon.right + 5, 10, m_strCaption);
  mem.SelectObject(fonts->Normal12());
  CRect measure(70, 0, W - 5, H);
  mem.DrawText(m_strText, &measure, DT_CALCRECT | DT_WORDBREAK | DT_VCENTER);
  const int textHeight = measure.Height();
  CRect column(70, (H - textHeight) / 2, W - 5, (H - textHeight) / 2 + textHeight);
  mem.DrawText(m_strText, &column, DT_WORDBREAK | DT_VCENTER);
  mem.SelectObject(oldFont);
  mem.SetTextColor(oldColor);
  mem.SetBkMode(oldMode);
  if (m_bRgnPending) {
    ApplySkinWindowRgn(&mem, m_hWnd);
    m_bRgnPending = FALSE;
  }
}
