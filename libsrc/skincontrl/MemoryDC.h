// An off-screen buffer for one paint: everything drawn into it is copied
// to the target DC when it goes.
#pragma once

#include <functional>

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

// What a window draws the same at every paint (its skin picture, frame and
// fixed titles), kept at the window's size: a paint that repaints a small
// part (an animated badge, a clock) copies that part instead of stretching
// and drawing the whole window again. Drawn anew when the window's size or
// the key (the picture it is drawn from) changes.
class CBackdrop {
 public:
  // Copies `area` of the backdrop of a window of `size` into `dc` (the
  // window's coordinates); `draw` draws the whole backdrop when it is due.
  void Paint(CDC& dc, const RECT& area, SIZE size, const void* key, const std::function<void(CDC&)>& draw);

 private:
  CBitmap m_bitmap;
  CSize m_size{0, 0};
  const void* m_key = nullptr;
};
