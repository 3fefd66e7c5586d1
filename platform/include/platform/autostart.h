// Starting a program with the user's session: an XDG autostart entry
// (<config folder>/autostart/<name>.desktop, the config folder being
// CSIDL_APPDATA's) stands where the desktop platform keeps a Run value.
#pragma once

#include <string>

namespace platform {

// The entry's file for the name ("morvia" -> .../autostart/morvia.desktop).
std::wstring AutostartEntryPath(const std::wstring& name);
// True when the entry exists, is not hidden and names a program.
bool IsAutostartEnabled(const std::wstring& name);
// Writes the entry starting program (quoted, so paths with spaces or shell
// characters stay one argument) or removes it. False when the file could
// not be written or removed.
bool SetAutostart(const std::wstring& name, const std::wstring& program, bool enable);
// The Exec value of an entry for program: the path in double quotes with
// the characters the entry format reserves escaped.
std::string AutostartExecLine(const std::wstring& program);

}  // namespace platform
