// An animated picture drawn frame by frame; the owner draws the current
// frame (the answer is the delay before the next one) and steps it on its
// own timer. Not a window.
#pragma once

#include <memory>

#include <platform/image.h>

class CGifImage {
 public:
  CGifImage();
  ~CGifImage();
  CGifImage(const CGifImage&) = delete;
  CGifImage& operator=(const CGifImage&) = delete;

  void Load(LPCWSTR path);
  BOOL IsLoaded() const { return m_bLoaded; }
  SIZE GetSize() const;
  UINT GetFrameCount() const { return m_nFrameCount; }
  int GetCurrentFrame() const { return m_nCurrent; }
  void SetCurrentFrame(int frame) { m_nCurrent = frame; }
  // Draws the current frame stretched into the rectangle; its delay in
  // milliseconds, 0 (and nothing drawn) before a successful load.
  int DrawFrame(HDC dc, const RECT* rect);
  void Draw(HDC dc, int x, int y);
  void NextFrame();

 private:
  std::unique_ptr<platform::Picture> m_pImage;
  UINT m_nFrameCount = 0;
  int m_nCurrent = 0;
  bool m_bHasDelays = false;
  BOOL m_bLoaded = FALSE;
};
