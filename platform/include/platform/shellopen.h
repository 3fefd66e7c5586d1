// The shell's "open" verb for web addresses: the user's own browser shows
// the page. Only http and https addresses are opened (never programs or
// files).
#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens the address in the user's browser; false for an address that is
// not a web address or that could not be handed on.
bool ShellOpen(const std::wstring& url);
// Tests see the addresses instead of a browser starting (null: the browser).
void SetShellOpenHandler(std::function<bool(const std::wstring&)> handler);
// The desktop's own opener for a web address (xdg-open, else the first
// browser $BROWSER names), started on its own with its output thrown away:
// an address may carry a session key, and nothing of it is printed. False
// for an address that is not a web address or when the desktop has none.
bool OpenInDesktopBrowser(const std::wstring& url);

}  // namespace platform
