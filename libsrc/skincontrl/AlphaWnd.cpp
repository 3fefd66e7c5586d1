/*
 * Runs three pop-ups whose content and shape are worked out when they are shown. CAlphaWnd
 * composes its picture in a memory bitmap and hands it to the system as a layered window, so its
 * paint handler draws nothing. The two tips cut their window to a region, paint themselves in
 * OnPaint and rely on timers to go away. CBalloonTipCtrl shows at once, while CMyTip first waits
 * on timer 100 and then hides on timer 101. Text and position are stored before the window is
 * shown, because painting reads them later.
 */
#include "AlphaWnd.h"

#include <QGuiApplication>
#include <QObject>
#include <QWidget>

#include <platform/escape.h>
#include <uiskin/Logger.h>

#include "FontCreator.h"
#include "TipLogic.h"

bool LoadGdiplusImage(const CString& path, std::unique_ptr<platform::Picture>* out) {
  if (!out) return false;
  *out = platform::Picture::FromFile(path);
  if (!*out) {
    ::Logger::Instance().Write(LOG_LEVEL_ERROR, "AlphaWnd", __LINE__, L"open file failed,path=%s", path.GetString());
    return false;
  }
  return true;
}

// ---- CAlphaWnd -------------------------------------------------------------------------

CAlphaWnd::CAlphaWnd() = default;
CAlphaWnd::~CAlphaWnd() = default;

// Returns FALSE only when the window cannot be made. If the picture does not load, the window
// still exists, but m_nWidth and m_nHeight keep their former values and cx and cy are not applied.
BOOL CAlphaWnd::Create(CWnd* parent, const CString& imagePath, const CString& text, int cx, int cy, const RECT& rect) {
  if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"AlphaWnd", L"", WS_POPUP, rect, parent, 0)) return FALSE;
  m_strImagePath = imagePath;
  m_strText = text;
  if (LoadGdiplusImage(imagePath, &m_pImage)) {
    // The two sizes are chosen separately: with a 64 by 48 picture, cx 200 and cy -1 give 200 by
    // 48.
    m_nWidth = cx == -1 ? static_cast<int>(m_pImage->GetWidth()) : cx;
    m_nHeight = cy == -1 ? static_cast<int>(m_pImage->GetHeight()) : cy;
    MoveWindow(0, 0, m_nWidth, m_nHeight, TRUE);
  }
  UpdateLayered();
  return TRUE;
}

void CAlphaWnd::OnDrawLayer(CDC*, HBITMAP) {}

void CAlphaWnd::UpdateLayered() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  CRect wr;
  GetWindowRect(&wr);
  POINT dst{wr.left, wr.top};
  SIZE size{m_nWidth, m_nHeight};
  POINT src{0, 0};
  // AC_SRC_ALPHA takes the alpha of each pixel and scales it by m_nAlpha, so 255 leaves the
  // picture's own transparency unchanged.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, m_nAlpha, AC_SRC_ALPHA};
  // The picture is read again so that a file changed on disk shows.
  std::unique_ptr<platform::Picture> picture = platform::Picture::FromFile(m_strImagePath);
  CDC buffer;
  buffer.CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  if (picture) {
    bitmap = ::CreateDibSection32(m_nWidth, m_nHeight);
    if (bitmap) {
      old = buffer.SelectObject(bitmap);
      platform::Graphics g(buffer);
      g.SetSmoothingMode(platform::SmoothingMode::None);
      g.DrawImage(picture.get(), 0, 0, m_nWidth, m_nHeight);
    }
  }
  // UpdateLayeredWindow fails on a window without this style, so it is put back if it has been
  // removed.
  if (!(GetExStyle() & WS_EX_LAYERED)) ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_LAYERED);
  // Called even when the picture or the buffer could not be made; an override must then expect a
  // null bitmap, and the window keeps its former content.
  OnDrawLayer(&buffer, bitmap);
  if (bitmap) {
    HDC screen = ::GetDC(m_hWnd);
    ::UpdateLayeredWindow(m_hWnd, screen, &dst, &size, buffer, &src, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(m_hWnd, screen);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back in first.
    buffer.SelectObject(old);
    ::DeleteObject(bitmap);
  }
}

