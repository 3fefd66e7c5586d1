/*
 * Maps class ids to factories in one process-wide table and creates objects through them. A
 * factory must be registered before it can be found. CoCreateInstance looks it up with
 * CoGetClassObject, so the creation filter governs both. A mutex guards the table, while the
 * filter is a separate atomic.
 */
#include <platform/com.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Built on first use, so static initialisers in other files can already register classes.
std::mutex& ClassesLock() {
  static std::mutex lock;
  return lock;
}

std::map<GUID, std::shared_ptr<IClassFactory>, GuidLess>& Classes() {
  static std::map<GUID, std::shared_ptr<IClassFactory>, GuidLess> classes;
  return classes;
}

std::atomic<platform::ComponentCreationFilter> g_filter{nullptr};

}  // namespace

void CoRegisterComponentClass(REFCLSID clsid, std::shared_ptr<IClassFactory> factory) {
  std::lock_guard<std::mutex> guard(ClassesLock());
  Classes()[clsid] = std::move(factory);
}

void CoRevokeComponentClass(REFCLSID clsid) {
  std::lock_guard<std::mutex> guard(ClassesLock());
  Classes().erase(clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The filter runs before the lock is taken, so it may itself register or revoke classes without
  // deadlock.
  if (const platform::ComponentCreationFilter filter = g_filter.load(); filter && !filter(clsid)) return E_FAIL;
  std::lock_guard<std::mutex> guard(ClassesLock());
  const auto it = Classes().find(clsid);
  if (it == Classes().end() || !it->second) return REGDB_E_CLASSNOTREG;
  *out = it->second.get();
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, void* outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  void* object = nullptr;
  const HRESULT got = CoGetClassObject(clsid, context, nullptr, iid, &object);
  if (got != S_OK) {
    *out = nullptr;
    return got;
  }
  // The lock is released by now, so a factory can create further components from here.
  return static_cast<IClassFactory*>(object)->CreateInstance(outer, iid, out);
}

namespace platform {

void SetComponentCreationFilter(ComponentCreationFilter filter) { g_filter = filter; }

ComponentCreationFilter GetComponentCreationFilter() { return g_filter.load(); }

}  // namespace platform
