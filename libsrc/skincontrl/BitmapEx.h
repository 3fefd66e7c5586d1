// A bitmap object over a pooled bitmap: it draws it plainly, stretched or
// with one colour left out, and never deletes the handle it holds.
#pragma once

#include <platform/cstring.h>
#include <platform/dc.h>

class CBitmapEx : public CBitmap {
 public:
  CBitmapEx() = default;
  explicit CBitmapEx(const CString& path) : m_strPath(path) {}
  ~CBitmapEx() override;

  // Copies the block (srcX, srcY) cx x cy to (x, y); when srcCx and srcCy
  // are both non-zero the block (srcX, srcY, srcCx, srcCy) is stretched
  // into (x, y, cx, cy) instead. FALSE without a DC or a bitmap.
  BOOL Draw(CDC* dc, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx, int srcCy);
  // Copies the cx x cy block at (srcX, 0) leaving out magenta (0xFF00FF).
  BOOL DrawTransparent(CDC* dc, int x, int y, int cx, int cy, int srcX);
  // The same with a chosen key colour, stretching when the sizes differ.
  BOOL DrawTransparentEx(CDC* dc, int x, int y, int cx, int cy, COLORREF key, int srcX, int srcY, int srcCx, int srcCy);
  CSize GetSize() const;
  const CString& GetPath() const { return m_strPath; }

 protected:
  // Runs on the colour copy of the source block before it is masked.
  virtual void OnDrawOverlay(CDC* dc, int x, int y, int cx, int cy);

 private:
  CString m_strPath;
};
