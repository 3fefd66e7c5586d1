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

#include <platform/codepage.h>
#include <platform/path.h>
#include <platform/shell.h>

#include "browser/BrowserFirstUse.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

std::atomic<bool> g_browserInitialized{false};

constexpr std::uint32_t kIndexMagic = 0xC103CAC3u;
constexpr std::size_t kIndexHeaderBytes = 368;

std::uint32_t ReadLe32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void AppendChromiumFlags(const QByteArray& flags) {
  QByteArray current = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const QByteArray& flag : flags.split(' ')) {
    if (!flag.isEmpty() && !current.split(' ').contains(flag)) current += (current.isEmpty() ? "" : " ") + flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", current);
}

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
  path += L"index";
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return true;  // missing or unreadable: nothing to repair
  in.seekg(0, std::ios::end);
  const std::uint32_t size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(in.tellg()));
  if (size == 0) return true;
  if (size < kIndexHeaderBytes) return false;
  std::vector<unsigned char> bytes(size);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  if (ReadLe32(bytes.data()) != kIndexMagic) return false;
  const std::int32_t tableLength = static_cast<std::int32_t>(ReadLe32(bytes.data() + 28));
  if (tableLength <= 0 || (tableLength & 0xFFFF) != 0) return false;
  if (kIndexHeaderBytes + 4ull * std::uint64_t(tableLength) < size) return false;
  return true;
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

void InitializeBrowser(const BrowserHostSettings& settings) {
  if (!settings.cachePath.empty() && !IsCacheIndexIntact(settings.cachePath)) RepairBrowserCache(settings.cachePath);

  // The engine's sandbox refuses to start as root; the client then runs its
  // pages without it, however it was started (a desktop entry sets nothing).
  if (WebEngineNeedsSandboxOff(geteuid()) && qEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX") != "1") {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    LOGGER_WRITE(LOG_LEVEL_INFO, "running as root: the web engine's sandbox is switched off");
  }

  // Process switches must be in place before the engine's first use.
  QByteArray flags;
  if (settings.noProxyServer) flags += " --no-proxy-server";
  if (!settings.allowGpu) flags += " --disable-gpu";
  if (settings.winHttpProxyResolver) flags += " --winhttp-proxy-resolver";
  if (settings.disableWebGL) flags += " --disable-webgl";
  if (settings.singleProcess) flags += " --single-process";
  AppendChromiumFlags(flags.trimmed());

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
