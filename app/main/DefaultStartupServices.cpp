#include "DefaultStartupServices.h"

#include <platform/fonts_ahead.h>
#include <platform/image.h>
#include <platform/shell.h>
#include <platform/window.h>

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "BitmapPool.h"
#include "BrowserHost.h"
#include "core/AppConfig.h"
#include "crash/ComFilter.h"
#include "members/MemberBmpMgr.h"
#include "qncom/qncom.h"
#include "startup/MorviaApp.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

int DefaultStartupServices::ExecuteBrowserSubprocess() { return ::ExecuteBrowserSubprocess(m_argc, m_argv); }

namespace {

const wchar_t kLobbyModule[] = L"lobby.dll";

// The worker reading the configuration ahead. CreateConfig waits for the
// configuration. The worker goes on to the first window's pictures, which it
// can only read once the application object exists, when JoinStartedAhead
// (at 1x) or CreateConfig (at 2x) lets it. A program that ends before that
// (no display) stops it at its exit.
struct ConfigAhead {
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  bool configRead = false;  // the configuration is read, the pictures listed
  bool readPictures = false;
  bool stop = false;

  void Set(bool ConfigAhead::*flag) {
    {
      std::lock_guard lock(mutex);
      this->*flag = true;
    }
    changed.notify_all();
  }
  // Waits for the flag; false when the program stops first.
  bool WaitFor(bool ConfigAhead::*flag) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return this->*flag || stop; });
    return this->*flag;
  }
  void Stop() {
    Set(&ConfigAhead::stop);
    if (worker.joinable()) worker.join();
  }
  ~ConfigAhead() { Stop(); }
};

ConfigAhead& Ahead() {
  static ConfigAhead ahead;
  return ahead;
}

void ReadConfig() {
  // The configuration is the global one while it reads: its own site strings
  // (the registry key, the user folder) are made through it.
  g_pAppConfig = new CAppConfig();
  g_pAppConfig->Load();  // missing files leave the built-in defaults
}

// The thread that starts the workers; joined once the application object
// exists, or at the exit of a program that ends before that.
struct Starter {
  std::thread thread;
  ~Starter() {
    if (thread.joinable()) thread.join();
  }
};

Starter& TheStarter() {
  static Starter starter;
  return starter;
}

void StartConfigWorker() {
  ConfigAhead& ahead = Ahead();
  // Nothing else reads the configuration before CreateConfig has waited for this.
  if (ahead.worker.joinable() || g_pAppConfig) return;
  {
    std::lock_guard lock(ahead.mutex);
    ahead.configRead = ahead.readPictures = ahead.stop = false;
  }
  ahead.worker = std::thread([&ahead] {
    ReadConfig();
    // The member pictures' tables, which the lobby's header reads first.
    CMemberBmpMgr::Instance();
    // The first window's skin pictures as a 1x screen shows them (the
    // application object, made meanwhile, knows the screen only later).
    ListStartupPicturesBeforeScreen();
    ahead.Set(&ConfigAhead::configRead);
    // With a second reader beside it: the window takes its pictures faster
    // than one thread decodes them.
    if (ahead.WaitFor(&ConfigAhead::readPictures)) platform::ReadListedPicturesHere(1);
  });
}

}  // namespace

void DefaultStartupServices::StartAhead(int argc, char** argv) {
  // Qt takes the first thread that uses its objects for the program's main
  // thread, and the workers read files through Qt before the application
  // object exists. This thread is made Qt's main thread before any of them
  // starts: a worker that came first would be taken for it, and then the
  // application's event filters would never see an event of the windows.
  QThread::currentThread();
  // Decided here: the application object rewrites the arguments it takes.
  const bool readConfig = ::ExecuteBrowserSubprocess(argc, argv) < 0;
  // Made on this thread first, so that they go after the starter at exit.
  Ahead();
  Starter& starter = TheStarter();
  if (starter.thread.joinable()) return;
  starter.thread = std::thread([readConfig] {
    platform::ReadFontsAhead();
    platform::LoadLibraryAhead(kLobbyModule);
    if (readConfig) StartConfigWorker();
  });
}

void DefaultStartupServices::JoinStartedAhead() {
  Starter& starter = TheStarter();
  if (starter.thread.joinable()) starter.thread.join();
  // The configuration's worker listed the first window's pictures as a 1x
  // screen shows them: on such a screen they are read from now on, while the
  // rest of the start-up is made. On a 2x screen CreateConfig lets it go
  // once it has listed their twins.
  if (ScreenShowsPlainPictures()) Ahead().Set(&ConfigAhead::readPictures);
}

void DefaultStartupServices::CreateConfig() {
  ConfigAhead& ahead = Ahead();
  if (ahead.worker.joinable())
    ahead.WaitFor(&ConfigAhead::configRead);
  else
    ReadConfig();
  // The screen is known now: on a 2x one the list becomes its pictures;
  // without the worker, the pictures are read ahead on workers of their own.
  ReadStartupPicturesAhead();
  if (ahead.worker.joinable()) ahead.Set(&ConfigAhead::readPictures);
}

void DefaultStartupServices::DestroyConfig() {
  // The pictures' worker is done with the application object before it goes.
  Ahead().Stop();
  delete g_pAppConfig;
  g_pAppConfig = nullptr;
}

void DefaultStartupServices::InstallComFilter() { ComFilter::Install(); }

std::uintptr_t DefaultStartupServices::StartUpdater() {
  if (!g_pAppConfig) return 0;
  const AppVersion& v = g_pAppConfig->m_version;
  CString version;
  version.Format(L"%d.%d.%d.%d", int(v.major), int(v.minor), int(v.build), int(v.revision));
  // The updater's reports reach the lobby as posted messages.
  qnupdate_set_post([](void* window, uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    ::PostMessageW(static_cast<HWND>(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
  });
  const qnupdate_handle handle = qnupdate_init(g_pAppConfig->m_strSiteId, g_pAppConfig->m_strUpdateFolder);
  g_pAppConfig->m_hUpdater = reinterpret_cast<void*>(handle);
  // The results are not examined: a failing updater never stops start-up.
  qnupdate_update_revision(handle, L"setup", version);
  qnupdate_check(handle, L"setup");
  qnupdate_check(handle, L"resdata");
  qnupdate_check(handle, L"renew");
  return handle;
}

void DefaultStartupServices::StopUpdater(std::uintptr_t handle) {
  qnupdate_fini(handle);
  if (g_pAppConfig) g_pAppConfig->m_hUpdater = nullptr;
}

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
    m_lobby = LoadLibraryW(kLobbyModule);
    if (!m_lobby) {
      LOGGER_WRITE(LOG_LEVEL_ERROR, "the lobby module could not be loaded: %s", platform::LastModuleError().c_str());
      return nullptr;
    }
  }
  return reinterpret_cast<void*>(GetProcAddress(m_lobby, name));
}
