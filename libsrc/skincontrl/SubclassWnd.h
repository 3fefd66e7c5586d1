// Hooks on the messages of any window, also of one the program did not
// create. Several hooks may sit on one window: the newest sees each message
// first and passes what it does not answer to the next one; the oldest
// passes it to the window's own procedure. The window's procedure is
// replaced once, by one shared procedure, when the first hook goes on, and
// given back when the last one leaves or the window is destroyed.
#pragma once

#include <platform/window.h>

class CSubclassWnd {
 public:
  CSubclassWnd() = default;
  virtual ~CSubclassWnd();
  CSubclassWnd(const CSubclassWnd&) = delete;
  CSubclassWnd& operator=(const CSubclassWnd&) = delete;

  // Hooks the window (unhooks with null). Always TRUE. An object sits on at
  // most one window: unhook it before hooking it to another.
  BOOL HookWindow(HWND hwnd);
  BOOL IsHooked() const { return m_hWnd != nullptr; }
  HWND GetHwnd() const { return m_hWnd; }

  // Derived hooks answer what they want and pass the rest to this one.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Unhooks every hook of the window, newest first.
  static void UnhookAll(HWND hwnd);

 private:
  friend class CSubclassWndMap;
  friend LRESULT SubclassWndProc(HWND, UINT, WPARAM, LPARAM);

  HWND m_hWnd = nullptr;
  WNDPROC m_pOldWndProc = nullptr;
  CSubclassWnd* m_pNext = nullptr;
};

// The procedure installed on every hooked window.
LRESULT SubclassWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
