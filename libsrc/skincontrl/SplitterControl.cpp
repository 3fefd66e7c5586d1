/*
 * Lets the user drag a thin bar while the bar itself stays put: an overlay line follows the mouse,
 * and the bar moves once, on release. Button-down takes the bar's centre as the start, each mouse
 * move erases the line at the old point and draws it at the new one, and button-up erases it,
 * moves the bar and sends the parent the distance. Because drawing is a toggle, m_nCurX and
 * m_nCurY must still hold the last drawn point when the line is erased. They are kept in screen
 * coordinates; clamping and moving work in the parent's client coordinates.
 */
#include "SplitterControl.h"

#include <QPainter>
#include <QWidget>

#include "MemoryDC.h"
#include "SliderMath.h"

namespace {
// The class's two cursors, loaded by the first splitter created.
HCURSOR g_cursors[2] = {nullptr, nullptr};
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | 0x0100;  // SS_NOTIFY
}  // namespace

// The dotted drag line: a top-most, click-through overlay two pixels thick
// across the bar's rectangle. On the desktop this was drawn inverted on the
// screen; an overlay that is shown, moved and hidden gives the same look
// without touching what other windows painted.
class SplitterDragLine {
 public:
  void Toggle(const RECT& bar, int orientation, int x, int y) {
    if (!widget_) {
      // Made at the first drag. Having no parent makes it a top-level window, so its geometry is
      // in screen coordinates like the rectangle passed in.
      widget_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
      widget_->setAttribute(Qt::WA_ShowWithoutActivating);
      widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget_->setAutoFillBackground(true);
      QPalette pal = widget_->palette();
      pal.setBrush(QPalette::Window, QBrush(Qt::black, Qt::Dense4Pattern));
      widget_->setPalette(pal);
    }
    // A vertical bar uses only x, a horizontal one only y. With top 20, bottom 220 and x = 100 the
    // line starts at (99, 20), 2 wide and 200 high.
    QRect r = orientation == splitter::kVertical ? QRect(x - 1, bar.top, 2, bar.bottom - bar.top)
                                                 : QRect(bar.left, y - 1, bar.right - bar.left, 2);
    // Only an exact repeat of the visible rectangle hides the line; any other rectangle moves the
    // one line there.
    if (widget_->isVisible() && widget_->geometry() == r) {
      widget_->hide();
      return;
    }
    widget_->setGeometry(r);
    widget_->show();
  }
  bool Shown() const { return widget_ && widget_->isVisible(); }
  void Hide() {
    if (widget_) widget_->hide();
  }

 private:
  std::unique_ptr<QWidget> widget_;
};

CSplitterControl::CSplitterControl() = default;

CSplitterControl::~CSplitterControl() = default;  // the grip picture belongs to the pool

// The style argument is ignored in favour of kBarStyle. Both limits are reset at the end, so
// m_nMin and m_nMax have to be set after this call.
void CSplitterControl::Create(DWORD, const RECT& rect, CWnd* parent, UINT id) {
  m_nOrientation = splitter::OrientationOf(rect);
  const RECT bar = splitter::BarRect(rect, m_nOrientation);
  CStatic::CreateEx(0, nullptr, L"", kBarStyle, bar, parent, id);
  if (!g_cursors[0]) {
    const LPCWSTR name = m_bMovable ? IDC_SIZENS : IDC_ARROW;
    g_cursors[0] = ::LoadCursorW(nullptr, name);
    g_cursors[1] = ::LoadCursorW(nullptr, name);
  }
  m_nMin = 0;
  m_nMax = 0;
}

bool CSplitterControl::IsDragLineShown() const { return m_line && m_line->Shown(); }

void CSplitterControl::DrawDragLine(CDC*, int x, int y) {
  if (!m_bMovable) return;
  if (!m_line) m_line = std::make_unique<SplitterDragLine>();
  CRect bar;
  GetWindowRect(&bar);
  m_line->Toggle(bar, m_nOrientation, x, y);
}

void CSplitterControl::MoveSplitter(int x, int y) {
  CWnd* parent = GetParent();
  if (!parent || !parent->IsWindow()) return;
  // MoveWindow places a child in its parent's client coordinates, so the screen rectangle is
  // converted first.
  CRect bar;
  GetWindowRect(&bar);
  parent->ScreenToClient(&bar);
  const RECT moved = splitter::MovedBar(bar, m_nOrientation, x, y);
  MoveWindow(&moved, TRUE);
}

