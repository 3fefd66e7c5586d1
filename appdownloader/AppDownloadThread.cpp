#include "AppDownloadThread.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <vector>

#include <platform/codepage.h>
#include <platform/window.h>

#include "PackageSignature.h"
#include "PackageUpdater.h"
#include "core/AppConfig.h"
#include "core/XmlFile.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/Machine.h"
#include "util/TextUtil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDescriptorSpace = 104857600;  // 100 MiB
constexpr std::uint64_t kPackageSpace = 209715200;     // 200 MiB
constexpr unsigned kSetupWaitMs = 600000;

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }
fs::path FsPath(const std::wstring& text) { return fs::path(Utf8(text)); }
bool Exists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(FsPath(path), ec);
}
void RemoveTree(const std::wstring& path) {
  std::error_code ec;
  fs::remove_all(FsPath(path), ec);
}
bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder;
}
long long Ticks() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts the program with its arguments (no shell) and waits for it. 0: it
// ran and ended in time with exit status 0; 1: it did not start; 2: it did
// not end in time; 3: it failed (another exit status, or a signal ended it),
// `exitStatus` then holding the status (-1 for a signal).
int RunAndWait(const std::string& program, const std::vector<std::string>& args, unsigned timeoutMs, int* exitStatus) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::error_code ec;
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add, ec);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return 2;  // left running
    usleep(20000);
  }
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3;
}

// Signatures and descriptors are small; anything larger is not one.
constexpr std::uint64_t kSmallFileLimit = 64 * 1024;

// The address without its query or fragment (a tree node's address carries
// the session).
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// The version a version file ("<version ver=.../>") records; empty when it
// is missing or records none.
std::wstring RecordedVersion(const std::wstring& path) {
  if (!Exists(path)) return {};
  CXmlFile xml;
  if (!xml.Load(path.c_str(), CXmlFile::kLoadFile)) return {};
  TiXmlNode* node = xml.GetNode(L"version/");
  std::wstring version = node ? xml.GetAttribute(node, L"ver") : std::wstring();
  xml.Close();
  return version;
}

void WriteVersionRecord(const std::wstring& path, const std::wstring& version) {
  RemoveTree(path);
  CXmlFile xml;
  xml.Load(L"", CXmlFile::kLoadText);
  if (TiXmlNode* doc = xml.GetNode(L"")) doc->Clear();  // no declaration
  TiXmlElement* element = xml.AddElement(L"version", nullptr);
  xml.SetAttribute(L"ver", version.c_str(), element);
  xml.Save(path.c_str());
  xml.Close();
}

// The program a setup is to install, set aside while the setup runs, so
// that only a program this setup wrote counts as installed (one left from
// before proves nothing); put back, over whatever the setup left, unless
// the install is kept.
class ProgramSetAside {
 public:
  explicit ProgramSetAside(std::wstring program)
      : m_program(std::move(program)), m_aside(m_program + L".before-setup") {
    RemoveTree(m_aside);
    if (!Exists(m_program)) return;
    std::error_code ec;
    fs::rename(FsPath(m_program), FsPath(m_aside), ec);
    m_held = !ec;
    m_failed = !!ec;
    if (ec) LOGGER_ERROR("setup: %s could not be set aside: %s", Utf8(m_program).c_str(), ec.message().c_str());
  }
  ~ProgramSetAside() {
    if (!m_held) return;
    std::error_code ec;
    fs::remove(FsPath(m_program), ec);
    fs::rename(FsPath(m_aside), FsPath(m_program), ec);
  }
  ProgramSetAside(const ProgramSetAside&) = delete;
  ProgramSetAside& operator=(const ProgramSetAside&) = delete;

  // False when the program there could not be set aside: the setup is not
  // run, as its work could not be told apart.
  bool Ready() const { return !m_failed; }
  // Whether the setup wrote the program.
  bool Written() const { return Exists(m_program); }
  // The setup succeeded: the program before it goes.
  void Keep() {
    if (!m_held) return;
    std::error_code ec;
    fs::remove(FsPath(m_aside), ec);
    m_held = false;
  }

 private:
  std::wstring m_program;
  std::wstring m_aside;
  bool m_held = false;
  bool m_failed = false;
};

}  // namespace

