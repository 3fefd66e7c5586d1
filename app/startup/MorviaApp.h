// The application object: brings the process up and takes it down in a fixed
// order. The outside pieces it drives are behind IStartupServices.
#pragma once

#include "startup/StartupServices.h"

#include <platform/messages.h>
#include <platform/types.h>

#include <cstdint>
#include <optional>

class CMorviaApp {
 public:
  explicit CMorviaApp(IStartupServices& services);

  // Result of start-up: keep running the message loop, or end the process
  // with an exit code (a browser sub-process's result, or failure).
  struct StartResult {
    bool run = false;
    int exitCode = 0;
  };

  // The web engine's process switches the client runs with (no proxy
  // server, no GPU). main puts them in the environment before any thread
  // starts (PrepareBrowserEnvironment); InitInstance hands them on with the
  // cache and log folders.
  static BrowserHostSettings BrowserSwitches();

  // argc as the process was started: with no arguments the updater runs.
  StartResult InitInstance(int argc);
  int ExitInstance();

  HWND MainWindow() const { return m_mainWindow; }
  bool BrowserStarted() const { return m_browserStarted; }

 private:
  IStartupServices& m_services;
  std::uintptr_t m_graphicsToken = 0;
  bool m_browserStarted = false;
  bool m_browserInitOk = false;
  bool m_configCreated = false;
  std::uintptr_t m_updater = 0;
  HWND m_mainWindow{};
  CreateMainFrameFn m_create = nullptr;
  DestroyMainFrameFn m_destroy = nullptr;
  GetCurrentUserIdxFn m_currentUser = nullptr;
};

// The three names the lobby module answers; any other name gives null.
bool IsMainFrameProcName(const char* name);

// Right-clicks on an embedded Flash player act as left-clicks: the message is
// changed in place when the target's class name is the player's.
void TranslateFlashRightClick(UINT& message, const wchar_t* targetClassName);

// The application's pre-filter of every input message (installed with
// platform::SetMessageFilter at start): applies the Flash right-click rule to
// the target window's class. Never swallows a message.
bool MorviaPreTranslateMessage(MSG& msg);
