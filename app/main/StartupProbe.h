// A measuring aid for the start-up benchmark (app/bench/measure_startup.sh):
// with MORVIA_STARTUP_PROBE=1 in the environment, the first time a top-level
// window is exposed on screen the program prints two lines
//   first-window-ms=<milliseconds since MORVIA_PROBE_T0_NS>
//   first-window-cpu-ms=<processor milliseconds of the process so far>
// on standard output (MORVIA_PROBE_T0_NS: the launch time in nanoseconds of
// CLOCK_REALTIME, taken by the script just before it starts the program).
// With MORVIA_STARTUP_PROBE_EXIT=1 as well, the program leaves right after
// those lines, so that a profile or trace of it covers the start alone.
// Without the variables nothing is installed.
#pragma once

class QCoreApplication;

void InstallStartupProbe(QCoreApplication& app);
