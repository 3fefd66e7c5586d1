// Writing into a pipe whose reader may be gone already (a program that
// exited at once): the write then fails with EPIPE instead of raising
// SIGPIPE, which would end the whole client. SIGPIPE is blocked on the
// calling thread for the write, and one it raised is taken back before it
// is unblocked; the rest of the process keeps its signal handling.
#pragma once

#include <string>

// True when the whole text was written.
bool WriteWithoutSigpipe(int fd, const std::string& text);
