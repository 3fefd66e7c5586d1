// An off-screen buffer for one paint: everything drawn into it is copied
// to the target DC when it goes.
#pragma once

#include <platform/dc.h>

#include "DrawHelpers.h"

class CMemoryDC : public CDC {
 public:
  // A buffer of the rectangle's size; drawing uses the target's
  // coordinates (the rectangle's top-left is the buffer's first pixel).
  CMemoryDC(CDC* target, const RECT* rect);
  ~CMemoryDC() override;
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

  const CRect& GetRect() const { return m_rect; }

 private:
  CBitmap m_bitmap;
  HGDIOBJ m_oldBitmap = nullptr;
  CDC* m_pTarget = nullptr;
  CRect m_rect;
};
