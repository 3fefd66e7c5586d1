// The embedded browser's engine starts when the first web view needs it, not
// at start-up: until a page is shown the client carries none of its processes
// or memory. The start-up step that initialises the browser records its
// settings and leaves a starter here; every web view calls
// EnsureBrowserStarted before it makes its first page, so that page gets the
// recorded settings.
#pragma once

class QObject;

// Starts the engine and answers the profile (a QWebEngineProfile) that every
// web view is to use; null leaves the views on the engine's default profile.
using BrowserStarter = QObject* (*)();

// Replaces the starter (null clears it). A new starter runs again at the
// next EnsureBrowserStarted.
void SetBrowserStarter(BrowserStarter starter);
// Runs the starter once, on the user-interface thread, and answers its
// profile (the same one at every later call); null when there is no starter
// (a web view without a start-up, as in tests, gets the engine's defaults).
QObject* EnsureBrowserStarted();
// Whether the starter has run.
bool IsBrowserEngineStarted();

// The web engine's code (the web view surface and the profile) lives in a
// module of its own, loaded by name when the first web view is made: until
// then the client neither maps the engine's libraries nor makes the graphics
// context the engine shares, which is most of its start-up memory.
inline constexpr wchar_t kWebViewModule[] = L"morvia_webview";
// Its entry points (C linkage), as the symbols of the module.
inline constexpr char kMakeWebSurfaceEntry[] = "morvia_webview_make_surface";  // skin::web::IHtmlSurface* ()
inline constexpr char kMakeWebProfileEntry[] = "morvia_webview_make_profile";  // QObject* (const BrowserHostSettings*)
// Loads the module once (user-interface thread) and answers the entry point;
// null, with the loader's reason logged once, when the module or the entry
// point is missing.
void* WebViewModuleEntry(const char* entry);
