/*
 * Composes the banner in an off-screen 32-bit bitmap and hands it to the system as a layered
 * window with per-pixel alpha. A size change leads to Render, which draws only once a name is set;
 * setting the name alone redraws nothing. The skin picture decides the height, which the caller
 * can read back after drawing.
 */
#include "TipsWnd.h"

#include <algorithm>
#include <memory>

#include "BitmapPool.h"
#include "FontCreator.h"

#include <platform/dc.h>
#include <platform/image.h>

int CTipsWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // UpdateLayeredWindow fails on a window without this style, so it is added when the creator did
  // not pass it.
  if (!(GetExStyle() & WS_EX_LAYERED)) ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_LAYERED);
  return 0;
}

void CTipsWnd::Render(int width) {
  if (m_name.IsEmpty() || width <= 0) return;
  m_renderWidth = width;
  if (!GetSafeHwnd()) return;
  std::unique_ptr<platform::Picture> picture = platform::Picture::FromFile(GetSkinFolder() + L"bgTipsWnd.png");
  const int h = picture ? static_cast<int>(picture->GetHeight()) : 0;
  m_renderHeight = h;
  if (h <= 0) return;  // no banner picture: a banner of height 0
  const int pw = static_cast<int>(picture->GetWidth());
  HBITMAP bitmap = ::CreateDibSection32(width, h);
  if (!bitmap) return;
  CDC buffer;
  buffer.CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = buffer.SelectObject(bitmap);
  {
    // Left 80 pixels, the 10-pixel slice from x 80 repeated, right 20.
    platform::Graphics g(buffer);
    g.DrawImage(picture.get(), 0, 0, 80, h, 0, 0, 80, h);
    // At width 305 this gives 205 / 10 + 1 = 21 slices, up to x 290; the extra one closes the gap
    // before the right end, drawn from x 285.
    for (int i = 0, x = 80; i < (width - 100) / 10 + 1; ++i, x += 10)
      g.DrawImage(picture.get(), x, 0, 10, h, 80, 0, 10, h);
    g.DrawImage(picture.get(), width - 20, 0, 20, h, pw - 20, 0, 20, h);
  }
  // "欢迎 ", the name in bold, the applause, one after the other.
  HFONT plain = CFontCreator::Instance()->MakeFont(-14, FW_NORMAL);
  HFONT bold = CFontCreator::Instance()->MakeFont(-17, FW_BOLD);
  ::SetBkMode(buffer, TRANSPARENT);
  ::SetTextColor(buffer, RGB(0, 0, 0));
  int x = 65;
  auto put = [&](HFONT font, const CString& text, int y) {
    HGDIOBJ old = ::SelectObject(buffer, font);
    ::TextOutW(buffer, x, y, text.GetString(), text.GetLength());
    SIZE size{};
    ::GetTextExtentPoint32W(buffer, text.GetString(), text.GetLength(), &size);
    // Moves the pen on, so the next text starts where this one ended.
    x += size.cx;
    ::SelectObject(buffer, old);
  };
  put(plain, Greeting(), 4 + std::max(0, (h - 30) / 2));
  // One pixel higher than its neighbours: at a height of 54 the name is at y 15 and the plain
  // texts at 16.
  put(bold, m_name, 3 + std::max(0, (h - 30) / 2));
  put(plain, Applause(), 4 + std::max(0, (h - 30) / 2));
  ::DeleteObject(plain);
  ::DeleteObject(bold);
  CRect wr;
  GetWindowRect(&wr);
  POINT dst{wr.left, wr.top}, src{0, 0};
  SIZE size{width, h};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = ::GetDC(m_hWnd);
  ::UpdateLayeredWindow(m_hWnd, screen, &dst, &size, buffer, &src, 0, &blend, ULW_ALPHA);
  ::ReleaseDC(m_hWnd, screen);
  // The banner's rounded shape: without a compositor its transparent corners
  // would be black.
  ::SetWindowRgn(m_hWnd, ::CreateRoundRectRgn(0, 0, width + 1, h + 1, 12, 12), TRUE);
  // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
  buffer.SelectObject(oldBitmap);
  ::DeleteObject(bitmap);
}

void CTipsWnd::OnSize(UINT type, int cx, int cy) {
  Render(cx);
  CWnd::OnSize(type, cx, cy);
}
