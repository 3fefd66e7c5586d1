// Exports a function under its unmangled C name that returns 42.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
