#include <platform/module.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <thread>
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
// Modules being loaded ahead, by the name given, until a LoadLibraryW of that
// name takes them.
struct Ahead {
  std::thread worker;
  HMODULE module = nullptr;
};
struct AheadLoads {
  std::mutex mutex;
  std::map<std::wstring, Ahead> byName;
  ~AheadLoads() {
    // The program ends without having asked for them: only wait for the
    // workers, the modules go with the process.
    for (auto& [name, ahead] : byName)
      if (ahead.worker.joinable()) ahead.worker.join();
  }
};
AheadLoads& Aheads() {
  static AheadLoads aheads;
  return aheads;
}

// The module loaded ahead for `name`, the worker done; null when there is none.
HMODULE TakeAhead(const std::wstring& name) {
  AheadLoads& a = Aheads();
  decltype(a.byName)::node_type node;
  {
    std::lock_guard lock(a.mutex);
    node = a.byName.extract(name);  // the worker writes into the node, which stays where it is
  }
  if (node.empty()) return nullptr;
  node.mapped().worker.join();
  return node.mapped().module;
}

HMODULE LoadNow(LPCWSTR name) {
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
}  // namespace

namespace platform {

void LoadLibraryAhead(std::wstring_view name) {
  AheadLoads& a = Aheads();
  std::lock_guard lock(a.mutex);
  auto [it, added] = a.byName.try_emplace(std::wstring(name));
  if (!added) return;
  Ahead& ahead = it->second;
  ahead.worker = std::thread([&ahead, name = std::wstring(name)] { ahead.module = LoadNow(name.c_str()); });
}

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
  // Loaded ahead: this load finds it in the process and takes a reference of
  // its own; the worker's is given back. One that failed ahead is tried
  // again here, so that its error is this thread's.
  HMODULE ahead = TakeAhead(name);
  HMODULE h = LoadNow(name);
  if (ahead) ::FreeLibrary(ahead);
  return h;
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