const wchar_t* GetDownloadStateText(int state) {
  static const wchar_t* const texts[] = {L"正在初始化...",
                                         L"正在更新，请稍后...",
                                         L"正在安装，请稍后...",
                                         L"下载xml失败",
                                         L"解析xml失败",
                                         L"版本号相同，正在启动游戏",
                                         L"磁盘不足",
                                         L"下载安装文件失败",
                                         L"校验MD5错误",
                                         L"解压错误",
                                         L"更新成功",
                                         L"安装完成",
                                         L"安装失败"};
  return state >= 0 && state <= 12 ? texts[state] : L"";
}

bool IsPlainGameName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name)
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// ---- OS::Thread ----

OS::Thread::~Thread() {
  if (m_thread.joinable()) m_thread.detach();
}

bool OS::Thread::Start() {
  if (m_thread.joinable()) return false;
  m_running = true;
  m_thread = std::thread([this] {
    Run();
    m_running = false;
  });
  return true;
}

bool OS::Thread::Stop(unsigned timeoutMs) {
  if (!m_thread.joinable()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_running && (timeoutMs == 0 || std::chrono::steady_clock::now() < deadline))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (m_running) return false;  // still working: its owner keeps it alive
  m_thread.join();
  return true;
}

// ---- places ----

AppDownloadPlaces AppDownloadPlaces::Default() {
  AppDownloadPlaces p;
  std::wstring exe = GetExeFileName().GetString();
  if (const auto dot = exe.rfind(L'.'); dot != std::wstring::npos) exe = exe.substr(0, dot);
  const std::wstring site = g_pAppConfig ? g_pAppConfig->m_strSiteId.GetString() : L"";
  p.workFolder = WithSlash(GetAppDataFolder((L"Norrel/" + exe + L"/" + site + L"/").c_str(), true).GetString());
  p.appsFolder = WithSlash(GetAppDataFolder((L"Norrel/" + exe + L"/Tiqapps/").c_str(), true).GetString());
  std::wstring folder = GetExeFolder().GetString();
  while (!folder.empty() && folder.back() == L'/') folder.pop_back();
  p.installRoot = WithSlash(folder.substr(0, folder.rfind(L'/')));
  p.downloadBase = WithSlash(g_pAppConfig ? g_pAppConfig->DownloadBaseUrl().GetString() : L"");
  p.publicKey = InstalledPublicKeyPath();
  p.diskFree = &GetDiskFreeBytes;
  return p;
}

// ---- CAppDownloadThread ----

CAppDownloadThread::CAppDownloadThread(const std::wstring& name, HWND notify, AppDownloadPlaces places)
    : m_name(name), m_notify(notify), m_places(std::move(places)) {}

CAppDownloadThread::~CAppDownloadThread() { ReleaseDownloader(); }

void CAppDownloadThread::OnProgress(int percent) {
  if (m_notify) ::PostMessageW(m_notify, WM_APPDOWNLOAD_PROGRESS, static_cast<WPARAM>(percent), 0);
}

void CAppDownloadThread::OnState(int state, std::unique_ptr<std::wstring> extra) {
  if (!m_notify) return;
  if (extra)
    platform::PostMessageOwned(m_notify, WM_APPDOWNLOAD_STATE, static_cast<WPARAM>(state), std::move(extra));
  else
    ::PostMessageW(m_notify, WM_APPDOWNLOAD_STATE, static_cast<WPARAM>(state), 0);
}

void CAppDownloadThread::OnVersion(const std::wstring& version) {
  if (m_notify)
    platform::PostMessageOwnedW(m_notify, WM_APPDOWNLOAD_VERSION, std::make_unique<std::wstring>(version), 0);
}

bool CAppDownloadThread::EnsureDownloader() {
  if (!m_downloader) m_downloader = std::make_unique<HttpDownloader>();
  return m_downloader->EnsureHandle();
}

void CAppDownloadThread::ReleaseDownloader() {
  if (m_downloader) m_downloader->Cleanup();
}

void OnAppDownloadProgress(std::uint32_t bytes, std::uint32_t, std::uint32_t, void* thread) {
  auto* self = static_cast<CAppDownloadThread*>(thread);
  if (!self || self->Size() == 0) return;  // no size known yet: nothing meaningful to show
  self->OnProgress(static_cast<int>(static_cast<double>(bytes) * 100 / self->Size()));
}

