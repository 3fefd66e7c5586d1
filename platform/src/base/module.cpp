#include <platform/module.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include <platform/codepage.h>
#include <platform/path.h>
#include <platform/shell.h>

namespace {
thread_local std::string t_lastError;

bool EndsWithNoCase(std::wstring_view s, std::wstring_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::towlower(static_cast<wint_t>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  return true;
}

void* Open(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    t_lastError = e ? e : "cannot load";
  }
  return h;
}

// The folder of the library this code is in (the platform layer's own, beside
// the program in an installation; the build's output folder for tests).
std::wstring OwnFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return std::wstring();
  return platform::ParentPath(platform::WidePath(info.dli_fname));
}

// Where a bare name is looked for, by full path: the program's folder, then
// the folder of our own libraries. Not left to the loader's search: that uses
// the search path of whichever object calls dlopen, and under a sanitizer the
// caller is the sanitizer's dlopen interceptor, not the program.
std::vector<std::string> OurPaths(const std::wstring& file) {
  std::vector<std::string> paths;
  for (const std::wstring& folder : {platform::InstallFolder(), OwnFolder()}) {
    if (folder.empty()) continue;
    std::string path = platform::NativePath(platform::JoinPath(folder, file));
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}
}  // namespace

namespace platform {

std::wstring ModuleFileName(std::wstring_view windowsName) {
  std::wstring n = NormalizeSeparators(windowsName);
  size_t slash = n.rfind(L'/');
  std::wstring dir = slash == std::wstring::npos ? std::wstring() : n.substr(0, slash + 1);
  std::wstring base = slash == std::wstring::npos ? n : n.substr(slash + 1);
  if (EndsWithNoCase(base, L".so") || base.find(L".so.") != std::wstring::npos) return dir + base;
  if (EndsWithNoCase(base, L".dll")) base.resize(base.size() - 4);
  if (base.rfind(L"lib", 0) != 0) base = L"lib" + base;
  return dir + base + L".so";
}

std::string LastModuleError() { return t_lastError; }

}  // namespace platform

HMODULE LoadLibraryW(LPCWSTR name) {
  t_lastError.clear();
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::wstring file = platform::ModuleFileName(name);
  void* h = nullptr;
  if (file.find(L'/') == std::wstring::npos) {
    for (const std::string& path : OurPaths(file))
      if (!h && ::access(path.c_str(), F_OK) == 0) h = Open(path);
    // Anything else (a system library) through the loader's own search.
    if (!h) h = Open(platform::NativePath(file));
  } else {
    h = Open(platform::NativePath(file));
  }
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(h);
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryW(platform::Decode(CP_ACP, name).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ::dlerror();
  void* sym = ::dlsym(reinterpret_cast<void*>(module), name);
  if (!sym) {
    const char* e = ::dlerror();
    t_lastError = e ? e : "no such symbol";
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(reinterpret_cast<void*>(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  void* h = nullptr;
  if (!name) {
    h = ::dlopen(nullptr, RTLD_NOW);
  } else {
    std::wstring file = platform::ModuleFileName(name);
    h = ::dlopen(platform::NativePath(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h && file.find(L'/') == std::wstring::npos)
      for (const std::string& path : OurPaths(file))
        if (!h) h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // GetModuleHandle does not add a reference; balance the one dlopen took.
    if (h) ::dlclose(h);
  }
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return reinterpret_cast<HMODULE>(h);
}
