/*
 * Paints a button from one bitmap strip whose frames lie side by side. SetBitmap borrows the strip
 * from BitmapPool and stores its size and frame count; DrawItem picks a frame from these and the
 * button's state, fits it to the button and puts the caption on top. The button owns the CBitmapEx
 * wrapper but not the handle inside it, so the two are separated before the wrapper is deleted.
 */
#include "BMPButton.h"

#include <algorithm>

#include "DrawHelpers.h"

#include "BitmapPool.h"
#include "MemoryDC.h"

CBMPButton::CBMPButton() = default;

CBMPButton::~CBMPButton() { FreeStrip(); }

// Reached from SetBitmap, OnDestroy and the destructor; clearing the pointer makes a repeated call
// do nothing.
void CBMPButton::FreeStrip() {
  if (m_pBitmap) {
    m_pBitmap->Detach();  // pooled: never deleted here
    delete m_pBitmap;
    m_pBitmap = nullptr;
  }
}

BOOL CBMPButton::SetBitmap(LPCWSTR path, int frames) {
  FreeStrip();
  HBITMAP handle = nullptr;
  const CString full = ResolveSkinPath(path ? CString(path) : CString());
  BitmapPool::Instance()->GetBitmap(full, &handle);
  m_pBitmap = new CBitmapEx();
  // Without a handle the wrapper stays empty and the size becomes 0 by 0, and DrawItem then fills
  // the button with a plain colour.
  if (handle) m_pBitmap->Attach(handle);
  m_nFrames = frames;
  const CSize size = handle ? m_pBitmap->GetSize() : CSize();
  m_nWidth = size.cx;
  m_nHeight = size.cy;
  Redraw();
  return TRUE;
}

void CBMPButton::SetSelected(BOOL selected) {
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  Redraw();
}

// With a strip 400 wide and 4 frames, state 2 gives 200, or 100 when selected, while state 3 gives
// 300 even when selected. With 2 frames, selected gives 200 and the state does not matter. Other
// counts draw from 0.
int CBMPButton::FrameOffset(int frames, int stripWidth, BOOL selected, int state) {
  if (frames == 4) return (selected && state != 3 ? 1 : state) * (stripWidth / 4);
  if (frames == 2) return selected ? stripWidth / 2 : 0;
  return 0;
}

void CBMPButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* target = CDC::FromHandle(dis->hDC);
  const CRect rc(dis->rcItem);
  CMemoryDC mem(target, &rc);
  const int W = rc.Width(), H = rc.Height();
  if (m_pBitmap && m_pBitmap->GetSafeHandle()) {
    const int x0 = FrameOffset(m_nFrames, m_nWidth, m_bSelected, GetState());
    const int SH = m_nHeight;
    if (H == SH) {
      m_pBitmap->Draw(&mem, rc.left, rc.top, W, H, x0, 0, 0, 0);
    } else if (H < SH) {
      // Crops the strip evenly: with SH 30 and H 20, drawing starts at row 5.
      m_pBitmap->Draw(&mem, rc.left, rc.top, W, H, x0, (SH - H) / 2, 0, 0);
    } else {
      // Taller than the strip: centred, the bands above and below filled
      // with the strip's first row.
      const int G = (H - SH) / 2;
      m_pBitmap->Draw(&mem, rc.left, rc.top, W, G, x0, 0, W, 1);
      m_pBitmap->Draw(&mem, rc.left, rc.top + G, W, SH, x0, 0, 0, 0);
      // The lower band takes what is left, so an odd difference is covered: H 25 and SH 20 give
      // bands of 2 and 3 rows.
      m_pBitmap->Draw(&mem, rc.left, rc.top + G + SH, W, H - G - SH, x0, 0, W, 1);
    }
    // A button wider than its frame repeats the frame's last column instead
    // of showing the start of the next frame.
    const int fw = m_nFrames == 4 || m_nFrames == 2 ? m_nWidth / m_nFrames : m_nWidth;
    // With W 120 and fw 100, the last 20 columns are stretched from the single source column x0 +
    // 99.
    if (fw > 0 && W > fw)
      m_pBitmap->Draw(&mem, rc.left + fw, rc.top, W - fw, H, x0 + fw - 1, H < SH ? (SH - H) / 2 : 0, 1,
                      std::min(H, SH));
  } else {
    mem.FillSolidRect(&rc, IsWindowEnabled() ? ::GetSysColor(COLOR_BTNFACE) : 0xE9E9E9);
  }
  DrawText(&mem, rc);
}

void CBMPButton::DrawText(CDC* dc, const CRect& rect) {
  CString text = GetWindowText();
  text.Trim();
  if (text.IsEmpty()) return;
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  // A disabled button says so in its text too, whatever its picture shows.
  const COLORREF oldColor = dc->SetTextColor(IsWindowEnabled() ? m_crText : DisabledTextColor());
  HGDIOBJ oldFont = dc->SelectObject(TextFont());
  CRect r(rect.left + m_nTextLeft, rect.top + 2, rect.right - 2, rect.bottom - 2);
  dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldColor);
  dc->SetBkMode(oldMode);
}

void CBMPButton::OnDestroy() {
  FreeStrip();
  CButtonEx::OnDestroy();
}
