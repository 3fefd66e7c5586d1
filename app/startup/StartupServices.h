// The outside pieces that the application's start-up and shutdown drive, in
// one interface, so that the order of the sequence is one readable function
// (CMorviaApp) and can be checked with a recording implementation.
#pragma once

#include "browser/BrowserHostSettings.h"

#include <platform/cstring.h>
#include <platform/types.h>

#include <cstdint>
#include <string>

// Entry points of the lobby module, bound by name.
using CreateMainFrameFn = HWND (*)();
using DestroyMainFrameFn = void (*)();
using GetCurrentUserIdxFn = std::int64_t (*)();

class IStartupServices {
 public:
  virtual ~IStartupServices() = default;

  // >= 0 when this process is an embedded-browser sub-process (its exit code).
  virtual int ExecuteBrowserSubprocess() = 0;
  // Creates the process-wide site configuration and loads it.
  virtual void CreateConfig() = 0;
  virtual void DestroyConfig() = 0;
  virtual void InitCommonControls() = 0;
  virtual void InstallComFilter() = 0;
  // Starts the graphics library; the token, 0 on failure.
  virtual std::uintptr_t StartGraphics() = 0;
  virtual void StopGraphics(std::uintptr_t token) = 0;
  virtual void InitOle() = 0;

  // Updater of the transport library. Start returns the handle (0 on failure)
  // after asking it to check "setup", "resdata" and "renew".
  virtual std::uintptr_t StartUpdater() = 0;
  virtual void StopUpdater(std::uintptr_t handle) = 0;

  // The per-user local application-data folder, without a trailing separator.
  virtual CString LocalAppDataFolder() = 0;
  // The program's folder, ending with a separator.
  virtual CString ProgramFolder() = 0;
  virtual CString SiteId() = 0;
  virtual void CreateFolder(const CString& path) = 0;

  // True when the browser library started.
  virtual bool InitializeBrowser(const BrowserHostSettings& settings) = 0;
  virtual void ShutdownBrowser() = 0;
  virtual void EnableControlContainer() = 0;

  // One of the three entry points of the lobby module, or null.
  virtual void* GetMainFrameProc(const char* name) = 0;
};
