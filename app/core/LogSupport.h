// Helpers of the logger that reach the platform: folders, the program's name,
// and error texts.
#pragma once

#include <string>

#include <platform/types.h>

namespace core_log {

// "<documents>/morvia/LOG/", created on demand by the logger.
std::wstring DefaultLogFolder();

// The program's file name without its folder and extension.
std::wstring ProgramBaseName();

// English text of a last-error code, ending in a line end.
std::string SystemErrorText(DWORD code);

}  // namespace core_log
