// A library of the probe's program folder, for crashes inside one.
#include "probe_lib.h"

__attribute__((no_sanitize("address", "undefined"))) void CrashProbeLibraryWrite(volatile int* target) { *target = 7; }
