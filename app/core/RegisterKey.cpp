/*
 * Wraps one open registry key under HKEY_CURRENT_USER and reads, writes and deletes its values.
 * Create must succeed first: the value methods share its handle and return ERROR_INVALID_HANDLE
 * without one. Results are Windows error codes, with ERROR_SUCCESS for success.
 */
#include "core/RegisterKey.h"

#include <cstring>
#include <cwchar>

#include <platform/registry.h>

namespace {
// Room of the value buffer in characters: 255 and a NUL, as the stored
// texts have always been bounded.
constexpr DWORD kValueChars = 256;
}  // namespace

CRegisterKey::~CRegisterKey() { Close(); }

LONG CRegisterKey::Create(const wchar_t* subKey) {
  // Releases a key opened earlier, whose handle would otherwise be overwritten and leak.
  Close();
  m_strPath = subKey ? subKey : L"";
  DWORD disposition = 0;
  return RegCreateKeyExW(HKEY_CURRENT_USER, m_strPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &m_hKey, &disposition);
}

LONG CRegisterKey::ReadString(const wchar_t* name, CString& out) const {
  if (!m_hKey) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  wchar_t buffer[kValueChars] = {};
  DWORD type = 0;
  // In bytes, not characters; the call replaces it with the size of the stored data.
  DWORD size = sizeof buffer;
  LONG result = RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (result != ERROR_SUCCESS) return result;
  const size_t chars = std::min<size_t>(size / sizeof(wchar_t), kValueChars);
  // Stored data need not end in a NUL, so the search for one stops at the characters received.
  out = CString(buffer, static_cast<int>(wcsnlen(buffer, chars)));
  return ERROR_SUCCESS;
}

LONG CRegisterKey::WriteString(const wchar_t* name, const wchar_t* value) {
  if (!m_hKey) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  const wchar_t* text = value ? value : L"";
  // The size of a REG_SZ value includes its NUL: "abc" counts as 4 characters.
  const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
  return RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

LONG CRegisterKey::DeleteValue(const wchar_t* name) {
  if (!m_hKey) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  return RegDeleteValueW(m_hKey, name);
}

void CRegisterKey::Close() {
  if (m_hKey) {
    RegCloseKey(m_hKey);
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    m_hKey = nullptr;
  }
}
