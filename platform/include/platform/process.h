// Starting programs.
//
// CreateProcessW starts a program of the installation (or any file path)
// with a Windows command line, split into arguments as the Windows runtime
// splits it (blanks separate, double quotes group, \" is a quote). A program
// name given with ".exe" maps to the file without it (ProgramFileName), so
// "flash.exe" in the program's folder is the file "flash" there. No shell is
// involved: the arguments reach the program as they are. The process and
// "thread" handles are kernel objects that WaitForSingleObject waits for
// (signalled when the program has ended) and CloseHandle closes; a program
// still running when its last handle closes is reaped when it ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <platform/types.h>

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// application may be null (the first argument names the program). The
// environment and the current folder are this process's. FALSE with the
// last error set when the program cannot be started.
BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, const void* processAttributes,
                    const void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCWSTR currentDirectory, STARTUPINFOW* startupInfo, PROCESS_INFORMATION* info);
// Ends the program at once (SIGKILL).
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while it runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
constexpr DWORD STILL_ACTIVE = 259;

namespace platform {
// "flash.exe" -> "flash"; other names are kept. '\' becomes '/'.
std::wstring ProgramFileName(std::wstring_view windowsName);
// The arguments of a Windows command line.
std::vector<std::wstring> SplitCommandLine(std::wstring_view commandLine);
}  // namespace platform
