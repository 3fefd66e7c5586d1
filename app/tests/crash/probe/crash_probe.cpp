// A program that crashes on request, with the crash handler installed as the
// client installs it (during static initialisation). Its first argument
// chooses the crash:
//   ok          no crash: prints "ok" and exits 0
//   null        writes through a null pointer on the main thread
//   abort       calls abort()
//   thread      writes through a null pointer on a second thread that has an
//               alternate signal stack of its own
//   thread-bare the same on a thread without one
//   overflow    overflows the main thread's stack
//   library     crashes inside a library of the program folder
//   user        a signed-in user and a report address are known, then null
//   user-fault  reading the user's id faults too, then null
//   mapped-data maps a data file of TMPDIR (probe-data.bin), then null
// Further arguments are only there to be shown (masked) in the report.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "crash/CrashHandler.h"
#include "probe_lib.h"

namespace {

volatile int* g_nowhere = nullptr;

// The crashes are the point: sanitizer checks that would stop the program
// first are left out of them.
#define CRASHING __attribute__((noinline, no_sanitize("address", "undefined")))

CRASHING void CrashByNullWrite() { *g_nowhere = 1; }

CRASHING int Recurse(int depth) {
  volatile char room[4096];
  room[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + room[0];
}

std::int64_t SignedInUser() { return 20001; }
CRASHING std::int64_t BrokenUserSource() { return *g_nowhere; }

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "ok";
  if (!CrashHandler::IsInstalled()) {
    std::puts("not installed");
    return 3;
  }
  if (std::strcmp(mode, "ok") == 0) {
    std::puts("ok");
    return 0;
  }
  if (std::strcmp(mode, "null") == 0) CrashByNullWrite();
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "thread") == 0 || std::strcmp(mode, "thread-bare") == 0) {
    const bool ownStack = std::strcmp(mode, "thread") == 0;
    std::thread worker([ownStack] {
      if (ownStack) CrashHandler::PrepareThread();
      CrashByNullWrite();
    });
    worker.join();
  }
  if (std::strcmp(mode, "overflow") == 0) return Recurse(0);
  if (std::strcmp(mode, "library") == 0) CrashProbeLibraryWrite(g_nowhere);
  if (std::strcmp(mode, "user") == 0 || std::strcmp(mode, "user-fault") == 0) {
    CrashHandler::SetCurrentUserSource(std::strcmp(mode, "user") == 0 ? &SignedInUser : &BrokenUserSource);
    CrashHandler::SetReportUrl(L"http://127.0.0.1:7180/dumpreport.aspx");
    CrashByNullWrite();
  }
  if (std::strcmp(mode, "mapped-data") == 0) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/probe-data.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    static const char kData[4096] = "not a program";
    if (fd < 0 || ::write(fd, kData, sizeof(kData)) != static_cast<ssize_t>(sizeof(kData))) return 4;
    if (::mmap(nullptr, sizeof(kData), PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 4;
    CrashByNullWrite();
  }
  std::puts("still running");
  return 2;
}
