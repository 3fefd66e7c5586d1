/*
 * Starts programs and keeps each behind kernel-object handles through which it can be waited for,
 * killed or asked for its exit code. CreateProcessW splits the command line, spawns the program
 * and registers one ProcessObject for it. Whatever needs to know whether the program has ended
 * goes through Poll, which reaps the child and remembers the outcome, since a child can be reaped
 * only once.
 */
#include <platform/process.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cwctype>
#include <memory>
#include <mutex>
#include <thread>

#include <platform/codepage.h>
#include <platform/path.h>

#include "kernel_objects.h"

extern char** environ;

namespace {

class ProcessObject final : public platform::detail::WaitableKernelObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}
  ~ProcessObject() override {
    // Nobody waits any more: reap it when it ends so it leaves no zombie.
    if (!Poll()) {
      // The thread gets its own copy of the pid because it outlives this object.
      const pid_t pid = pid_;
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  pid_t pid() const { return pid_; }

  // True once the program has ended (reaping it).
  bool Poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once reaped, the pid may be given to another process, so it must not be waited for again.
    if (ended_) return true;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      // A program that exits with 3 gives 3; one ended by a signal has no exit status and gives 1.
      exitCode_ = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1;
    } else if (r < 0 && errno == ECHILD) {
      // There is no such child left to wait for, for example because it was reaped elsewhere.
      // Counting it as ended keeps an infinite Wait from looping forever; exitCode_ stays 0.
      ended_ = true;
    }
    return ended_;
  }
  DWORD ExitCode() { return Poll() ? exitCode_ : STILL_ACTIVE; }

  DWORD Wait(DWORD milliseconds) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!Poll()) {
      // Poll runs before the deadline is checked, so a wait of 0 milliseconds still notices a
      // program that has ended. INFINITE ignores the deadline.
      if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT_VALUE;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;  // WAIT_OBJECT_0
  }

 private:
  static constexpr DWORD WAIT_TIMEOUT_VALUE = 258;
  const pid_t pid_;
  std::mutex mutex_;
  bool ended_ = false;
  DWORD exitCode_ = 0;
};

}  // namespace

namespace platform {

std::wstring ProgramFileName(std::wstring_view windowsName) {
  std::wstring name(windowsName);
  for (wchar_t& c : name)
    if (c == L'\\') c = L'/';
  // A name that is nothing but ".exe" is kept, as stripping it would leave an empty one.
  if (name.size() > 4) {
    std::wstring ext = name.substr(name.size() - 4);
    for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (ext == L".exe") name.resize(name.size() - 4);
  }
  return name;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      // A backslash matters only before a quote, where the pair gives a literal quote; elsewhere
      // it is kept, as in C:\dir.
      if (line[i] == L'\\' && i + 1 < line.size() && line[i + 1] == L'"') {
        arg += L'"';
        i += 2;
      } else if (line[i] == L'"') {
        // Quotes only switch whether blanks separate, so a"b c"d is the single argument ab cd, and
        // "" gives an empty argument.
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, const void*, const void*, BOOL, DWORD, LPVOID, LPCWSTR,
                    STARTUPINFOW*, PROCESS_INFORMATION* info) {
  std::vector<std::wstring> args = platform::SplitCommandLine(commandLine ? commandLine : L"");
  std::wstring program = application ? std::wstring(application) : (args.empty() ? std::wstring() : args[0]);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  program = platform::ProgramFileName(program);
  if (args.empty()) args.push_back(program);
  std::vector<std::string> narrow;
  for (const std::wstring& a : args) narrow.push_back(platform::ToUtf8(a));
  std::vector<char*> argv;
  // The pointers are taken only after narrow is complete, because its growth could move the
  // strings.
  for (std::string& a : narrow) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string path = platform::NativePath(program.c_str());
  pid_t pid = 0;
  const int err = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) {
    platform::SetLastErrorFromErrno(err);
    return FALSE;
  }
  auto object = std::make_shared<ProcessObject>(pid);
  if (info) {
    // Both handles refer to the same object, so the program stays tracked until both are removed
    // and no other reference is left.
    info->hProcess = platform::detail::AddKernelObject(object);
    info->hThread = platform::detail::AddKernelObject(object);
    info->dwProcessId = static_cast<DWORD>(pid);
    info->dwThreadId = static_cast<DWORD>(pid);
  }
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT) {
  auto p = platform::detail::FindKernelObjectAs<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A program that has already ended counts as success, and its pid, no longer its own, is not
  // signalled.
  if (p->Poll()) return TRUE;
  return kill(p->pid(), SIGKILL) == 0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto p = platform::detail::FindKernelObjectAs<ProcessObject>(process);
  if (!p || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = p->ExitCode();
  return TRUE;
}
