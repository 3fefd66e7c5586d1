// Shell folders and file-system functions.
//
// Folder mapping (each overridable for tests; MORVIA_HOME puts them all
// under one folder):
//   CSIDL_PERSONAL       "My Documents" -> $MORVIA_HOME/Documents, else the
//                        XDG documents folder (XDG_DOCUMENTS_DIR or
//                        user-dirs.dirs), else ~/Documents
//   CSIDL_APPDATA        $MORVIA_HOME/config, else $XDG_CONFIG_HOME or ~/.config
//   CSIDL_LOCAL_APPDATA  $MORVIA_HOME/data, else $XDG_DATA_HOME or ~/.local/share
//   CSIDL_COMMON_APPDATA $MORVIA_HOME/common, else the local data folder
//                        (there is no machine-wide writable folder here)
//   GetTempPathW         $TMPDIR or /tmp, with a trailing '/'
// The installation folder is the folder of the running program, or
// $MORVIA_INSTALL_DIR when set (tests point it at the build's output folder);
// GetModuleFileNameW(nullptr) reports the program inside that folder.
// Folders come back with '/' separators; every function here accepts '\' too.
#pragma once

#include <string>

#include <platform/path.h>
#include <platform/types.h>

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// Folder of the given kind into path (MAX_PATH characters). S_OK, or E_FAIL.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// Creates the folder and any missing parents: ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS when it was there, or an error code.
int SHCreateDirectoryExW(HWND owner, LPCWSTR path, const void* security);
// Temporary folder with a trailing '/'; the length, or the size needed when
// the buffer is too small.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// Full path of the program (module null) or of a loaded module. Truncates
// to size-1 characters plus NUL, returning size, with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);

BOOL CreateDirectoryW(LPCWSTR path, const void* security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);

// Directory search; a pattern such as "dir\*.*" or "dir/*.log". The handle
// is closed with FindClose.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// Path text helpers (the path buffer holds MAX_PATH characters). Joins use
// '/'.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
BOOL PathRemoveFileSpecW(LPWSTR path);
LPCWSTR PathFindFileNameW(LPCWSTR path);
LPCWSTR PathFindExtensionW(LPCWSTR path);

namespace platform {
// The folders above as wide texts without a trailing separator; empty
// when unknown.
std::wstring ShellFolder(int csidl);
// The installation folder (holds resources/), no trailing separator.
std::wstring InstallFolder();
// The program's full path (inside InstallFolder()).
std::wstring ProgramPath();
// Per-user runtime folder for lock files and sockets:
// $MORVIA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/morvia, else /tmp/morvia-<uid>.
std::wstring RuntimeFolder();
// Creates the folder and its parents; true when it exists afterwards.
bool MakeFolders(std::wstring_view path);

// The folder of the crash dump and the crash reports ("qndumps"), the user's
// own: $MORVIA_HOME/cache/qndumps under MORVIA_HOME, else in the runtime
// folder $XDG_RUNTIME_DIR/morvia/qndumps, else in the cache folder
// ($XDG_CACHE_HOME or ~/.cache)/morvia/qndumps. Never the shared temporary
// folder, where another user could prepare it. Not created here; no
// trailing separator. Everything that reads, writes or clears crash files
// takes the folder from here, and uses it only through OpenPrivateFolder.
std::wstring CrashDumpFolder();
// Opens the folder (O_DIRECTORY | O_NOFOLLOW) and keeps it only when it is a
// real folder owned by this user that nobody else may enter (no group or
// other bits); create: makes it and its missing parents with mode 0700
// first. The descriptor (for openat), or -1 when it is missing or refused.
// Safe inside a signal handler (mkdir, open, fstat, close only).
int OpenPrivateFolder(const char* path, bool create);
// Opens name inside the private folder dir for writing, never through a
// link and only as a regular file owned by this user with one name, mode
// 0600 when made. fresh: the old file is removed and a new one made
// (O_EXCL); otherwise it is appended to. The descriptor, or -1. Safe inside a
// signal handler.
int OpenPrivateFile(int dir, const char* name, bool fresh);
}  // namespace platform
