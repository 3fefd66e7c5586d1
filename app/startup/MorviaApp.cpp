#include "startup/MorviaApp.h"

#include <platform/window.h>

#include <cstring>
#include <cwchar>

#include "QnComSession/TransportLog.h"
#include "crash/CrashHandler.h"
#include "uiskin/Logger.h"

CMorviaApp::CMorviaApp(IStartupServices& services) : m_services(services) {}

BrowserHostSettings CMorviaApp::BrowserSwitches() {
  BrowserHostSettings settings;
  settings.multiThreadedMessageLoop = 1;
  settings.noProxyServer = 1;
  settings.allowGpu = 0;
  return settings;
}

CMorviaApp::StartResult CMorviaApp::InitInstance(int argc) {
  // 1. A browser sub-process runs its own entry and leaves.
  const int subprocess = m_services.ExecuteBrowserSubprocess();
  if (subprocess >= 0) return {false, subprocess};
  // The transport's own lines (malformed frames, failed dials) go to the daily log.
  ConnectTransportLog();

  // 2. Site configuration; a missing file leaves the built-in defaults.
  m_graphicsToken = 0;
  m_services.CreateConfig();
  m_configCreated = true;

  // 3-6. Platform pieces, in the order the rest of the client expects them.
  m_services.InitCommonControls();
  m_services.InstallComFilter();
  m_graphicsToken = m_services.StartGraphics();
  m_services.InitOle();

  // 7. The updater runs only when the process was started without arguments.
  if (argc <= 1) m_updater = m_services.StartUpdater();

  // 8-9. Browser cache and log folders.
  CString cacheFolder;
  cacheFolder.Format(L"%s/4tiq/%s/Cache", static_cast<const wchar_t*>(m_services.LocalAppDataFolder()),
                     static_cast<const wchar_t*>(m_services.SiteId()));
  CString logFolder = m_services.ProgramFolder() + L"ceflogs/";
  m_services.CreateFolder(logFolder);

  // 10. The embedded browser.
  BrowserHostSettings settings = BrowserSwitches();
  settings.cachePath = static_cast<const wchar_t*>(cacheFolder);
  settings.cookieStoragePath = settings.cachePath;
  settings.logFile = static_cast<const wchar_t*>(logFolder + L"cef.log");
  m_browserInitOk = m_services.InitializeBrowser(settings);
  m_browserStarted = true;

  // 11. Control containment.
  m_services.EnableControlContainer();

  // 12. The lobby module's entry points; its main frame becomes the main window.
  m_create = reinterpret_cast<CreateMainFrameFn>(m_services.GetMainFrameProc("CreateMainFrame"));
  m_destroy = reinterpret_cast<DestroyMainFrameFn>(m_services.GetMainFrameProc("DestroyMainFrame"));
  m_currentUser = reinterpret_cast<GetCurrentUserIdxFn>(m_services.GetMainFrameProc("GetCurrentUserIdx"));
  if (m_create && m_destroy && m_currentUser) {
    // A crash report names the signed-in user through the lobby's entry.
    CrashHandler::SetCurrentUserSource(m_currentUser);
    HWND frame = m_create();
    if (frame) {
      m_mainWindow = frame;
      return {true, 0};
    }
    LOGGER_WRITE(LOG_LEVEL_ERROR, "CreateMainFrame failed");
  } else {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "the lobby module's entry points were not found");
  }
  return {false, 1};
}

int CMorviaApp::ExitInstance() {
  if (m_browserStarted && m_browserInitOk) m_services.ShutdownBrowser();
  m_browserStarted = false;
  if (m_updater != 0) {
    m_services.StopUpdater(m_updater);
    m_updater = 0;
  }
  CrashHandler::SetCurrentUserSource(nullptr);
  if (m_destroy) m_destroy();
  m_mainWindow = HWND{};
  if (m_graphicsToken != 0) {
    m_services.StopGraphics(m_graphicsToken);
    m_graphicsToken = 0;
  }
  if (m_configCreated) {
    m_services.DestroyConfig();
    m_configCreated = false;
  }
  return 0;
}

bool IsMainFrameProcName(const char* name) {
  if (!name) return false;
  return std::strcmp(name, "CreateMainFrame") == 0 || std::strcmp(name, "DestroyMainFrame") == 0 ||
         std::strcmp(name, "GetCurrentUserIdx") == 0;
}

void TranslateFlashRightClick(UINT& message, const wchar_t* targetClassName) {
  if (!targetClassName) return;
  // Class names are compared case-sensitively, over at most 256 characters.
  if (std::wcsncmp(targetClassName, L"MacromediaFlashPlayerActiveX", 256) != 0) return;
  switch (message) {
    case WM_RBUTTONDOWN:
      message = WM_LBUTTONDOWN;
      break;
    case WM_RBUTTONUP:
      message = WM_LBUTTONUP;
      break;
    case WM_RBUTTONDBLCLK:
      message = WM_LBUTTONDBLCLK;
      break;
    default:
      break;
  }
}

bool MorviaPreTranslateMessage(MSG& msg) {
  if (msg.message == WM_RBUTTONDOWN || msg.message == WM_RBUTTONUP || msg.message == WM_RBUTTONDBLCLK) {
    wchar_t className[257] = {};
    if (GetClassNameW(msg.hwnd, className, 257) > 0) TranslateFlashRightClick(msg.message, className);
  }
  return false;
}
