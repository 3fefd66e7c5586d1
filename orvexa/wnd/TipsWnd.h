// The tips banner over the public view that greets a member who goes on a
// microphone: "欢迎 <name> 上麦表演！大家掌声响起来，礼物刷起来！", a layered
// window drawn from the skin's banner picture (its height is the picture's).
#pragma once

#include <platform/window.h>

class CTipsWnd : public CWnd {
 public:
  void SetNameText(const CString& name) { m_name = name; }
  const CString& GetNameText() const { return m_name; }
  // Draws the banner at a width; nothing while the name text is empty.
  void Render(int width);
  // The banner's height as last drawn (the picture's; 0 without it).
  int RenderedHeight() const { return m_renderHeight; }
  // The banner's three texts in drawing order.
  static CString Greeting() { return L"欢迎 "; }
  static CString Applause() { return L" 上麦表演！大家掌声响起来，礼物刷起来！"; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  CString m_name;
  int m_renderWidth = 0;
  int m_renderHeight = 0;
};