void OnGameDownloadProgress(std::uint32_t bytes, std::uint32_t total, std::uint32_t, void* thread) {
  auto* self = static_cast<CAppDownloadThread*>(thread);
  if (!self || total == 0) return;
  self->OnProgress(static_cast<int>(static_cast<double>(bytes) * 100 / total));
}

bool CAppDownloadThread::FetchDescriptor(const std::string& url, const std::wstring& path) {
  OnState(kDownloadStarting);
  m_downloader->SetSizeLimit(kSmallFileLimit);
  long status = 200;
  bool got = false;
  for (int i = 0; i < 3 && !got; ++i) got = m_downloader->DownloadFile(url.c_str(), Utf8(path).c_str(), &status);
  if (got) return true;
  LOGGER_ERROR("downlod xml failed,url=%s,code=%d,httpcode=%d,retry=%d", url.c_str(), m_downloader->LastResult(),
               static_cast<int>(status), 3);
  ReleaseDownloader();
  OnState(kDownloadXmlFailed);
  return false;
}

bool CAppDownloadThread::ParseDescriptor(const std::wstring& path) {
  CXmlFile xml;
  if (!Exists(path) || !xml.Load(path.c_str(), CXmlFile::kLoadFile)) return false;
  TiXmlNode* node = xml.GetNode(L"version/");
  const bool found = node != nullptr;
  if (found) {
    m_version = xml.GetAttribute(node, L"ver");
    m_md5 = xml.GetAttribute(node, L"md5");
    m_setup = xml.GetAttribute(node, L"setup");
    m_size = static_cast<std::uint32_t>(std::wcstoul(xml.GetAttribute(node, L"size").c_str(), nullptr, 10));
    m_sha256 = xml.GetAttribute(node, L"sha256");
  }
  xml.Close();
  // Without a version there is nothing to compare or to verify.
  return found && !m_version.empty();
}

std::wstring CAppDownloadThread::InstalledVersion(const std::wstring& program, const std::wstring& record) {
  return Exists(program) ? RecordedVersion(record) : std::wstring();
}

bool CAppDownloadThread::OlderThanInstalled(const std::wstring& installed) const {
  if (installed.empty() || PackageUpdater::CompareVersions(Utf8(m_version), Utf8(installed)) >= 0) return false;
  LOGGER_ERROR(L"%s: version %s refused: older than the installed %s", m_name.c_str(), m_version.c_str(),
               installed.c_str());
  return true;
}

bool CAppDownloadThread::CheckMd5(const std::wstring& expected, const std::wstring& path, bool notify) {
  const std::wstring local = Md5File(path);
  if (SameNoCase(local, expected) && !local.empty()) return true;
  LOGGER_ERROR(L"checkmd5 failed,local=%s,remote=%s", local.c_str(), expected.c_str());
  if (notify) OnState(kDownloadCheckFailed);
  return false;
}

UpdateManifest CAppDownloadThread::Offer() const { return {Utf8(m_name), Utf8(m_version), m_size, Utf8(m_sha256)}; }

bool CAppDownloadThread::VerifyOffer(const std::string& url, const std::wstring& path) {
  const std::wstring sigPath = path + L".sig";
  RemoveTree(sigPath);
  // The signature's bytes are no part of the file's progress: this
  // downloader has no hook.
  HttpDownloader get;
  get.SetSizeLimit(kSmallFileLimit);
  long status = 0;
  const std::string sigUrl = WithoutQuery(url) + ".sig";
  const bool fetched = get.EnsureHandle() && get.DownloadFile(sigUrl.c_str(), Utf8(sigPath).c_str(), &status);
  get.Cleanup();
  std::string why = "no signature at " + sigUrl;
  const bool ok = fetched && VerifyManifest(Offer(), Utf8(sigPath), m_places.publicKey, &why);
  RemoveTree(sigPath);
  if (ok) return true;
  LOGGER_ERROR("signature check failed, the file is deleted: %s", why.c_str());
  RemoveTree(path);
  OnState(kDownloadCheckFailed);
  return false;
}

bool CAppDownloadThread::MatchesOffer(const std::wstring& path, bool notify) {
  std::string why;
  if (FileMatchesManifest(Offer(), Utf8(path), &why)) return true;
  RemoveTree(path);
  if (!notify) return false;
  LOGGER_ERROR("signature check failed, the file is deleted: %s", why.c_str());
  OnState(kDownloadCheckFailed);
  return false;
}

