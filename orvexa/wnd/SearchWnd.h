// The member search box at the top of the member panel: an ID field and the
// button "我在哪里" that finds the own user. Both tell the parent with
// WM_USER+358: lParam 0 after each change of the field (text in
// GetSearchText), 1 for the button.
#pragma once

#include <memory>

#include <platform/system.h>
#include <platform/window.h>

#include "BitmapEx.h"

class CPromptEdit;
class CBMPButton;

constexpr UINT WM_MEMBER_SEARCH = WM_USER + 358;

class CSearchWnd : public CWnd {
 public:
  CSearchWnd();
  ~CSearchWnd() override;
  const CString& GetSearchText() const { return m_searchText; }
  // Whether the skin's three pictures (band, field frame, icon) were found.
  bool HasPictures() const { return m_hasBack && m_hasEdit && m_hasIcon; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CString m_searchText;
  std::unique_ptr<CBMPButton> m_findButton;
  std::unique_ptr<CPromptEdit> m_edit;
  CBitmapEx m_back, m_editFrame, m_icon;
  bool m_hasBack = false, m_hasEdit = false, m_hasIcon = false;
};

// The monitor nearest to a window (null window: null handle).
class CMonitor {
 public:
  explicit CMonitor(HWND window);
  HMONITOR GetHandle() const { return m_monitor; }
  // The monitor's work area (without panels); empty without a monitor.
  CRect GetWorkArea() const;

 private:
  HMONITOR m_monitor = nullptr;
};
