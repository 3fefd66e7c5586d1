// Messages between programs of the same user (see platform/outside.h): one
// listening local socket per process, named by the user and the process id
// in the abstract namespace, and one short connection per request.
#include <platform/outside.h>

#include "handover.h"
#include "kernel.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <platform/path.h>
#include <platform/shell.h>

namespace platform {

namespace {

// Each request begins with this value, and Answer refuses one that does not.
constexpr std::uint32_t kMagic = 0x574f564d;
enum Op : std::uint32_t { kPost = 1, kIsWindow = 2, kRaise = 3 };

// One request; the answer is one int32 (1 done / yes, 0 refused / no).
struct Request {
  // Sent as raw bytes, so both programs must agree on the layout: magic at 0, op at 4, key at 8,
  // message at 16, reserved at 20, wParam at 24 and lParam at 32, 40 bytes in all. With reserved
  // in place, wParam falls on a multiple of 8 without hidden padding.
  std::uint32_t magic = kMagic;
  std::uint32_t op = 0;
  std::uint64_t key = 0;
  std::uint32_t message = 0;
  std::uint32_t reserved = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// An outside handle has the process id in its upper 32 bits and the window's own handle in the
// lower 32. Zero in the upper half means a plain local handle.
std::uint32_t ProcessOf(std::uint64_t handle) { return static_cast<std::uint32_t>(handle >> 32); }
std::uint32_t OwnProcess() { return static_cast<std::uint32_t>(::getpid()); }

// Returns the length for bind and connect, because an abstract name has no terminator and every
// byte counted belongs to it. User 1000 and process 4242 give a name of 23 bytes, so 2 + 1 + 23 =
// 26.
socklen_t Address(std::uint32_t pid, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // Abstract: no file to leave behind, and no path length to outgrow.
  const std::string name = "morvia-window-" + std::to_string(::getuid()) + "-" + std::to_string(pid);
  // The byte before the name stays zero, which marks the address as abstract.
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void SetTimeouts(int fd) {
  // Two seconds for each single recv or send, not for the whole exchange. A call that runs out of
  // time fails with EAGAIN, which ReadAll and WriteAll report as false.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the other side closed before the whole record came, so a partial record counts as
    // a failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size) {
    // Without MSG_NOSIGNAL, writing to a peer that has already closed would raise SIGPIPE, which
    // ends the process by default.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The messages each window takes from outside.
struct Acceptance {
  // Needed because Answer reads the map on the listener's thread while AcceptOutsideMessage fills
  // it from its caller's.
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::unordered_map<UINT, OutsideWParam>> byWindow;
};
Acceptance& Accepted() {
  static auto* accepted = new Acceptance;  // the listener may outlive statics
  return *accepted;
}

std::int32_t Answer(const Request& request, std::uint32_t peer) {
  if (request.magic != kMagic || ProcessOf(request.key) != 0) return 0;
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.key));
  if (!detail::HandleTable::Get().IsValid(hwnd)) return 0;
  if (request.op == kIsWindow) return 1;
  if (request.op == kRaise) {
    // On the window's own thread, if it is still there then.
    detail::RunOnAppThread([hwnd] {
      if (QWidget* w = WidgetFromHandle(hwnd)) {
        QWidget* top = w->window();
        if (top->isMinimized()) top->showNormal();
        top->raise();
        top->activateWindow();
      }
    });
    return 1;
  }
  if (request.op != kPost) return 0;
  OutsideWParam kind;
  {
    Acceptance& accepted = Accepted();
    std::lock_guard lock(accepted.mutex);
    auto window = accepted.byWindow.find(static_cast<std::uintptr_t>(request.key));
    // Nothing is taken by default: a window gets only the message numbers registered for it
    // through AcceptOutsideMessage.
    if (window == accepted.byWindow.end()) return 0;
    auto message = window->second.find(request.message);
    if (message == window->second.end()) return 0;
    // Copied out so that the lock is released before PostMessageW is called.
    kind = message->second;
  }
  // A window handle in wParam must be one of the sender's own windows.
  if (kind == OutsideWParam::SendersWindow && (ProcessOf(request.wParam) != peer || peer == 0)) return 0;
  return ::PostMessageW(hwnd, request.message, static_cast<WPARAM>(request.wParam), static_cast<LPARAM>(request.lParam))
             ? 1
             : 0;
}

void Serve(int listener) {
  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors for a moment: wait, then go on listening.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    SetTimeouts(connection);
    ucred peer{};
    socklen_t size = sizeof(peer);
    Request request;
    // Stays 0 for another user's program or a request cut short, and is sent back all the same, so
    // the asker reads a refusal instead of a lost connection.
    std::int32_t result = 0;
    // Only programs of this user are heard.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid() &&
        ReadAll(connection, &request, sizeof(request)))
      result = Answer(request, static_cast<std::uint32_t>(peer.pid));
    WriteAll(connection, &result, sizeof(result));
    ::close(connection);
  }
}

bool StartListener() {
  // The static initialiser runs once, even when several threads call at the same time. Its outcome
  // is kept, so after a failure later calls return false without another try.
  static const bool started = [] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address;
    const socklen_t size = Address(OwnProcess(), &address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0) {
      ::close(fd);
      return false;
    }
    // Started only after bind and listen have succeeded, so connections made before the thread
    // reaches accept4 wait in the queue.
    std::thread(Serve, fd).detach();
    return true;
  }();
  return started;
}

