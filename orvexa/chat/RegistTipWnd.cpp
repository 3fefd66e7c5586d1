/*
 * Plays an animated picture in a small child window and turns a click on it into a message posted
 * to the receiver. One 500 ms timer steps the animation and takes the hover tip away again, while
 * mouse moves set the tip and the hand cursor. Timer, moves and clicks test the same rectangle,
 * m_hot. The picture exists only between OnCreate and OnDestroy, so the code that uses it checks
 * it first.
 */
#include "RegistTipWnd.h"

#include <BitmapPool.h>
#include <GifImage.h>

#include <QWidget>

#include <platform/dc.h>
#include <platform/onscreen.h>

namespace chat {

CRegistTipWnd::CRegistTipWnd() = default;
CRegistTipWnd::~CRegistTipWnd() = default;

int CRegistTipWnd::CurrentFrame() const { return m_picture ? m_picture->GetCurrentFrame() : 0; }

int CRegistTipWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  if (!m_picture) {
    m_picture = std::make_unique<CGifImage>();
    m_picture->Load(GetSkinFolder() + L"guide/click_regist.gif");
  }
  // Only draws and follows the pointer: hidden (a signed-in member's room)
  // or unseen, it wakes nobody.
  platform::SetTimerWhileSeen(m_hWnd, kTimerFrame, 500);
  return 0;
}

void CRegistTipWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  // The hot area keeps the picture's fixed size at the top left corner, however large the client
  // is.
  m_hot = CRect(rc.left, rc.top, rc.left + kWidth, rc.top + kHeight);
}

void CRegistTipWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  CDC memory;
  memory.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
  CBitmap* old = memory.SelectObject(&bitmap);
  // OnEraseBkgnd erases nothing, so this fill is what clears the previous frame. A COLORREF holds
  // blue in its high byte: 0xFDF7F0 is RGB(240, 247, 253).
  memory.FillSolidRect(&rc, 0xFDF7F0);
  if (m_picture && m_picture->GetFrameCount() > 0) {
    const RECT frame{0, 0, kWidth, kHeight};
    m_picture->DrawFrame(memory.GetSafeHdc(), &frame);
  }
  dc.BitBlt(0, 0, rc.Width(), rc.Height(), &memory, 0, 0, SRCCOPY);
  // GDI does not delete a bitmap that is still selected, so the old one goes back first.
  memory.SelectObject(old);
}

void CRegistTipWnd::ShowTip(bool show) {
  m_tipShown = show;
  if (QWidget* w = GetWidget()) w->setToolTip(show ? QStringLiteral("点我注册") : QString());
}

void CRegistTipWnd::OnTimer(UINT_PTR id) {
  // Hidden (a signed-in member's room), the picture stands still and the
  // cursor is not asked for.
  if (id == kTimerFrame && IsWindowVisible()) {
    if (m_picture) {
      const int count = static_cast<int>(m_picture->GetFrameCount());
      // Wraps round: of 4 frames, 3 is followed by 0. A count of 0 must not reach the modulo.
      m_picture->SetCurrentFrame(count > 0 ? (m_picture->GetCurrentFrame() + 1) % count : 0);
    }
    InvalidateRect(&m_hot, FALSE);
    if (m_tipShown) {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      ScreenToClient(&cursor);
      // No move arrives once the cursor has left the window, so the tip is dropped here.
      if (!m_hot.PtInRect(cursor)) ShowTip(false);
    }
  }
  CWnd::OnTimer(id);
}

void CRegistTipWnd::OnDestroy() {
  KillTimer(kTimerFrame);
  m_picture.reset();
  CWnd::OnDestroy();
}

LRESULT CRegistTipWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE: {
      const bool inside = m_hot.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      ::SetCursor(::LoadCursorW(nullptr, inside ? IDC_HAND : IDC_ARROW));
      if (inside && !m_tipShown) ShowTip(true);
      break;
    }
    case WM_LBUTTONDOWN:
      // Without a receiver a click does nothing.
      if (m_receiver && m_hot.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))))
        ::PostMessageW(m_receiver, WM_ROOM_PROMPTREG, 0, 0);
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace chat
