// The font bar (panel slot 11, and embedded in the composers): bold,
// italic, underline and colour buttons, a size list and a font list. Every
// change is posted to the owner window as WM_USER+105.
#pragma once

#include <functional>

#include <BMPButton.h>
#include <ComBoxEx.h>

#include "InputLogic.h"

namespace chat {

class CFontWnd : public CWnd {
 public:
  // kind: 0 the room's bar, 1 the horn composer's, 2 the shout composer's
  // and the contact chat's, 3 the welcome-text page's.
  void SetKind(int kind) { m_kind = kind; }
  void SetOwner(HWND owner) { m_owner = owner; }
  void SetLogFont(const LOGFONTW& font);
  const LOGFONTW& GetLogFont() const { return m_font; }
  // The colour dialog (the system's, initial colour 0, no flags); tests
  // give their own chooser.
  std::function<bool(COLORREF*)> m_chooseColour = [this](COLORREF* colour) { return RunColourDialog(colour); };
  CComBoxEx& SizeList() { return m_size; }
  CComBoxEx& FaceList() { return m_face; }
  CBMPButton& BoldButton() { return m_bold; }

 protected:
  bool RunColourDialog(COLORREF* colour);
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void Changed(WPARAM what, LPARAM value);

  LOGFONTW m_font{};
  int m_kind = 0;
  HWND m_owner = nullptr;
  CBMPButton m_bold, m_italic, m_underline, m_colour, m_close;
  CComBoxEx m_size, m_face;
};

}  // namespace chat