void CSplitterControl::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, m_crBack);
  if (!m_bmpGrip.GetSafeHandle()) return;
  const CSize size = m_bmpGrip.GetSize();
  const RECT cell = splitter::GripCell(size.cx, size.cy, m_nOrientation, m_bDragging ? 2 : 0);
  const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
  // Centres the cell: a 4-pixel cell in a 6-pixel bar starts at 1. A cell larger than the bar gets
  // a negative offset and is cut on both sides.
  m_bmpGrip.Draw(&dc, (rc.Width() - cw) / 2, (rc.Height() - ch) / 2, cw, ch, cell.left, cell.top, 0, 0);
}

BOOL CSplitterControl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (m_bEnabled && hitTest == HTCLIENT) {
    ::SetCursor(g_cursors[m_nOrientation == splitter::kVertical ? 0 : 1]);
    return FALSE;
  }
  return CStatic::OnSetCursor(wnd, hitTest, message);
}

void CSplitterControl::OnLButtonDown(UINT, CPoint) {
  Default();
  if (!m_bMovable || !m_bEnabled) return;
  m_bDragging = TRUE;
  Invalidate(TRUE);
  // The bar is only a few pixels thick; without the capture, moves and the release outside it
  // would go to other windows.
  SetCapture();
  CRect bar;
  GetWindowRect(&bar);
  // The drag starts at the bar's centre, not at the click, because MoveSplitter later puts the
  // centre on the end point. Both ends of the distance are then centres.
  m_nCurX = (bar.left + bar.right) / 2;
  m_nCurY = (bar.top + bar.bottom) / 2;
  m_nStart = CurrentOnAxis();
  DrawDragLine(nullptr, m_nCurX, m_nCurY);
}

void CSplitterControl::OnMouseMove(UINT, CPoint point) {
  if (!m_bEnabled) return;
  if (m_bDragging) {
    // Erases the line, so it must run before m_nCurX and m_nCurY change.
    DrawDragLine(nullptr, m_nCurX, m_nCurY);
    POINT p = point;
    ClientToScreen(&p);
    CWnd* parent = GetParent();
    if (parent) parent->ScreenToClient(&p);
    // The limits are in the parent's client coordinates, hence the conversion before this step and
    // back to the screen after it.
    p = splitter::ClampPoint(p, m_nMin, m_nMax);
    if (parent) parent->ClientToScreen(&p);
    m_nCurX = p.x;
    m_nCurY = p.y;
    DrawDragLine(nullptr, m_nCurX, m_nCurY);
  }
  Default();
}

void CSplitterControl::OnLButtonUp(UINT, CPoint) {
  if (!m_bEnabled) return;
  // A local copy still names the window after the parent's handler has run, whatever became of the
  // bar.
  const HWND self = m_hWnd;
  if (m_bDragging) {
    DrawDragLine(nullptr, m_nCurX, m_nCurY);
    m_bDragging = FALSE;
    Invalidate(TRUE);
    // The owner is the parent here: child windows have no separate owner.
    CWnd* target = GetParent();
    if (target && target->IsWindow()) {
      // The end point is the last one OnMouseMove stored, already clamped; the release position
      // itself is not used.
      POINT p{m_nCurX, m_nCurY};
      target->ScreenToClient(&p);
      // Moves before notifying, so a parent that lays out its panes in the handler finds the bar
      // in its new place.
      MoveSplitter(p.x, p.y);
      SplitterMoveNotify notify{};
      notify.hdr.hwndFrom = m_hWnd;
      notify.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
      notify.hdr.code = SPLITTER_MOVED;
      // Negative for a move left or up. A centre going from 103 to 150 gives 47; a click without a
      // move gives 0.
      notify.delta = CurrentOnAxis() - m_nStart;
      target->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&notify));
    }
  }
  // The owner may have destroyed the bar while it handled the notice.
  if (!::IsWindow(self)) {
    ::ReleaseCapture();
    return;
  }
  if (CWnd* parent = GetParent()) parent->Invalidate(TRUE);
  Default();
  ::ReleaseCapture();
}

void CSplitterControl::OnDestroy() {
  // The overlay is not a child of the bar, so destroying the bar's window in mid-drag would not
  // take it off the screen.
  if (m_line) m_line->Hide();
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  CStatic::OnDestroy();
}
