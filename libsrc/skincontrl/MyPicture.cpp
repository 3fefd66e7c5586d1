/*
 * Holds one picture, set by Load or the constructor, which GetSize and both Render overloads only
 * read, returning FALSE while there is none.
 */
#include "MyPicture.h"

#include <QPainter>

BOOL CMyPicture::Load(const CString& path) {
  // A failed load also drops the picture held before.
  m_picture = platform::Picture::FromFile(path);
  return m_picture != nullptr;
}

BOOL CMyPicture::GetSize(SIZE* out) const {
  // On FALSE `out` stays unwritten.
  if (!m_picture || !out) return FALSE;
  out->cx = static_cast<LONG>(m_picture->GetWidth());
  out->cy = static_cast<LONG>(m_picture->GetHeight());
  return TRUE;
}

BOOL CMyPicture::Render(HDC dc, int x, int y) const {
  if (!m_picture) return FALSE;
  platform::Graphics g(dc);
  return g.DrawImage(m_picture.get(), x, y);
}

BOOL CMyPicture::Render(QPainter& painter, int x, int y) const {
  if (!m_picture) return FALSE;
  const QImage& frame = m_picture->Frame();
  // Drawn in units: a 2x picture covers its own size, as with a DC.
  painter.drawImage(QRectF(x, y, m_picture->GetWidth(), m_picture->GetHeight()), frame, QRectF(frame.rect()));
  // QPainter::drawImage returns nothing, so TRUE means only that a picture was held.
  return TRUE;
}
