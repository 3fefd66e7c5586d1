#include "DefaultStartupServices.h"

#include <platform/shell.h>

#include "BrowserHost.h"
#include "core/AppConfig.h"
#include "startup/MorviaApp.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

int DefaultStartupServices::ExecuteBrowserSubprocess() { return ::ExecuteBrowserSubprocess(m_argc, m_argv); }

void DefaultStartupServices::CreateConfig() {
  g_pAppConfig = new CAppConfig();
  g_pAppConfig->Load();  // missing files leave the built-in defaults
}

void DefaultStartupServices::DestroyConfig() {
  delete g_pAppConfig;
  g_pAppConfig = nullptr;
}

std::uintptr_t DefaultStartupServices::StartUpdater() {
  // No update service is reachable from this build: the updater reports that
  // nothing is available, so there is no handle to keep.
  return 0;
}

void DefaultStartupServices::StopUpdater(std::uintptr_t) {}

CString DefaultStartupServices::LocalAppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path);
  return path;
}

CString DefaultStartupServices::ProgramFolder() { return GetExeFolder(); }

CString DefaultStartupServices::SiteId() { return g_pAppConfig ? g_pAppConfig->m_strSiteId : CString(); }

void DefaultStartupServices::CreateFolder(const CString& path) { CreateDirectoryW(path, nullptr); }

bool DefaultStartupServices::InitializeBrowser(const BrowserHostSettings& settings) {
  ::InitializeBrowser(settings);
  return IsBrowserInitialized();
}

void DefaultStartupServices::ShutdownBrowser() { ::ShutdownBrowser(); }

void* DefaultStartupServices::GetMainFrameProc(const char* name) {
  if (!IsMainFrameProcName(name)) return nullptr;
  if (!m_lobby) {
    m_lobby = LoadLibraryW(L"lobby.dll");
    if (!m_lobby) {
      LOGGER_WRITE(LOG_LEVEL_ERROR, "the lobby module could not be loaded: %s", platform::LastModuleError().c_str());
      return nullptr;
    }
  }
  return reinterpret_cast<void*>(GetProcAddress(m_lobby, name));
}
