#include "core/LogSupport.h"

#include "util/Folders.h"

namespace core_log {

std::wstring DefaultLogFolder() { return GetDocumentsFolder(L"\\morvia\\", false).str() + L"LOG/"; }

std::wstring ProgramBaseName() {
  std::wstring name = GetExeFileName().str();
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::wstring(L"morvia") : name;
}

std::string SystemErrorText(DWORD code) { return "error " + std::to_string(code) + "\n"; }

}  // namespace core_log
