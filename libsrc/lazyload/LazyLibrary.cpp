#include "LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lazyload {

void* symbol(const char* soname, const char* name) {
  // dlopen counts its own references and returns the same handle for a
  // library already open, so no table of our own is needed.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot open %s: %s\n", soname, dlerror());
    std::abort();
  }
  void* function = dlsym(library, name);
  if (!function) {
    std::fprintf(stderr, "%s has no %s: %s\n", soname, name, dlerror());
    std::abort();
  }
  return function;
}

}  // namespace lazyload
