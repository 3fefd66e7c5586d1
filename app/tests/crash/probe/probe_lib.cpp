// A library of the probe's program folder, for crashes inside one.
#include "probe_lib.h"

void CrashProbeLibraryWrite(volatile int* target) { *target = 7; }