// The CPaintDC is needed although nothing is drawn: it validates the window, and without that
// WM_PAINT would keep coming.
void CAlphaWnd::OnPaint() { CPaintDC dc(this); }  // all drawing goes through UpdateLayered

void CAlphaWnd::OnDestroy() {
  m_pImage.reset();
  CWnd::OnDestroy();
}

// ---- CBalloonTipCtrl --------------------------------------------------------------------

CBalloonTipCtrl::CBalloonTipCtrl() = default;
CBalloonTipCtrl::~CBalloonTipCtrl() = default;  // brush and frame region go with their wrappers

BOOL CBalloonTipCtrl::Create(CWnd* owner) {
  m_hOwner = owner ? owner->GetSafeHwnd() : nullptr;
  if (!m_hOwner) return FALSE;
  if (!CreateEx(WS_EX_TOOLWINDOW, L"BalloonTipCtrl", L"", WS_POPUP, CRect(0, 0, 0, 0), owner, 0)) return FALSE;
  platform::MakeTipWindow(m_hWnd);
  m_brFrame.DeleteObject();
  m_brFrame.CreateSolidBrush(RGB(0, 0, 0));
  // Switching to another application hides the balloon.
  const HWND self = m_hWnd;
  // The widget is the context object, so Qt drops the connection when the widget is destroyed. The
  // lambda holds the window handle and not this, and checks it before use.
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, GetWidget(), [self](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive && ::IsWindow(self)) ::ShowWindow(self, SW_HIDE);
  });
  return TRUE;
}

void CBalloonTipCtrl::ShowTip(POINT point, const CString& text) {
  if (!m_hWnd) return;
  m_strText = text;
  m_ptTip = point;
  // Hidden while text, region and size change, so the new text is not seen in the old shape.
  ShowWindow(SW_HIDE);
  m_nWidth = tips::BalloonWidth(text.GetLength());
  HRGN shape = tips::MakeBalloonRegion(m_nWidth);
  m_rgnFrame.DeleteObject();
  // CombineRgn needs an existing region as its target, hence the empty one. The copy is kept for
  // the frame in OnPaint, because the shape itself is given away to the window.
  m_rgnFrame.CreateRectRgn(0, 0, 0, 0);
  ::CombineRgn(m_rgnFrame, shape, nullptr, RGN_COPY);
  ::SetWindowRgn(m_hWnd, shape, TRUE);  // the window owns it now
  const POINT origin = tips::BalloonOrigin(point, m_nWidth);
  SetWindowPos(nullptr, origin.x, origin.y, m_nWidth, tips::kBalloonHeight,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Setting a timer again under the same id restarts it: a second tip three seconds after the
  // first stays its full five seconds.
  SetTimer(100, 5000, nullptr);
}

BOOL CBalloonTipCtrl::RelayEvent(MSG* msg) {
  if (!m_hWnd || !msg) return FALSE;
  switch (msg->message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      ShowWindow(SW_HIDE);
      break;
    default:
      break;
  }
  return TRUE;
}

// The answer of RelayEvent is ignored and the message goes on to the base class, so closing the
// balloon does not swallow the click or key.
BOOL CBalloonTipCtrl::PreTranslateMessage(MSG* msg) {
  RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

void CBalloonTipCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(0xFF, 0xFF, 0xE1));
  HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal12());
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(10, 10, m_strText);
  dc.SelectObject(old);
  if (m_rgnFrame.GetSafeHandle() && m_brFrame.GetSafeHandle()) ::FrameRgn(dc, m_rgnFrame, m_brFrame, 1, 1);
}

void CBalloonTipCtrl::OnTimer(UINT_PTR id) {
  if (id == 100) {
    KillTimer(100);
    ShowWindow(SW_HIDE);
  }
}

void CBalloonTipCtrl::OnDestroy() {
  KillTimer(100);
  CWnd::OnDestroy();
}

// ---- CMyTip -----------------------------------------------------------------------------

CMyTip::CMyTip() : m_strClass(L"MyTip") {
  m_font.CreateFont(14, 0, 0, 0, 400, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, FF_SWISS, L"Arial");
}

