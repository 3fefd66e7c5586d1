// A picture used for tiled backgrounds: its size in pixels and drawing it
// upright at a point.
#pragma once

#include <memory>

#include <platform/dc.h>
#include <platform/image.h>

class QPainter;

class CMyPicture {
 public:
  CMyPicture() = default;
  explicit CMyPicture(std::unique_ptr<platform::Picture> picture) : m_picture(std::move(picture)) {}
  BOOL Load(const CString& path);
  BOOL GetSize(SIZE* out) const;
  BOOL Render(HDC dc, int x, int y) const;
  // The same onto a painter (a widget drawn by its toolkit, not by a DC).
  BOOL Render(QPainter& painter, int x, int y) const;
  bool IsLoaded() const { return m_picture != nullptr; }

 private:
  std::unique_ptr<platform::Picture> m_picture;
};
