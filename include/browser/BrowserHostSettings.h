// The settings the start-up hands to the embedded browser's initialisation.
#pragma once

#include <cstdint>
#include <string>

struct BrowserHostSettings {
  std::uint8_t singleProcess = 0;
  std::uint8_t multiThreadedMessageLoop = 1;
  std::uint8_t disableWebGL = 0;
  std::uint8_t noProxyServer = 0;
  std::uint8_t allowGpu = 1;
  std::uint8_t destroyWindowOnClose = 0;
  std::uint8_t winHttpProxyResolver = 0;
  std::uint32_t contextReadyEvent = 0;
  std::wstring cachePath;
  std::wstring logFile;
  std::wstring resourcesDirPath;
  std::wstring localesDirPath;
  std::wstring locale = L"zh-CN";
  std::wstring cookieStoragePath;
  // Kept for the settings record's shape; the web engine here always checks
  // certificates (a page with a bad certificate is refused, never shown).
  std::uint8_t ignoreCertificateErrors = 1;
};
