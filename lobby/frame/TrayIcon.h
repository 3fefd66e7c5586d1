// The main frame's notification-area icon and the content of its menu.
#pragma once

#include <cwchar>
#include <vector>

#include <platform/tray.h>
#include <platform/window.h>

inline constexpr UINT WM_MAINFRAME_TRAYNOTIFY = WM_USER + 1002;  // 2026
inline constexpr UINT WM_MAINFRAME_TRAYICON = WM_USER + 1003;    // 2027: wParam the new icon
inline constexpr UINT kTrayIconId = 128;

// One line of the tray menu; id 0 is a separator.
struct TrayMenuItem {
  UINT id;
  const wchar_t* text;
};

// Signed out: only "退出"; signed in: the full menu.
std::vector<TrayMenuItem> TrayMenuItems(bool signedIn);

template <class T>
class CTrayIconImpl {
 public:
  virtual ~CTrayIconImpl() { RemoveIcon(); }

  bool AddIcon(HWND owner, const wchar_t* tip, HICON icon) {
    if (m_installed) return true;
    m_data = NOTIFYICONDATAW{};
    m_data.hWnd = owner;
    m_data.uID = kTrayIconId;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = WM_MAINFRAME_TRAYNOTIFY;
    m_data.hIcon = icon;
    CopyTip(tip);
    m_installed = Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
    return m_installed;
  }
  bool SetTooltipText(const wchar_t* tip) {
    if (!m_installed) return false;
    m_data.uFlags = NIF_TIP;
    CopyTip(tip);
    return Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
  }
  bool SetTrayIcon(HICON icon) {
    if (!m_installed) return false;
    m_data.uFlags = NIF_ICON;
    m_data.hIcon = icon;
    return Shell_NotifyIconW(NIM_MODIFY, &m_data) != FALSE;
  }
  void RemoveIcon() {
    if (m_installed) Shell_NotifyIconW(NIM_DELETE, &m_data);
    m_installed = false;
  }
  bool IsInstalled() const { return m_installed; }

 private:
  void CopyTip(const wchar_t* tip) {
    std::wcsncpy(m_data.szTip, tip ? tip : L"", 127);
    m_data.szTip[127] = 0;
  }
  NOTIFYICONDATAW m_data;
  bool m_installed = false;
};