// -1 when the process cannot be reached (it has ended).
std::int32_t Ask(std::uint64_t handle, Request request) {
  request.key = handle & 0xffffffffu;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetTimeouts(fd);
  sockaddr_un address;
  const socklen_t size = Address(ProcessOf(handle), &address);
  // A failed read may leave part of an answer in here, so it is set back to -1 afterwards.
  // Timeouts therefore also give -1.
  std::int32_t result = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && WriteAll(fd, &request, sizeof(request)) &&
      !ReadAll(fd, &result, sizeof(result)))
    result = -1;
  ::close(fd);
  return result;
}

std::uint64_t NumberOf(HWND hwnd) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)); }

bool ValidName(std::wstring_view name) {
  // The name becomes part of a file name. Without slashes or dots it stays inside the runtime
  // folder and cannot match a temporary file of PublishWindow, which has a dot before the process
  // id.
  if (name.empty() || name.size() > 64) return false;
  for (wchar_t c : name)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_'))
      return false;
  return true;
}

std::string PublishedFile(std::wstring_view name) {
  return NativePath(RuntimeFolder()) + "/window-" + NativePath(name);
}

}  // namespace

std::uint64_t OutsideHandle(HWND hwnd) {
  if (!hwnd || ProcessOf(NumberOf(hwnd)) != 0 || !detail::HandleTable::Get().IsValid(hwnd) || !StartListener())
    return 0;
  // Process 4242 (0x1092) and window 0x20 give 0x0000109200000020.
  return (static_cast<std::uint64_t>(OwnProcess()) << 32) | NumberOf(hwnd);
}

void AcceptOutsideMessage(HWND hwnd, UINT message, OutsideWParam wParam) {
  Acceptance& accepted = Accepted();
  std::lock_guard lock(accepted.mutex);
  // Registering the same message again for a window replaces its earlier wParam rule.
  accepted.byWindow[reinterpret_cast<std::uintptr_t>(hwnd)][message] = wParam;
}

bool IsOutsideHandle(HWND hwnd) {
  // Looks at the number alone; whether the window still exists takes a request, as in
  // IsOutsideWindow.
  const std::uint32_t pid = ProcessOf(NumberOf(hwnd));
  return pid != 0 && pid != OwnProcess();
}

bool PublishWindow(HWND hwnd, std::wstring_view name) {
  const std::uint64_t handle = OutsideHandle(hwnd);
  if (!handle || !ValidName(name)) return false;
  const std::string file = PublishedFile(name);
  // Written beside the final file and then renamed over it, so a reader finds either the old
  // handle or the new one, never half a number.
  const std::string temporary = file + "." + std::to_string(OwnProcess());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << handle << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), file.c_str()) == 0;
}

HWND FindPublishedWindow(std::wstring_view name) {
  if (!ValidName(name)) return nullptr;
  std::ifstream in(PublishedFile(name));
  std::uint64_t handle = 0;
  if (!(in >> handle) || !handle) return nullptr;
  // A window of this process is returned as its plain local handle and checked in the table,
  // without a request to our own socket.
  if (ProcessOf(handle) == OwnProcess()) {
    const HWND own = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle & 0xffffffffu));
    return detail::HandleTable::Get().IsValid(own) ? own : nullptr;
  }
  const HWND hwnd = OutsideHandleFromNumber(handle);
  // The file can outlast the program that wrote it, so the owner is asked; an unreachable process
  // gives -1, which counts as no window.
  return detail::IsOutsideWindow(hwnd) ? hwnd : nullptr;
}

namespace detail {

BOOL PostOutside(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Request request;
  request.op = kPost;
  request.message = message;
  request.wParam = static_cast<std::uint64_t>(wParam);
  request.lParam = static_cast<std::int64_t>(lParam);
  // TRUE means the other process queued the message, not that its window has handled it. A refusal
  // (0) and an unreachable process (-1) set the same error.
  if (Ask(NumberOf(hwnd), request) == 1) return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL RaiseOutside(HWND hwnd) {
  Request request;
  request.op = kRaise;
  return Ask(NumberOf(hwnd), request) == 1 ? TRUE : FALSE;
}

BOOL IsOutsideWindow(HWND hwnd) {
  Request request;
  request.op = kIsWindow;
  return Ask(NumberOf(hwnd), request) == 1 ? TRUE : FALSE;
}

}  // namespace detail

}  // namespace platform
