#include "BrowserHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include <platform/codepage.h>
#include <platform/path.h>
#include <platform/shell.h>

#include "browser/BrowserFirstUse.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

std::atomic<bool> g_browserInitialized{false};

// The engine keeps its disk cache under "Cache/Cache_Data" of the profile's
// cache folder, and that cache's index in "index-dir/the-real-index": a
// length-prefixed record (payload length, CRC-32 of the payload) whose
// payload opens with the index magic and version.
constexpr const wchar_t* kIndexFile = L"Cache/Cache_Data/index-dir/the-real-index";
constexpr std::uint64_t kIndexMagic = 0x656E74657220796Full;
constexpr std::size_t kIndexHeaderBytes = 8;      // payload length, CRC
constexpr std::size_t kIndexPayloadMinimum = 28;  // magic, version, entry count, cache size

std::uint32_t ReadLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t ReadLe64(const unsigned char* p) {
  return std::uint64_t(ReadLe32(p)) | std::uint64_t(ReadLe32(p + 4)) << 32;
}

void AppendChromiumFlags(const QByteArray& flags) {
  const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  QByteArray current = before;
  for (const QByteArray& flag : flags.split(' ')) {
    if (!flag.isEmpty() && !current.split(' ').contains(flag)) current += (current.isEmpty() ? "" : " ") + flag;
  }
  if (current != before) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", current);
}

// Set when the environment's sandbox switch was turned off here, for the
// log line InitializeBrowser writes (the log is not opened that early).
std::atomic<bool> g_sandboxSwitchedOff{false};

}  // namespace

int ExecuteBrowserSubprocess(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strncmp(argv[i], "--type=", 7) == 0) return 0;
  }
  return -1;
}

bool IsCacheIndexIntact(const std::wstring& cacheFolder) {
  std::wstring path = cacheFolder;
  if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
  path += kIndexFile;
  const std::string nativePath = platform::NativePath(path);
  // Most starts have no index yet: asked without making a stream.
  if (::access(nativePath.c_str(), F_OK) != 0) return true;  // missing: nothing to repair
  std::ifstream in(nativePath, std::ios::binary);
  if (!in) return true;  // unreadable: nothing to repair
  in.seekg(0, std::ios::end);
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  // The engine writes the index whole (a new file renamed over the old one),
  // so a short one was cut off.
  if (size < kIndexHeaderBytes + kIndexPayloadMinimum) return false;
  constexpr std::uint64_t kIndexMaximum = 64ull << 20;  // far more entries than any cache holds
  if (size > kIndexMaximum) return false;
  std::vector<unsigned char> bytes(size);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return false;
  const std::uint32_t payload = ReadLe32(bytes.data());
  if (kIndexHeaderBytes + std::uint64_t(payload) != size) return false;
  const unsigned char* body = bytes.data() + kIndexHeaderBytes;
  if (ReadLe64(body) != kIndexMagic) return false;
  return ::crc32(0, body, static_cast<uInt>(payload)) == ReadLe32(bytes.data() + 4);
}

void RepairBrowserCache(const std::wstring& cacheFolder) {
  std::wstring folder = cacheFolder;
  while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
  const std::wstring target = folder + L"_temp";
  if (PathFileExistsW(target.c_str())) return;  // never replace an earlier one
  if (!MoveFileW(folder.c_str(), target.c_str())) return;
  std::thread([target] { DeleteFolderTree(CString(target.c_str())); }).detach();
}

bool WebEngineNeedsSandboxOff(unsigned effectiveUid) { return effectiveUid == 0; }

namespace {

// What the start-up recorded, for the engine's first use.
BrowserHostSettings& RecordedSettings() {
  static BrowserHostSettings settings;
  return settings;
}

// The first web view is about to be made: the engine comes up now, from the
// web view module, with the profile made from what the start-up recorded.
QObject* StartEngine() {
  using MakeProfile = QObject* (*)(const BrowserHostSettings*);
  auto make = reinterpret_cast<MakeProfile>(WebViewModuleEntry(kMakeWebProfileEntry));
  return make ? make(&RecordedSettings()) : nullptr;
}

}  // namespace

void PrepareBrowserEnvironment(const BrowserHostSettings& settings) {
  // The engine's sandbox refuses to start as root; the client then runs its
  // pages without it, however it was started (a desktop entry sets nothing).
  if (WebEngineNeedsSandboxOff(geteuid()) && qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") != "1") {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    g_sandboxSwitchedOff = true;
  }

  // Process switches must be in place before the engine's first use.
  QByteArray flags;
  if (settings.noProxyServer) flags += " --no-proxy-server";
  if (!settings.allowGpu) flags += " --disable-gpu";
  if (settings.winHttpProxyResolver) flags += " --winhttp-proxy-resolver";
  if (settings.disableWebGL) flags += " --disable-webgl";
  if (settings.singleProcess) flags += " --single-process";
  AppendChromiumFlags(flags.trimmed());
}

void InitializeBrowser(const BrowserHostSettings& settings) {
  if (!settings.cachePath.empty() && !IsCacheIndexIntact(settings.cachePath)) RepairBrowserCache(settings.cachePath);
  PrepareBrowserEnvironment(settings);
  if (g_sandboxSwitchedOff.exchange(false))
    LOGGER_WRITE(LOG_LEVEL_INFO, "running as root: the web engine's sandbox is switched off");

  // The profile is set up when the first web view needs the engine.
  RecordedSettings() = settings;
  SetBrowserStarter(&StartEngine);
  g_browserInitialized = true;
}

bool IsBrowserInitialized() { return g_browserInitialized.load(); }

void ShutdownBrowser() {
  // The engine's profile and processes end with the application object; the
  // flag only records that the shutdown step ran. A web view made after this
  // gets the engine's defaults.
  SetBrowserStarter(nullptr);
  g_browserInitialized = false;
}
