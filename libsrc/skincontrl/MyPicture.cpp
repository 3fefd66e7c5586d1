#include "MyPicture.h"

BOOL CMyPicture::Load(const CString& path) {
  m_picture = platform::Picture::FromFile(path);
  return m_picture != nullptr;
}

BOOL CMyPicture::GetSize(SIZE* out) const {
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
