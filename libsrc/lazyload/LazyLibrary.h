#pragma once
// Libraries the first window does not need (HTTP, unpacking, the sound
// server, signatures) are opened when one of their functions is first called, not by the
// dynamic loader at start-up. Each such library has one file here defining,
// under the library's own names, the functions this program calls; the first
// call of each opens the library and looks the real function up once.
//
// The definitions are hidden in every shared library that links them, so
// each module keeps its own forwarders and the real library, once opened,
// never binds back to them.

namespace lazyload {

// The function `symbol` of the library `soname`, opened on the first call
// for it. A library or function that cannot be found stops the program with
// a message naming it, as the dynamic loader would have at start-up.
void* symbol(const char* soname, const char* symbol);

}  // namespace lazyload

// Defines the forwarder `name` (C linkage, declared by the library's header
// with the same type). `params` is the parameter list, `args` the names.
#define LAZYLOAD_FORWARD(soname, ret, name, params, args)                                          \
  extern "C" __attribute__((visibility("hidden"))) ret name params {                               \
    static const auto real = reinterpret_cast<decltype(&name)>(::lazyload::symbol(soname, #name)); \
    return real args;                                                                              \
  }
