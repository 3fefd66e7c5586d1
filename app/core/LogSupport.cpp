#include "core/LogSupport.h"

#include <locale.h>
#include <string.h>

#include "util/Folders.h"

namespace core_log {

std::wstring DefaultLogFolder() { return GetDocumentsFolder(L"\\morvia\\", false).str() + L"LOG/"; }

std::wstring ProgramBaseName() {
  std::wstring name = GetExeFileName().str();
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::wstring(L"morvia") : name;
}

// The platform maps C library errors onto last-error codes but has no
// message table of its own; the text is that of the first C library error
// the platform maps onto the code, in English whatever the user's locale.
std::string SystemErrorText(DWORD code) {
  if (code == ERROR_SUCCESS) return "The operation completed successfully.\n";
  static const locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
  if (code != ERROR_INVALID_FUNCTION && english) {
    for (int err = 1; err < 256; ++err)
      if (platform::ErrorFromErrno(err) == code) return std::string(strerror_l(err, english)) + ".\n";
  }
  return "Unknown error " + std::to_string(code) + ".\n";
}

}  // namespace core_log
