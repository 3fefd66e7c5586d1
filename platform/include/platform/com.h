// Components made by class id.
//
// There is no system component registry here: a component class is made
// known to the process with CoRegisterComponentClass, and every creation by
// class id (CoGetClassObject, CoCreateInstance) goes through this one place.
// A process-wide creation filter, when set, is asked first: a class it
// refuses is never reached, and the caller gets E_FAIL as from any failed
// creation.
#pragma once

#include <memory>

#include <platform/guid.h>
#include <platform/types.h>

using REFCLSID = const CLSID&;
using REFIID = const IID&;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

// The class object of one component class: makes its instances.
class IClassFactory {
 public:
  virtual ~IClassFactory() = default;
  // *out receives the new object seen through the interface iid (owned by
  // the caller as the class documents), or null with the failure.
  virtual HRESULT CreateInstance(void* outer, REFIID iid, void** out) = 0;
};

// Makes the class known under clsid (replacing an earlier registration).
void CoRegisterComponentClass(REFCLSID clsid, std::shared_ptr<IClassFactory> factory);
void CoRevokeComponentClass(REFCLSID clsid);

// *out receives the class object (it stays owned by the registration):
// S_OK, E_FAIL when the filter refuses the class, REGDB_E_CLASSNOTREG when
// no such class is known, E_POINTER without out.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** out);
// CoGetClassObject, then the class object's CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, void* outer, DWORD context, REFIID iid, void** out);

namespace platform {
// The creation filter: true lets the class be made. Null: every class may
// be. Set once at start-up, before other threads create components; read
// on whatever thread creates one.
using ComponentCreationFilter = bool (*)(REFCLSID clsid);
void SetComponentCreationFilter(ComponentCreationFilter filter);
ComponentCreationFilter GetComponentCreationFilter();
}  // namespace platform