// Downloads `url`, stamped against caches, into `path` with the downloader
// made before, which it releases; the states and the full progress are
// reported. False (state "setup failed") when the download failed.
bool CAppDownloadThread::DownloadStamped(const std::string& url, const std::wstring& path) {
  const std::string stamped =
      url + (url.find('?') == std::string::npos ? "?" : "&") + "timestamp=" + std::to_string(static_cast<int>(Ticks()));
  OnState(kDownloadUpdating);
  // No more than the signed size: a server cannot fill the disk.
  m_downloader->SetSizeLimit(m_size);
  long status = 0;
  const bool ok = m_downloader->DownloadFile(stamped.c_str(), Utf8(path).c_str(), &status);
  if (!ok)
    LOGGER_ERROR("downlod xml failed,url=%s,code=%d,httpcode=%d", stamped.c_str(), m_downloader->LastResult(),
                 static_cast<int>(status));
  ReleaseDownloader();
  if (!ok && m_downloader->OverSizeLimit()) {
    // More than its signature covers: not the file on offer.
    LOGGER_ERROR("signature check failed, the file is deleted: %s is larger than its signed size %u", stamped.c_str(),
                 m_size);
    RemoveTree(path);
    OnState(kDownloadCheckFailed);
    return false;
  }
  if (!ok) {
    OnState(kDownloadSetupFailed);
    return false;
  }
  OnProgress(100);
  return true;
}

void CAppDownloadThread::Run() {
  const std::wstring appFolder = m_places.workFolder + L"app/";
  const std::wstring descriptor = appFolder + m_name + L".xml";
  std::error_code ec;
  fs::create_directories(FsPath(m_places.workFolder), ec);
  if (m_places.diskFree && m_places.diskFree(Utf8(m_places.workFolder).c_str()) < kDescriptorSpace) {
    OnState(kDownloadNoDiskSpace);
    return;
  }
  EnsureDownloader();
  fs::create_directories(FsPath(appFolder), ec);
  RemoveTree(descriptor);
  m_downloader->SetProgressHook({&OnAppDownloadProgress, this});
  const std::string base = Utf8(m_places.downloadBase);
  const std::string url = base + Utf8(m_name) + ".xml?timestamp=" + std::to_string(static_cast<int>(Ticks()));
  if (!FetchDescriptor(url, descriptor)) return;
  if (!ParseDescriptor(descriptor)) {
    LOGGER_ERROR("parxml failed,xmlpath=%s", Utf8(descriptor).c_str());
    ReleaseDownloader();
    OnState(kDownloadXmlParseFailed);
    return;
  }
  const std::wstring installed =
      InstalledVersion(m_places.appsFolder + L"quillet/Quillet.exe", m_places.appsFolder + L"quillet/ver.xml");
  // The version recorded beside the installed program, which was signed: the
  // same is not downloaded again, and an older one never replaces it.
  if ((!installed.empty() && SameNoCase(m_version, installed)) || OlderThanInstalled(installed)) {
    OnVersion(installed);
    ReleaseDownloader();
    OnState(kDownloadSameVersion);
    return;
  }
  // The setup program is a plain name in the download folder.
  if (m_setup.empty() || m_setup.find(L'/') != std::wstring::npos || m_setup == L"..") {
    LOGGER_ERROR("parxml failed,xmlpath=%s", Utf8(descriptor).c_str());
    ReleaseDownloader();
    OnState(kDownloadXmlParseFailed);
    return;
  }
  const std::wstring setupPath = appFolder + m_setup;
  const std::string setupUrl = base + Utf8(m_setup);
  // A setup program that is not what it is offered as is not even
  // downloaded.
  if (!VerifyOffer(setupUrl, setupPath)) {
    ReleaseDownloader();
    RemoveTree(appFolder);
    return;
  }
  if (Exists(setupPath) && CheckMd5(m_md5, setupPath, false) && MatchesOffer(setupPath, false)) {
    SetupFile(setupPath);
    RemoveTree(appFolder);
    return;
  }
  RemoveTree(setupPath);
  if (!DownloadStamped(setupUrl, setupPath)) return;
  if (!CheckMd5(m_md5, setupPath, true)) {
    RemoveTree(setupPath);
    return;
  }
  if (!MatchesOffer(setupPath, true)) return;
  SetupFile(setupPath);
  RemoveTree(appFolder);
}

