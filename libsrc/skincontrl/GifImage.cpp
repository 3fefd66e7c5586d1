/*
 * Loads a picture, tracks its current frame and draws that frame scaled. The owner alternates
 * DrawFrame, which returns the wait, with NextFrame, which wraps to the first frame after the
 * last.
 */
#include "GifImage.h"

CGifImage::CGifImage() = default;
CGifImage::~CGifImage() = default;

void CGifImage::Load(LPCWSTR path) {
  m_pImage = platform::Picture::FromFile(path ? CString(path) : CString());
  m_nCurrent = 0;
  m_nFrameCount = 0;
  m_bHasDelays = false;
  m_bLoaded = FALSE;
  if (!m_pImage || m_pImage->GetFrameCount() == 0) return;
  m_nFrameCount = m_pImage->GetFrameCount();
  // DrawFrame indexes the delays by frame; with fewer delays than frames the picture counts as
  // loaded but is not drawn.
  m_bHasDelays = m_pImage->GetFrameDelays().size() >= m_nFrameCount;
  m_bLoaded = TRUE;
}

SIZE CGifImage::GetSize() const {
  if (!m_bLoaded) return SIZE{0, 0};
  return SIZE{static_cast<LONG>(m_pImage->GetWidth()), static_cast<LONG>(m_pImage->GetHeight())};
}

int CGifImage::DrawFrame(HDC dc, const RECT* rect) {
  if (!m_bLoaded || !m_bHasDelays || !rect) return 0;
  // SetCurrentFrame checks nothing; a negative index turns into a huge UINT and falls back to
  // frame 0.
  const UINT frame = static_cast<UINT>(m_nCurrent) < m_nFrameCount ? static_cast<UINT>(m_nCurrent) : 0;
  m_pImage->SelectActiveFrame(frame);
  platform::Graphics g(dc);
  g.DrawImage(m_pImage.get(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  // Turns hundredths of a second into milliseconds: 5 gives 50.
  return static_cast<int>(m_pImage->GetFrameDelays()[frame]) * 10;
}

void CGifImage::Draw(HDC dc, int x, int y) {
  const SIZE s = GetSize();
  const RECT r{x, y, x + s.cx, y + s.cy};
  DrawFrame(dc, &r);
}

void CGifImage::NextFrame() {
  m_nCurrent = m_nFrameCount == 0 ? 0 : static_cast<int>((m_nCurrent + 1) % m_nFrameCount);
}
