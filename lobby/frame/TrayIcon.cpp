/*
 * Builds the tray menu from top to bottom, with a null text in each separator entry.
 */
#include "frame/TrayIcon.h"

std::vector<TrayMenuItem> TrayMenuItems(bool signedIn) {
  if (!signedIn) return {{10000, L"退出"}};
  return {{10010, L"显示窗口"}, {0, nullptr},         {10007, L"个人设置"}, {10004, L"系统设置"}, {0, nullptr},
          {10003, L"帮助中心"}, {10002, L"关于软件"}, {0, nullptr},         {10001, L"更换用户"}, {10000, L"退出"}};
}
