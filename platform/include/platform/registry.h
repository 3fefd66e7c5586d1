// The registry, as a store in one file per user.
//
// Keys live under HKEY_CURRENT_USER (and HKEY_LOCAL_MACHINE, kept in the same
// file under its own root). The file is $MORVIA_REGISTRY_FILE when set, else
// <CSIDL_APPDATA>/morvia/registry.ini (that is $XDG_CONFIG_HOME or ~/.config,
// or $MORVIA_HOME/config). Key paths and value names compare
// case-insensitively and keep the spelling they were created with. Every
// change is written at once: under an exclusive lock on "<file>.lock"
// (threads and processes alike), re-read when another process changed it,
// written to a temporary file and renamed over the store (a
// RegistryWriteBatch gathers a run of changes into one such write). Reads see the
// latest file content. A store file that cannot be parsed is kept aside as
// "<file>.bad" and the store starts empty, never overwriting it.
//
// Sizes are in bytes, as on Windows; a wide character is sizeof(wchar_t)
// bytes here, so REG_SZ data of n characters is (n + 1) * sizeof(wchar_t)
// bytes with its terminating NUL. Callers that pass sizeof(buffer) get the
// right answer.
#pragma once

#include <string>

#include <platform/types.h>

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

using REGSAM = DWORD;
using LSTATUS = LONG;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;

// All return ERROR_SUCCESS or an error code (ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA for a buffer too small,
// ERROR_INVALID_HANDLE for a closed key, ERROR_CANTWRITE when the store
// cannot be saved).
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM sam,
                        const void* security, PHKEY result, LPDWORD disposition);
LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LSTATUS RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// data null: size only. A REG_SZ value read into a buffer gets its
// terminating NUL when there is room for it.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED otherwise).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with everything below it.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Enumeration by index: ERROR_NO_MORE_ITEMS after the last. Sizes in
// characters for names, bytes for data.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR className,
                      LPDWORD classSize, FILETIME* lastWrite);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

namespace platform {
// Path of the store file in use.
std::wstring RegistryFile();
// Drops the in-memory copy so the next call reads the file again (what a
// restarted process sees).
void ReloadRegistry();

// While one lives, this process's registry changes are kept in memory (where
// its own reads see them) under the store's exclusive lock, and written to
// the file once, when the outermost batch ends: a run of writes (a start
// sets several values) costs one write and flush to the disk instead of one
// each. Other processes wait for the lock meanwhile, so a batch is short.
class RegistryWriteBatch {
 public:
  RegistryWriteBatch();
  ~RegistryWriteBatch();  // commits
  RegistryWriteBatch(const RegistryWriteBatch&) = delete;
  RegistryWriteBatch& operator=(const RegistryWriteBatch&) = delete;
  // Ends the batch now; false when the changes could not be written (the
  // store is then read again from the file, as after any failed write).
  bool Commit();
  // Ends the batch and writes its changes on a worker thread, which holds
  // the store's lock until they are on the disk: other processes wait for
  // them as for any write, this one reads them from memory meanwhile, and
  // its next change waits for the write. A write that fails is seen as
  // after Commit (the file is read again). For the writes of a start,
  // which would otherwise wait for the disk before the first window.
  void CommitInBackground();

 private:
  bool open_ = true;
};
}  // namespace platform