bool CAppDownloadThread::SetupFile(const std::wstring& setupPath) {
  // Only this user's game browser inside the apps folder is ended.
  KillProcessByNameUnder(L"Quillet.exe", m_places.appsFolder.c_str());
  OnState(kDownloadInstalling);
  // One folder for the target, the version file and the program: this file
  // system tells letter case apart.
  const std::wstring target = m_places.appsFolder + L"quillet";
  std::error_code ec;
  fs::create_directories(FsPath(target), ec);
  if (m_places.diskFree && m_places.diskFree(Utf8(target).c_str()) < m_size) {
    OnState(kDownloadNoDiskSpace);
    return false;
  }
  LOGGER_WRITE(LOG_LEVEL_DEBUG, L"SetupFile path=%s,dstpath=%s", setupPath.c_str(), target.c_str());
  ProgramSetAside before(target + L"/Quillet.exe");
  if (!before.Ready()) {
    OnState(kDownloadInstallFailed);
    return true;
  }
  if (!RunSetupProcess(setupPath, target)) return true;
  // Updated only when this setup wrote the program it was to install.
  if (!before.Written()) {
    LOGGER_ERROR(L"SetupFile: the setup ended but installed no %s/Quillet.exe", target.c_str());
    OnState(kDownloadInstallFailed);
    return true;
  }
  before.Keep();
  OnVersion(m_version);
  OnState(kDownloadUpdated);
  WriteVersionFile();
  return true;
}

bool CAppDownloadThread::RunSetupProcess(const std::wstring& setupPath, const std::wstring& target) {
  int exitStatus = 0;
  const int r = RunAndWait(Utf8(setupPath), {"/S", "/D=" + Utf8(target)}, kSetupWaitMs, &exitStatus);
  if (r == 3) {
    LOGGER_ERROR("SetupFile: the setup failed, exit=%d,filename=%s", exitStatus, Utf8(setupPath).c_str());
    OnState(kDownloadInstallFailed);
    return false;
  }
  if (r == 1) {
    LOGGER_ERROR(" CreateProcess failed,errror=%d,filename=%s,param=%s", errno, Utf8(setupPath).c_str(),
                 (" /S /D=" + Utf8(target)).c_str());
    OnState(kDownloadInstallFailed);
    return false;
  }
  if (r == 2) {
    LOGGER_ERROR("CTaskMgr::SetupFile WaitForSingleObject timeout,er=%d", 0);
    OnState(kDownloadInstallFailed);
    return false;
  }
  return true;
}

void CAppDownloadThread::WriteVersionFile() {
  std::error_code ec;
  fs::create_directories(FsPath(m_places.appsFolder + L"quillet"), ec);
  WriteVersionRecord(m_places.appsFolder + L"quillet/ver.xml", m_version);
}

// ---- CGameDownloadThread ----

CGameDownloadThread::CGameDownloadThread(const std::wstring& name, HWND notify, const std::wstring& packageUrl,
                                         const std::wstring& gameFolder, AppDownloadPlaces places)
    : CAppDownloadThread(name, notify, std::move(places)), m_packageUrl(packageUrl), m_gameFolder(gameFolder) {}

