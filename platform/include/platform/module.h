// Loading modules by name.
//
// A Windows module name maps to a shared library name in one place
// (ModuleFileName): "orvexa.dll" -> "liborvexa.so", "Drovel.dll" ->
// "libDrovel.so"; a name without an extension gets ".so" the same way;
// names already ending in ".so" (or containing ".so.") are kept. A folder part
// is kept ('\' becomes '/'). A bare name is opened by its full path in the
// installation folder (the program's folder), else in the folder of our own
// libraries (the build's output folder, for test programs), and only then
// through the dynamic loader's own search. HMODULE is the loader's handle.
#pragma once

#include <string>

#include <platform/types.h>

HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);  // ANSI code page
// The symbol, or null (last error ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// null: the program itself; otherwise an already loaded module by name.
HMODULE GetModuleHandleW(LPCWSTR name);

namespace platform {
// The shared-library file name of a Windows module name.
std::wstring ModuleFileName(std::wstring_view windowsName);
// Typed symbol lookup.
template <typename F>
F GetProc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(::GetProcAddress(module, name));
}
// Text of the last loader error of this thread (empty when none).
std::string LastModuleError();
// Starts loading the module `name` on a worker thread, for a LoadLibraryW of
// the same name later in the start: that call waits for the worker, then
// takes the module as if it had loaded it itself (the worker's reference is
// given back, so one FreeLibrary still unloads it). Meanwhile the program
// sets up its windowing. A module nobody asks for stays loaded until exit.
void LoadLibraryAhead(std::wstring_view name);
}  // namespace platform
