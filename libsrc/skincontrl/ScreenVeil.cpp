#include "ScreenVeil.h"

#include <algorithm>
#include <cstring>

bool ClearLayerBuffer(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || ::GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm || !bm.bmBits || bm.bmBitsPixel != 32 ||
      bm.bmWidth <= 0)
    return false;
  // A high-density buffer holds more pixel rows than its height in units.
  const int density = std::max(1, static_cast<int>(bm.bmWidthBytes) / (4 * static_cast<int>(bm.bmWidth)));
  std::memset(bm.bmBits, 0, static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight) * density);
  return true;
}

bool CScreenVeil::DrawsUnder() { return !platform::CompositingActive(); }

void CScreenVeil::TakeUnder(CWnd& overlay) {
  if (!DrawsUnder() || !overlay.GetSafeHwnd() || overlay.IsWindowVisible()) return;
  CRect window;
  overlay.GetWindowRect(&window);
  // What lies under is the owner's window: painted now, so that a part just
  // shown (the lobby after a room's tab closed) is on the screen as it is.
  if (const HWND owner = ::GetParent(overlay.GetSafeHwnd()))
    if (const HWND top = ::GetAncestorTopLevel(owner)) ::UpdateWindow(top);
  m_under = platform::ScreenPicture(window);
}

void CScreenVeil::DrawLayer(CWnd& overlay, CDC& buffer, HBITMAP bitmap, const CString& veilPicture) {
  if (!DrawsUnder() || !bitmap) return;
  TakeUnder(overlay);
  CRect window;
  overlay.GetWindowRect(&window);
  ClearLayerBuffer(bitmap);
  if (!m_under) return;
  platform::Graphics g(buffer);
  g.DrawImage(m_under.get(), 0, 0, window.Width(), window.Height());
  if (std::unique_ptr<platform::Picture> veil = platform::Picture::FromFile(veilPicture))
    g.DrawImage(veil.get(), 0, 0, window.Width(), window.Height());
}

bool CScreenVeil::Paint(CDC& dc, int width, int height, COLORREF colour, BYTE alpha) const {
  if (!DrawsUnder() || !m_under) return false;
  platform::Graphics g(dc);
  g.DrawImage(m_under.get(), 0, 0, width, height);
  g.FillRectangle(platform::MakeARGB(alpha, GetRValue(colour), GetGValue(colour), GetBValue(colour)), 0, 0, width,
                  height);
  return true;
}
