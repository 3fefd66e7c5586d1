// The crash handler is installed during static initialisation, before the
// application object starts, so that crashes during start-up are covered.
// Only the program installs it: the tests and tools that share the core
// library keep the ordinary signal dispositions.
#include "crash/CrashHandler.h"

namespace {
const bool g_crashHandlerInstalled = (CrashHandler::Install(), true);
}  // namespace
