#include "browser/BrowserFirstUse.h"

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
