// The download threads behind the app and game download dialogs. Each runs
// once on a thread of its own and tells its dialog everything by posted
// messages: a DownloadState (WM_APPDOWNLOAD_STATE), a percentage
// (WM_APPDOWNLOAD_PROGRESS) and, for the app downloader, the version of the
// game browser on offer (WM_APPDOWNLOAD_VERSION, an owned std::wstring in
// wParam; state 11 carries the installed game's program as an owned
// std::wstring in lParam).
//
// CAppDownloadThread keeps the game browser current: the descriptor
// "<download base>/<name>.xml" names the setup program, its version, MD5,
// size and SHA-256; when the installed version differs, the setup program
// is downloaded, checked and run silently into the apps folder.
// CGameDownloadThread downloads a game's setup package and runs it into the
// installation's game folder; its descriptor "<name>.xml" lies beside the
// package. Nothing downloaded runs unless its signature ("<file>.sig" beside
// it on the server) verifies with the installation's public key, and the
// signature covers what the package is, as an update package's does
// (PackageSignature.h): the thread's name, the descriptor's version, the
// size and the digest. A signed package offered under another name or as
// another version is refused; a digest from the same server proves nothing.
// A version older than the installed one (as the updater orders versions)
// is never installed: the game browser reports its installed version as
// the same (5), a game opens the one installed (11). Installed is said
// only when the setup ended with exit status 0 and wrote the program it
// was to install (one there before is set aside while it runs, and put
// back when the setup fails or writes none); the version recorded beside
// the program ("quillet/ver.xml", "Game/<name>/<name>.ver.xml") and posted
// is the signed one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <platform/types.h>

#include "HttpDownloader.h"
#include "PackageSignature.h"

inline constexpr UINT WM_APPDOWNLOAD_STATE = 0x400 + 1203;     // 0x8B3: state / owned path (11)
inline constexpr UINT WM_APPDOWNLOAD_PROGRESS = 0x400 + 1204;  // 0x8B4: percent
inline constexpr UINT WM_APPDOWNLOAD_VERSION = 0x400 + 1209;   // 0x8B9: owned version text

enum DownloadState {
  kDownloadStarting = 0,
  kDownloadUpdating = 1,
  kDownloadInstalling = 2,
  kDownloadXmlFailed = 3,
  kDownloadXmlParseFailed = 4,
  kDownloadSameVersion = 5,
  kDownloadNoDiskSpace = 6,
  kDownloadSetupFailed = 7,
  kDownloadCheckFailed = 8,  // the MD5 or the signature did not match
  kDownloadUnpackFailed = 9,
  kDownloadUpdated = 10,
  kDownloadGameInstalled = 11,
  kDownloadInstallFailed = 12,
};
// The text of a state; empty for any other value.
const wchar_t* GetDownloadStateText(int state);

// A game's name becomes a folder below the installation's "Game/": only a
// plain folder name will do (not empty, not "." or "..", no separator, no
// control character).
bool IsPlainGameName(const std::wstring& name);

namespace OS {
// The worker-thread base: Start runs Run on a new thread once; Stop waits
// for it (at most timeoutMs, 0 meaning no limit) and tells whether it ended.
class Thread {
 public:
  virtual ~Thread();
  virtual bool Start();
  virtual bool Stop(unsigned timeoutMs);
  virtual void Run() = 0;
  bool Running() const { return m_running.load(); }

 private:
  std::thread m_thread;
  std::atomic<bool> m_running{false};
};
}  // namespace OS

// The places the threads use; by default the client's (Application Data,
// the exe's base name, the site id, the download base URL).
struct AppDownloadPlaces {
  std::wstring workFolder;    // "<app data>/Norrel/<exe base>/<site>/"
  std::wstring appsFolder;    // "<app data>/Norrel/<exe base>/Tiqapps/"
  std::wstring installRoot;   // parent of the program's folder, ending in "/"
  std::wstring downloadBase;  // ends in "/"
  std::string publicKey;      // the installation's key
  std::uint64_t (*diskFree)(const char* path) = nullptr;
  static AppDownloadPlaces Default();
};

class CAppDownloadThread : public OS::Thread {
 public:
  CAppDownloadThread(const std::wstring& name, HWND notify, AppDownloadPlaces places = AppDownloadPlaces::Default());
  ~CAppDownloadThread() override;
  void Run() override;
  virtual void OnProgress(int percent);
  virtual void OnState(int state, std::unique_ptr<std::wstring> extra = nullptr);
  // The game browser's version, once it is known to be the signed one.
  virtual void OnVersion(const std::wstring& version);

  const std::wstring& Version() const { return m_version; }
  std::uint32_t Size() const { return m_size; }

 protected:
  // Downloads the descriptor (three tries); false after posting state 3.
  bool FetchDescriptor(const std::string& url, const std::wstring& path);
  // Reads ver, md5, setup, size and sha256 of the element version; false
  // when the file is not well-formed or has no version element with a ver.
  bool ParseDescriptor(const std::wstring& path);
  // The version a record file gives the installed program; empty when the
  // program is not there or no version is recorded.
  static std::wstring InstalledVersion(const std::wstring& program, const std::wstring& record);
  // The offered version is older than the installed one (logged); such a
  // package is never installed.
  bool OlderThanInstalled(const std::wstring& installed) const;
  bool CheckMd5(const std::wstring& expected, const std::wstring& path, bool notify);
  // What the package must be: this thread's name with the descriptor's
  // version, size and digest.
  UpdateManifest Offer() const;
  // Fetches the signature "<url>.sig" (the url without its query) and
  // verifies that it signs Offer(); on false the file at path is deleted
  // and state 8 posted.
  bool VerifyOffer(const std::string& url, const std::wstring& path);
  // The downloaded file is the one Offer() describes; on false (notify) it
  // is deleted and state 8 posted.
  bool MatchesOffer(const std::wstring& path, bool notify);
  bool SetupFile(const std::wstring& setupPath);
  bool RunSetupProcess(const std::wstring& setupPath, const std::wstring& target);
  void WriteVersionFile();
  bool EnsureDownloader();
  void ReleaseDownloader();
  bool DownloadStamped(const std::string& url, const std::wstring& path);

  std::unique_ptr<HttpDownloader> m_downloader;
  std::wstring m_name;
  std::wstring m_md5;
  std::wstring m_setup;
  std::wstring m_version = L"0.0.0.0";
  std::wstring m_sha256;
  HWND m_notify = nullptr;
  std::uint32_t m_size = 0;
  AppDownloadPlaces m_places;
};

class CGameDownloadThread : public CAppDownloadThread {
 public:
  CGameDownloadThread(const std::wstring& name, HWND notify, const std::wstring& packageUrl,
                      const std::wstring& gameFolder, AppDownloadPlaces places = AppDownloadPlaces::Default());
  void Run() override;
  bool RunGameSetup(const std::wstring& setupPath);

 private:
  // The installed game's version, recorded beside its program.
  std::wstring GameVersionRecord() const;

  std::wstring m_packageUrl;
  std::wstring m_gameFolder;
};

// The progress hooks (bytes the file holds, total of the transfer).
void OnAppDownloadProgress(std::uint32_t bytes, std::uint32_t total, std::uint32_t, void* thread);
void OnGameDownloadProgress(std::uint32_t bytes, std::uint32_t total, std::uint32_t, void* thread);
