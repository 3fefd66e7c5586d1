// A windowless button: a rectangle in its host window, drawn from a picture
// strip into the host's paint and fed the host's mouse messages. The host
// decides what a click means from the answers of OnMouse (handled or not).
#pragma once

#include <platform/image.h>
#include <platform/window.h>

class CGdiPlusButton {
 public:
  CGdiPlusButton();
  virtual ~CGdiPlusButton();
  CGdiPlusButton(const CGdiPlusButton&) = delete;
  CGdiPlusButton& operator=(const CGdiPlusButton&) = delete;

  virtual void Draw(CDC* dc);
  // point in the host's client coordinates; TRUE when handled.
  virtual BOOL OnMouse(UINT message, UINT flags, const POINT* point);

  BOOL SetImage(LPCWSTR path, int frames = 4);
  void SetState(int state);
  int GetState() const { return m_nState; }
  void Enable(BOOL enable);
  void SetRect(const RECT& rect) { m_rect = rect; }
  void SetRect(int l, int t, int r, int b) { m_rect = CRect(l, t, r, b); }
  const CRect& GetRect() const { return m_rect; }
  void SetHost(CWnd* host) { m_pHost = host; }
  CWnd* GetHost() const { return m_pHost; }
  void SetVisible(BOOL visible) { m_bVisible = visible; }
  BOOL IsVisible() const { return m_bVisible; }
  void SetCaption(const CString& caption) { m_strCaption = caption; }
  const CString& GetCaption() const { return m_strCaption; }
  void SetCaptionPos(int x, int y) { m_nCaptionX = x, m_nCaptionY = y; }
  void SetTextColor(platform::ARGB color) { m_crText = color; }
  platform::ARGB GetTextColor() const { return m_crText; }
  void SetTipText(const CString& tip) { m_strTip = tip; }
  int GetFrameCount() const { return m_nFrames; }
  BOOL HasImage() const { return m_pImage != nullptr; }

 protected:
  void Invalidate();
  BOOL Inside(const POINT* point) const { return point && m_rect.PtInRect(*point); }
  void ShowTip(const POINT* point);
  void HideTip();

  platform::Picture* m_pImage = nullptr;  // pooled
  CRect m_rect;
  CWnd* m_pHost = nullptr;
  BOOL m_bVisible = TRUE;
  CString m_strCaption;
  int m_nCaptionX = -1;
  int m_nCaptionY = -1;
  platform::ARGB m_crText = 0xFF000000;
  int m_nFrames = 4;
  CString m_strTip;
  bool m_bTipShown = false;
  int m_nState = 0;  // 0 normal, 1 hover, 2 pressed, 3 disabled
};
