/*
 * Wraps platform calls for the temporary folder, GUIDs, the program's own path and a named mutex;
 * failures come back as a fallback path or an empty text.
 */
#include "system.h"

#include <unistd.h>

#include <platform/codepage.h>
#include <platform/guid.h>
#include <platform/shell.h>
#include <platform/sync.h>

#include "worker.h"

namespace tarnel {

std::string SystemTempFolder() {
  WCHAR buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  // When the buffer is too small, the call returns the size it needs, which is no length to read.
  if (length == 0 || length >= MAX_PATH) return "/tmp/";
  return platform::ToUtf8(std::wstring_view(buffer, length));
}

std::string NewFolderGuid() {
  GUID guid{};
  if (CoCreateGuid(&guid) != S_OK) return {};
  return FormatFolderGuid(guid.Data1, guid.Data2, guid.Data3, guid.Data4);
}

std::string OwnProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path silently, so a full buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

InstanceLock::InstanceLock() {
  handle_ = CreateMutexW(nullptr, FALSE, L"TARNEL");
  // The call succeeds even when the mutex exists; only the last error, read at once, tells.
  if (handle_ && GetLastError() == ERROR_ALREADY_EXISTS) {
    first_ = false;
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

InstanceLock::~InstanceLock() {
  if (handle_) CloseHandle(handle_);
}

}  // namespace tarnel