void CGameDownloadThread::Run() {
  // The names become paths below the work folder and "Game/".
  if (!IsPlainGameName(m_gameFolder) || !IsPlainGameName(m_name)) {
    LOGGER_ERROR(L"game download refused: \"%s\" is not a plain folder name", m_gameFolder.c_str());
    OnState(kDownloadInstallFailed);
    return;
  }
  const std::wstring gameFolder = m_places.workFolder + L"game/";
  const std::wstring descriptor = gameFolder + m_name + L".xml";
  const std::wstring downloading = gameFolder + m_name + L".tmp";
  const std::wstring package = gameFolder + m_name + L".exe";
  const std::string url = Utf8(m_packageUrl);
  std::error_code ec;
  fs::create_directories(FsPath(m_places.workFolder), ec);
  if (m_places.diskFree && m_places.diskFree(Utf8(m_places.workFolder).c_str()) < kPackageSpace) {
    OnState(kDownloadNoDiskSpace);
    return;
  }
  // A package left by an earlier run is kept until it is known whether it
  // is the one on offer now; everything else goes.
  RemoveTree(downloading);
  RemoveTree(descriptor);
  fs::create_directories(FsPath(gameFolder), ec);
  EnsureDownloader();
  // The descriptor lies beside the package: "<name>.xml".
  const std::string descriptorUrl = PackageUpdater::VersionUrl(WithoutQuery(url), Utf8(m_name)) +
                                    "?timestamp=" + std::to_string(static_cast<int>(Ticks()));
  if (!FetchDescriptor(descriptorUrl, descriptor)) {
    RemoveTree(gameFolder);
    return;
  }
  const bool parsed = ParseDescriptor(descriptor);
  // A game installed here keeps its version: an older one is not taken
  // over it, and the game there is opened as it is.
  const std::wstring target = m_places.installRoot + L"Game/" + m_gameFolder;
  const std::wstring program = WithSlash(target) + m_gameFolder + L".exe";
  if (parsed && OlderThanInstalled(InstalledVersion(program, GameVersionRecord()))) {
    ReleaseDownloader();
    RemoveTree(gameFolder);
    OnState(kDownloadGameInstalled, std::make_unique<std::wstring>(program));
    return;
  }
  if (!parsed || !VerifyOffer(url, package)) {
    if (!parsed) {
      LOGGER_ERROR("parxml failed,xmlpath=%s", Utf8(descriptor).c_str());
      OnState(kDownloadXmlParseFailed);
    }
    ReleaseDownloader();
    RemoveTree(gameFolder);
    return;
  }
  if (Exists(package) && MatchesOffer(package, false)) {
    ReleaseDownloader();
    OnProgress(2);
    RunGameSetup(package);
    RemoveTree(gameFolder);
    return;
  }
  RemoveTree(package);
  m_downloader->SetProgressHook({&OnGameDownloadProgress, this});
  if (!DownloadStamped(url, downloading)) {
    RemoveTree(gameFolder);
    return;
  }
  fs::rename(FsPath(downloading), FsPath(package), ec);
  if (MatchesOffer(package, true)) {
    OnState(kDownloadInstalling);
    RunGameSetup(package);
  }
  RemoveTree(gameFolder);
}

std::wstring CGameDownloadThread::GameVersionRecord() const {
  return m_places.installRoot + L"Game/" + m_gameFolder + L"/" + m_gameFolder + L".ver.xml";
}

bool CGameDownloadThread::RunGameSetup(const std::wstring& setupPath) {
  const std::wstring target = m_places.installRoot + L"Game/" + m_gameFolder;
  std::error_code ec;
  fs::create_directories(FsPath(target), ec);
  const std::wstring program = WithSlash(target) + m_gameFolder + L".exe";
  ProgramSetAside before(program);
  if (!before.Ready()) {
    OnState(kDownloadInstallFailed);
    return false;
  }
  int exitStatus = 0;
  const int r = RunAndWait(Utf8(setupPath), {"/DIR=expand:" + Utf8(target), "/VERYSILENT"}, kSetupWaitMs, &exitStatus);
  // Installed only when this setup wrote the program.
  const bool written = before.Written();
  if (r == 0 && !written) {
    LOGGER_ERROR(L"game setup ended but installed no %s", program.c_str());
  } else if (r == 1) {
    LOGGER_ERROR(" CreateProcess failed,errror=%d,filename=%s,param=%s", errno, Utf8(setupPath).c_str(),
                 ("/DIR=\"expand:" + Utf8(target) + "\" /VERYSILENT").c_str());
  } else if (r == 2) {
    LOGGER_ERROR("CTaskMgr::SetupFile WaitForSingleObject timeout,er=%d", 0);
  } else if (r == 3) {
    LOGGER_ERROR("game setup failed, exit=%d,filename=%s", exitStatus, Utf8(setupPath).c_str());
  }
  if (r != 0 || !written) {
    OnState(kDownloadInstallFailed);
    return false;
  }
  before.Keep();
  WriteVersionRecord(GameVersionRecord(), m_version);
  OnState(kDownloadGameInstalled, std::make_unique<std::wstring>(program));
  return true;
}
