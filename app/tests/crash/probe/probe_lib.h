/*
 * Declares the exported function with which the probe crashes inside a library.
 */
#pragma once

__attribute__((visibility("default"), noinline)) void CrashProbeLibraryWrite(volatile int* target);
