// The guest's registration tip: a small animated button in the public view
// that invites a guest to register ("点我注册" on hover); a click asks the
// room to prompt the registration.
#pragma once

#include <memory>

#include <platform/window.h>

class CGifImage;

namespace chat {

constexpr UINT WM_ROOM_PROMPTREG = WM_USER + 368;

class CRegistTipWnd : public CWnd {
 public:
  static constexpr int kWidth = 65, kHeight = 69;
  static constexpr UINT_PTR kTimerFrame = 100;

  CRegistTipWnd();
  ~CRegistTipWnd() override;
  // The window that hears a click (the room once it has handed itself over).
  void SetReceiver(HWND receiver) { m_receiver = receiver; }
  HWND Receiver() const { return m_receiver; }
  bool TipShown() const { return m_tipShown; }
  int CurrentFrame() const;
  CRect HotRect() const { return m_hot; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowTip(bool show);

  std::unique_ptr<CGifImage> m_picture;
  CRect m_hot{0, 0, kWidth, kHeight};
  HWND m_receiver = nullptr;
  bool m_tipShown = false;
};

}  // namespace chat
