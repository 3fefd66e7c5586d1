// The login dialog's input boxes: a container that draws a 2-pixel frame
// from a skin picture and switches to a second picture while the mouse is
// over it (or over one of its direct children), polling the cursor every
// 50 ms; and a container holding one prompt edit.
#pragma once

#include <platform/window.h>

#include "BitmapEx.h"
#include "PromptEdit.h"

class CContainerWnd : public CWnd {
 public:
  CContainerWnd();
  ~CContainerWnd() override;

  // Pooled skin pictures (never deleted here); empty: a plain white box.
  void SetFrames(const CString& normal, const CString& hover);
  bool IsHovered() const { return m_nHover != 0; }

  static constexpr UINT_PTR kLeaveTimer = 1;
  static constexpr UINT kLeavePollMs = 50;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;

 private:
  static void ContainerLeaveTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

  int m_nHover = 0;
  CBitmapEx m_bmpNormal;
  CBitmapEx m_bmpHover;
};

class CEditContainerWnd : public CContainerWnd {
 public:
  CPromptEdit& Edit() { return m_edit; }
  // Style bits of the edit added at creation (ES_PASSWORD for the password box).
  void SetEditStyle(DWORD style) { m_editStyle = style; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnDestroy() override;

 private:
  CPromptEdit m_edit;
  DWORD m_editStyle = 0;
};
