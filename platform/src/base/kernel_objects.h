// Table of kernel-object handles (mutexes, events, directory searches).
// A HANDLE is a key into this table, never an object address: values are not
// reused, and a closed or unknown handle simply finds nothing.
#pragma once

#include <memory>

#include <platform/types.h>

namespace platform::detail {

struct KernelObject {
  virtual ~KernelObject() = default;
};

// An object WaitForSingleObject can wait for besides mutexes and events
// (processes): WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT otherwise.
struct WaitableKernelObject : KernelObject {
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

HANDLE AddKernelObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle);
// Removes the handle; false when it was not in the table.
bool RemoveKernelObject(HANDLE handle);

template <typename T>
std::shared_ptr<T> FindKernelObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindKernelObject(handle));
}

}  // namespace platform::detail
