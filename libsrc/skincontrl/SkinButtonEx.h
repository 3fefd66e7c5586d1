// A button painted from a picture strip with per-pixel alpha (4 frames, or
// 1 for a still picture). CDuiPngButton leaves its painting to a host
// window that draws all its buttons in one pass (DrawImage).
#pragma once

#include <platform/image.h>

#include "ButtonEx.h"

class CDuiWndInterface {
 public:
  virtual ~CDuiWndInterface() = default;
  virtual void Redraw() = 0;
};

class CSkinButtonEx : public CButtonEx {
 public:
  CSkinButtonEx();
  ~CSkinButtonEx() override;

  // Keeps the previous picture when the file is missing.
  void SetImage(LPCWSTR path, int frames = 4);
  void SetHost(CDuiWndInterface* host) { m_pHost = host; }
  int GetFrameCount() const { return m_nFrames; }

  void Redraw() override;
  virtual void Paint(CDC* dc);
  virtual void DrawButton(CDC*) {}
  // Draws the button into its host's surface at its place in the parent.
  void DrawImage(HDC hostDc);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC dc) override;

  platform::Picture* m_pImage = nullptr;  // pooled
  int m_nFrames = 4;
  CDuiWndInterface* m_pHost = nullptr;
};

// Has no surface of its own: a paint of its window only asks the host to
// draw. A paint DC opened here would be flushed over the host's picture
// as a square of the window colour.
class CDuiPngButton : public CSkinButtonEx {
 public:
  void Paint(CDC* dc) override;

 protected:
  void OnPaint() override;
};
