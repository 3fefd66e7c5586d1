// CRegisterKey: one open key of the user's settings store (the registry's
// HKEY_CURRENT_USER), with text value reads and writes. Callers that need a
// DWORD value use m_hKey with the platform's registry calls.
#pragma once

#include <platform/cstring.h>
#include <platform/types.h>

class CRegisterKey {
 public:
  CRegisterKey() = default;
  virtual ~CRegisterKey();
  CRegisterKey(const CRegisterKey&) = delete;
  CRegisterKey& operator=(const CRegisterKey&) = delete;

  // Creates or opens the sub-key under HKEY_CURRENT_USER with full access;
  // ERROR_SUCCESS (0) or the registry's error code.
  LONG Create(const wchar_t* subKey);
  // Reads a text value of at most 255 characters; on success out holds it
  // (up to its first NUL). Otherwise out is unchanged: ERROR_MORE_DATA for a
  // longer value, ERROR_FILE_NOT_FOUND for a missing one.
  LONG ReadString(const wchar_t* name, CString& out) const;
  // Stores the text as a REG_SZ value, its terminating NUL included.
  LONG WriteString(const wchar_t* name, const wchar_t* value);
  // Deletes a value of the key.
  LONG DeleteValue(const wchar_t* name);
  void Close();

  HKEY m_hKey = nullptr;
  CString m_strPath;  // sub-key path of the last Create
};
