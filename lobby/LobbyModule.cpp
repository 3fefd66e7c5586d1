// The lobby module's three entry points, found by name by the program.
#include <cstdint>
#include <cwchar>

#include <QCoreApplication>
#include <QStringList>

#include <platform/owner.h>

#include "core/AppConfig.h"
#include "core/Singleton.h"
#include "BitmapPool.h"
#include "FontCreator.h"
#include "LobbyWnd.h"
#include "MainFrameWnd.h"
#include "members/MemberBmpMgr.h"
#include "startup/PartnerReport.h"
#include "uiskin/Logger.h"

namespace {

CString ProcessCommandLine() {
  return CString(QCoreApplication::arguments().join(QLatin1Char(' ')).toStdWString().c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND CreateMainFrame() {
  // 1. After an installation: the first-start flag; otherwise the partner report.
  RunInstallStep(ProcessCommandLine(), DefaultPartnerReportIo());

  // 2. The font factory and the image cache, and the skin folder once.
  CFontCreator::Instance();
  BitmapPool::Instance();
  InitSkinFolderCache();

  // 3. The main frame, a dialog without a parent.
  CMainFrameWnd* frame = Singleton<CMainFrameWnd>::Instance();
  if (frame->Create(2019, nullptr) && frame->m_hWnd) {
    platform::SetMainWindow(frame->m_hWnd);
    frame->ShowWindow(SW_SHOW);
    if (g_pAppConfig) g_pAppConfig->m_hMainWnd = frame->m_hWnd;
    return frame->m_hWnd;
  }
  LOGGER_WRITE(LOG_LEVEL_ERROR, "the main frame window could not be created");
  Singleton<CMainFrameWnd>::Destroy();
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) void DestroyMainFrame() {
  if (CMainFrameWnd* frame = Singleton<CMainFrameWnd>::Peek(); frame && frame->m_hWnd) frame->DestroyWindow();
  platform::SetMainWindow(nullptr);
  Singleton<CMainFrameWnd>::Destroy();
  // The destroyed windows' widgets, and the web pages they hold, go now:
  // the web engine's profile goes with the application object, and a page
  // left behind it would outlive it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Singleton<CFontCreator>::Destroy();
  Singleton<BitmapPool>::Destroy();
  Singleton<CMemberBmpMgr>::Destroy();
  if (g_pAppConfig) g_pAppConfig->m_hMainWnd = nullptr;
}

extern "C" __attribute__((visibility("default"))) std::int64_t GetCurrentUserIdx() {
  CLobbyWnd* lobby = CLobbyWnd::Instance();
  if (!lobby) return 0;
  return UserIdFromText(lobby->m_userData.idText.GetString());
}
