#include "MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* target, const RECT* rect) : m_pTarget(target), m_rect(rect) {
  CreateCompatibleDC(target);
  m_bitmap.CreateCompatibleBitmap(target, std::max(1, m_rect.Width()), std::max(1, m_rect.Height()));
  m_oldBitmap = CDC::SelectObject(m_bitmap.m_hObject);
  // Drawing uses the target's coordinates whatever the rectangle's corner.
  SetViewportOrg(-m_rect.left, -m_rect.top);
  // The buffer starts as the target shows, so that pictures with
  // transparent parts (rounded PNG corners) are laid over the background.
  if (target && target->GetSafeHdc())
    BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), target, m_rect.left, m_rect.top, SRCCOPY);
}

CMemoryDC::~CMemoryDC() {
  if (m_pTarget && m_pTarget->GetSafeHdc() && m_hDC)
    m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
  if (m_hDC) CDC::SelectObject(m_oldBitmap);
  m_bitmap.DeleteObject();
}

void CBackdrop::Paint(CDC& dc, const RECT& area, SIZE size, const void* key, const std::function<void(CDC&)>& draw) {
  if (size.cx <= 0 || size.cy <= 0) return;
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  if (!m_bitmap.GetSafeHandle() || m_size != CSize(size) || m_key != key) {
    m_bitmap.DeleteObject();
    m_bitmap.CreateCompatibleBitmap(&dc, size.cx, size.cy);
    m_size = size;
    m_key = key;
    HGDIOBJ was = mem.SelectObject(m_bitmap.m_hObject);
    draw(mem);
    mem.SelectObject(was);
  }
  HGDIOBJ was = mem.SelectObject(m_bitmap.m_hObject);
  dc.BitBlt(area.left, area.top, area.right - area.left, area.bottom - area.top, &mem, area.left, area.top, SRCCOPY);
  mem.SelectObject(was);
}