CMyTip::~CMyTip() = default;

BOOL CMyTip::Create(CWnd* owner) {
  if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, m_strClass, L"", WS_POPUP, CRect(0, 0, 0, 0), owner, 0)) return FALSE;
  platform::MakeTipWindow(m_hWnd);
  return TRUE;
}

void CMyTip::AddTool(CWnd* tool, const CString& text) {
  // Tools are keyed by window handle, so adding one again replaces its text, and a tool without a
  // window is ignored.
  if (tool && tool->GetSafeHwnd()) m_tools[tool->GetSafeHwnd()] = text;
}

// Only stores the anchor and text and starts the delay. A call for another known tool within the
// delay replaces both and restarts timer 100, so only the later tip appears.
void CMyTip::ShowTip(CWnd* tool, const POINT* point) {
  if (!m_hWnd || !tool || !point) return;
  auto it = m_tools.find(tool->GetSafeHwnd());
  if (it == m_tools.end()) return;
  m_ptAnchor = *point;
  m_strCurrent = it->second;
  m_nTimer100 = SetTimer(100, m_nInitialDelay, nullptr);
}

SIZE CMyTip::MeasureText(CDC* dc) {
  CFont* old = dc->SelectObject(&m_font);
  CRect r(0, 0, 0, 0);
  // DT_CALCRECT only measures, growing the empty rectangle to fit the text. The font must be the
  // one OnPaint uses, or the window would not fit what is drawn.
  dc->DrawText(m_strCurrent, &r, DT_CALCRECT);
  dc->SelectObject(old);
  return SIZE{r.Width(), r.Height()};
}

void CMyTip::OnTimer(UINT_PTR id) {
  if (id == 100) {
    // Timers repeat until killed, so each stage stops its own. With the default delays the tip
    // appears 500 ms after ShowTip and hides 2000 ms after that.
    KillTimer(100);
    m_nTimer100 = 0;
    CClientDC dc(this);
    const tips::MyTipFrame f = tips::MyTipFrameFor(MeasureText(&dc), m_ptAnchor);
    ::SetWindowRgn(m_hWnd, tips::MakeMyTipRegion(f.width, f.height), TRUE);
    ::SetWindowPos(m_hWnd, HWND_TOP, f.origin.x, f.origin.y, f.width, f.height + 15, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Invalidate(FALSE);
    UpdateWindow();
    m_nTimer101 = SetTimer(101, m_nHideDelay, nullptr);
  } else if (id == 101) {
    ShowWindow(SW_HIDE);
    KillTimer(101);
    m_nTimer101 = 0;
  }
}

void CMyTip::OnPaint() {
  CPaintDC dc(this);
  const int saved = dc.SaveDC();
  // Computed again from the same text and anchor as in OnTimer, so the painted shape matches the
  // window's region.
  const tips::MyTipFrame f = tips::MyTipFrameFor(MeasureText(&dc), m_ptAnchor);
  CRgn shape;
  // This region belongs to shape and is freed with it, unlike the one in OnTimer, which
  // SetWindowRgn hands to the system.
  shape.Attach(tips::MakeMyTipRegion(f.width, f.height));
  CBrush fill(RGB(0xFF, 0xFA, 0xD7)), frame(RGB(0x19, 0x55, 0x5F));
  ::FillRgn(dc, shape, fill);
  ::FrameRgn(dc, shape, frame, 1, 1);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0x64, 0x64, 0x64));
  dc.SelectObject(&m_font);
  CRect rc;
  GetClientRect(&rc);
  // The client area starts at 0,0, so the text begins at 0 - 5 + 8 = 3 on both axes, while the
  // right and bottom edges reach 5 past the client area.
  rc.InflateRect(5, 5);
  rc.left += 8;
  rc.top += 8;
  dc.DrawText(m_strCurrent, &rc, 0);
  dc.RestoreDC(saved);
}

void CMyTip::OnDestroy() {
  KillTimer(100);
  KillTimer(101);
  m_nTimer100 = m_nTimer101 = 0;
  m_tools.clear();
  CWnd::OnDestroy();
}
