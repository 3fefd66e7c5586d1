// Paths: the one place where a Windows-style path becomes a native one.
// Client code may build paths with '\' or '/'; every file function of this
// layer passes its path arguments through NativePath, which turns '\' into
// '/' and encodes the text as UTF-8 for the operating system. Code that opens
// files through Qt or the C library itself must do the same.
#pragma once

#include <string>
#include <string_view>

#include <platform/types.h>

class QString;

namespace platform {

// Wide path with '\' mapped to '/'.
std::wstring NormalizeSeparators(std::wstring_view path);
// Native file-system path (UTF-8 bytes) of a wide path.
std::string NativePath(std::wstring_view path);
inline std::string NativePath(LPCWSTR path) { return path ? NativePath(std::wstring_view(path)) : std::string(); }
// Native path of a narrow path in the ANSI code page.
std::string NativePathFromAnsi(std::string_view path);
// Native path as a QString for Qt's file classes.
QString NativeQPath(std::wstring_view path);
// Wide text of a native (UTF-8) path.
std::wstring WidePath(std::string_view nativePath);

// Joins with exactly one '/' between the parts (an empty base gives name).
std::wstring JoinPath(std::wstring_view base, std::wstring_view name);
// Folder part of a path (without a trailing separator), and the last part.
std::wstring ParentPath(std::wstring_view path);
std::wstring FileNamePart(std::wstring_view path);

// Case-insensitive match of a Windows wildcard pattern ('*', '?'; "*.*"
// matches every name, with or without a dot).
bool MatchWildcard(std::wstring_view pattern, std::wstring_view name);

}  // namespace platform
