// The real pieces behind the start-up sequence on this platform.
#pragma once

#include <platform/module.h>

#include "startup/StartupServices.h"

class DefaultStartupServices : public IStartupServices {
 public:
  DefaultStartupServices(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

  int ExecuteBrowserSubprocess() override;
  void CreateConfig() override;
  void DestroyConfig() override;
  // Common controls, the graphics library and OLE have no counterpart
  // here: Qt needs no start-up for them.
  void InitCommonControls() override {}
  // The black list of component classes (site file, search hooks, built-in
  // entry) becomes the filter of every creation by class id.
  void InstallComFilter() override;
  std::uintptr_t StartGraphics() override { return 1; }
  void StopGraphics(std::uintptr_t) override {}
  void InitOle() override {}
  std::uintptr_t StartUpdater() override;
  void StopUpdater(std::uintptr_t handle) override;
  CString LocalAppDataFolder() override;
  CString ProgramFolder() override;
  CString SiteId() override;
  void CreateFolder(const CString& path) override;
  bool InitializeBrowser(const BrowserHostSettings& settings) override;
  void ShutdownBrowser() override;
  void EnableControlContainer() override {}
  void* GetMainFrameProc(const char* name) override;

  // Starts the work done while the application object is made, each on a
  // worker: the font configuration (platform::WaitForFontsAhead takes it),
  // the lobby module (GetMainFrameProc takes it) and the site configuration
  // (CreateConfig takes it; not in a browser sub-process, which reads none).
  // The workers are started from a thread of their own: starting a thread
  // waits for the process's address space, which the first workers hold
  // while they map libraries, and the main thread goes on to the application
  // object at once. JoinStartedAhead, once the application object exists
  // and before anything above is taken, waits until they are all started;
  // on a screen at 1x the first window's pictures are read from then on.
  // StartAhead is called on the program's main thread before it uses Qt.
  static void StartAhead(int argc, char** argv);
  static void JoinStartedAhead();

 private:
  int m_argc;
  char** m_argv;
  HMODULE m_lobby = nullptr;
};
