// What the browser's first-view tests share: a window to hold the web view,
// and the settings a start-up hands to the browser's initialisation.
#pragma once

#include <QString>

#include <platform/window.h>

#include "browser/BrowserHostSettings.h"

class WebViewHost : public CWnd {
 public:
  BOOL Make() { return CreateEx(0, L"host", L"host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 480, 320}, nullptr, 0); }
};

// The client's own choices: the cache and the cookies in one folder, no
// proxy server, no graphics processor.
inline BrowserHostSettings StartupSettings(const QString& cache) {
  BrowserHostSettings settings;
  settings.cachePath = cache.toStdWString();
  settings.cookieStoragePath = settings.cachePath;
  settings.noProxyServer = 1;
  settings.allowGpu = 0;
  return settings;
}
