// A measuring aid for the start-up benchmark (app/bench/measure_startup.sh):
// with MORVIA_STARTUP_PROBE=1 in the environment, the first time a top-level
// window is exposed on screen the program prints one line
//   first-window-ms=<milliseconds since MORVIA_PROBE_T0_NS>
// on standard output (MORVIA_PROBE_T0_NS: the launch time in nanoseconds of
// CLOCK_REALTIME, taken by the script just before it starts the program).
// Without the variable nothing is installed.
#pragma once

class QCoreApplication;

void InstallStartupProbe(QCoreApplication& app);
