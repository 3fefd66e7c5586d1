/*
 * Lays a layered guide window over the main frame and closes it after two steps. ShowOver sets the
 * step, the overlay rectangles and the timer; OnDrawLayer paints from those rectangles. Timer
 * ticks and clicks both lead to NextStep, while Escape and the close button post WM_CLOSE
 * directly.
 */
#include "frame/HallGuide.h"

#include <algorithm>
#include <memory>

#include <platform/dc.h>
#include <platform/escape.h>
#include <platform/image.h>

#include "BitmapPool.h"

namespace {

std::unique_ptr<platform::Picture> SkinPicture(const wchar_t* name) {
  return platform::Picture::FromFile(GetSkinFolder() + name);
}

}  // namespace

BOOL CLobbyHallGuide::ShowOver(CWnd* parent, const CRect& area, const CRect& lobby) {
  m_step = kFirstStep;
  if (!m_hWnd && !Create(parent, GetSkinFolder() + L"guide/black_bg.png", CString(), area.Width(), area.Height(), area))
    return FALSE;
  m_nWidth = area.Width();
  m_nHeight = area.Height();
  MoveWindow(area.left, area.top, area.Width(), area.Height(), FALSE);
  m_highlight = lobby;
  // From screen to overlay coordinates: with the area's top at 50 and the lobby's at 80, the
  // callout's top is 175. A close picture 24 high then sits at y 151.
  m_highlight.OffsetRect(-area.left, -area.top + 145);
  const std::unique_ptr<platform::Picture> close = SkinPicture(L"guide/close.png");
  const CSize closeSize =
      close ? CSize(static_cast<int>(close->GetWidth()), static_cast<int>(close->GetHeight())) : CSize(24, 24);
  // At the callout's top right, kept inside the overlay.
  const int x = std::min<int>(m_highlight.right - 2, m_nWidth - closeSize.cx);
  const int y = std::max<int>(0, m_highlight.top - closeSize.cy);
  m_closeRect = CRect(CPoint(x, y), closeSize);
  UpdateLayered();
  ShowWindow(SW_SHOWNOACTIVATE);
  platform::HoldEscape(m_hWnd, parent ? parent->GetSafeHwnd() : nullptr);
  // A window kept from an earlier showing does not pass through OnCreate again, so the three
  // seconds are restarted here.
  KillTimer(kStepTimer);
  SetTimer(kStepTimer, 3000, nullptr);
  return TRUE;
}

int CLobbyHallGuide::OnCreate(LPCREATESTRUCTW cs) {
  if (CAlphaWnd::OnCreate(cs) == -1) return -1;
  KillTimer(kStepTimer);
  SetTimer(kStepTimer, 3000, nullptr);
  return 0;
}

void CLobbyHallGuide::OnTimer(UINT_PTR id) {
  if (id == kStepTimer) {
    // The timer keeps running after the first step: untouched, the guide moves on at 3 s and
    // closes at 6 s. A click does not restart it, so after a click at 1 s the tick at 3 s closes
    // the guide.
    NextStep();
    return;
  }
  CAlphaWnd::OnTimer(id);
}

LRESULT CLobbyHallGuide::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    PostMessage(WM_CLOSE);
    return 0;
  }
  return CAlphaWnd::WindowProc(message, wParam, lParam);
}

void CLobbyHallGuide::OnLButtonDown(UINT flags, CPoint point) {
  if (m_closeRect.PtInRect(point))
    PostMessage(WM_CLOSE);
  else
    NextStep();
  CAlphaWnd::OnLButtonDown(flags, point);
}

void CLobbyHallGuide::NextStep() {
  if (m_step != kFirstStep) {
    // Stops further ticks from posting another close while the first is still queued.
    KillTimer(kStepTimer);
    PostMessage(WM_CLOSE);
    return;
  }
  ++m_step;
  UpdateLayered();
}

void CLobbyHallGuide::OnDrawLayer(CDC* buffer, HBITMAP bufferBitmap) {
  if (!buffer || !bufferBitmap) return;
  // The veil goes first, as the pictures lie on top of it. A picture that fails to load is left
  // out, but the close rectangle still takes clicks.
  m_veil.DrawLayer(*this, *buffer, bufferBitmap, m_strImagePath);
  platform::Graphics g(*buffer);
  if (const auto callout = SkinPicture(L"guide/main_list.png"))
    g.DrawImage(callout.get(), m_highlight.left + 2, m_highlight.top + 2, static_cast<int>(callout->GetWidth()),
                static_cast<int>(callout->GetHeight()));
  if (const auto close = SkinPicture(L"guide/close.png"))
    g.DrawImage(close.get(), m_closeRect.left, m_closeRect.top, m_closeRect.Width(), m_closeRect.Height());
}
