// Start-up entry points of the embedded browser.
#pragma once

#include <string>

#include "browser/BrowserHostSettings.h"

// -1 in the client process itself; 0 or more when this process was started as
// one of the browser's helper processes (their command lines carry "--type="),
// which have nothing more to do here.
int ExecuteBrowserSubprocess(int argc, char** argv);

// Checks the web engine's disk-cache index under the cache folder: false only
// when the file is there and plainly damaged (cut short, wrong length, wrong
// magic, checksum that does not match).
bool IsCacheIndexIntact(const std::wstring& cacheFolder);

// Renames a damaged cache folder to "<folder>_temp" and deletes that folder on
// a background thread; nothing when the rename fails.
void RepairBrowserCache(const std::wstring& cacheFolder);

// Whether the web engine must run without its sandbox for this user (root:
// the sandbox refuses to start there).
bool WebEngineNeedsSandboxOff(unsigned effectiveUid);

// Puts the engine's process switches of the settings (and, as root, its
// sandbox off) into the environment, where the engine reads them at its
// first use; what is already there is left as it is. Changing the
// environment while other threads run can crash one that reads it (the C
// library's getenv takes no lock against setenv, and libraries call it
// from their own threads): the program calls this first in main, before
// it starts any thread, with the switches it later gives InitializeBrowser,
// which then finds them in place and changes nothing.
void PrepareBrowserEnvironment(const BrowserHostSettings& settings);

// Once, on the user-interface thread, after the application object exists:
// checks the disk cache, sets the engine's process switches (and, as root,
// turns its sandbox off) unless PrepareBrowserEnvironment did, and records
// the settings; the engine itself starts when the first web view needs it
// (EnsureBrowserStarted).
void InitializeBrowser(const BrowserHostSettings& settings);
// Whether the initialisation succeeded; the exit path reads it.
bool IsBrowserInitialized();
void ShutdownBrowser();
