// A single-line edit that shows a grey prompt ("频道号/主播名") while it is
// empty and unfocused, can take its background from a skin picture, and can
// have a one-pixel coloured frame instead of the system border.
#pragma once

#include <platform/window.h>

#include "BitmapEx.h"

namespace prompt {
// Whether the prompt is shown instead of the edit's own painting.
inline bool ShowsPrompt(bool hasText, bool hasFocus) { return !hasText && !hasFocus; }
}  // namespace prompt

class CPromptEdit : public CEdit {
 public:
  CPromptEdit();
  ~CPromptEdit() override;

  // Applies the fields to the edit (background picture as its base brush,
  // the frame) and repaints; owners call it after changing them.
  void ApplyLook();
  bool IsPromptShown();

  CBrush m_brBack;
  CBitmapEx* m_pBkBitmap = nullptr;
  CString m_strPrompt;
  COLORREF m_crFrame = static_cast<COLORREF>(-1);
  COLORREF m_crBack = RGB(0xFF, 0xFF, 0xFF);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnSetFocus(CWnd* old) override;
  void OnKillFocus(CWnd* next) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  void Repaint();
};
