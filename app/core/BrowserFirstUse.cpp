/*
 * Delays the start of the browser engine until it is first needed, and finds entry points of the
 * web view module by name. Register the starter before calling EnsureBrowserStarted; until then
 * that call returns null and starts nothing.
 */
#include "browser/BrowserFirstUse.h"

#include <platform/module.h>

#include "uiskin/Logger.h"

namespace {
BrowserStarter g_starter = nullptr;
bool g_started = false;
QObject* g_profile = nullptr;
}  // namespace

void SetBrowserStarter(BrowserStarter starter) {
  g_starter = starter;
  g_started = false;
  g_profile = nullptr;
}

QObject* EnsureBrowserStarted() {
  if (g_started || !g_starter) return g_profile;
  // Set first: a starter that makes a web view itself must not run twice.
  g_started = true;
  g_profile = g_starter();
  return g_profile;
}

bool IsBrowserEngineStarted() { return g_started; }

// A failed load is remembered too: it is logged once, and later calls return null without trying
// again.
void* WebViewModuleEntry(const char* entry) {
  static HMODULE module = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    module = LoadLibraryW(kWebViewModule);
    if (!module) {
      LOGGER_WRITE(LOG_LEVEL_ERROR, "the web view module could not be loaded: %s", platform::LastModuleError().c_str());
    }
  }
  if (!module) return nullptr;
  void* proc = reinterpret_cast<void*>(GetProcAddress(module, entry));
  if (!proc) LOGGER_WRITE(LOG_LEVEL_ERROR, "the web view module has no entry point %s", entry);
  return proc;
}
