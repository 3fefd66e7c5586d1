// The notification-area icon (Shell_NotifyIconW) over Qt's system tray icon.
// The owner window gets the callback message with wParam = the icon's uID and
// lParam = WM_LBUTTONDOWN, WM_LBUTTONDBLCLK or WM_RBUTTONDOWN. Where the
// desktop has no tray (offscreen, some window managers) NIM_ADD fails and
// nothing is shown. UI thread only.
#pragma once

#include <platform/types.h>

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

struct NOTIFYICONDATAW {
  DWORD cbSize = sizeof(NOTIFYICONDATAW);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  wchar_t szTip[128] = {};
};

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

namespace platform {
// Whether an added icon can be shown on this desktop.
bool TrayAvailable();
// Icons added and not deleted (tests).
int TrayIconCount();
// Starts connecting to the desktop's session bus on a worker thread: the
// first NIM_ADD looks for the notification area over it and would otherwise
// wait for the connection (or for its failure, where there is no bus) while
// the first window is made. Call once the application object exists.
void ConnectSessionBusAhead();
}  // namespace platform
