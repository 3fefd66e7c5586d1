// What the lobby does for the updater: after each successful login answer
// it asks the updater for the client ("setup") and fetches the offered
// versions of "resdata" and "renew", asking for those only when they differ
// from the installed ones; it reacts to the updater's reports (message
// 1125): resources announced to every window and their version recorded,
// the client's update offered once per run, a refused package reported.
#pragma once

#include <string>

#include <platform/cstring.h>
#include <platform/types.h>

namespace lobbymsg {
inline constexpr UINT WM_LOBBY_UPDATECHECK = 0x400 + 101;      // 1125: kind / status
inline constexpr UINT WM_LOBBY_RESDATAVERSION = 0x400 + 1213;  // 2237: the version fetch (HttpGetTask)
inline constexpr UINT WM_LOBBY_RENEWVERSION = 0x400 + 1214;    // 2238: the version fetch (HttpGetTask)
}  // namespace lobbymsg

// The updater's report statuses the lobby tells apart.
inline constexpr int kUpdateStatusDone = 101;
inline constexpr int kUpdateStatusRefused = -2;  // the package failed its signature check and was deleted

// The prompt of a client update.
inline constexpr const wchar_t* kUpdatePromptText =
    L"软件发现更新版本，点击“确定”立即安装更新，\r\n点击“取消”则将在下次启动软件时安装此更新。";
inline constexpr const wchar_t* kUpdateRefusedText = L"下载的更新包未通过签名校验，已被删除。";

// What the triggers act on; the lobby window implements every one.
class IUpdateTriggerHost {
 public:
  virtual ~IUpdateTriggerHost() = default;
  // The updater's address of this run (from the first negotiation answer).
  virtual CString UpdateAddress() = 0;
  // A GET of url on its own thread, answered by message to the lobby.
  virtual void StartVersionFetch(const CString& url, UINT message) = 0;
  // qnupdate_update of the package, reporting 1125 with the kind to the lobby.
  virtual void StartPackageUpdate(const wchar_t* package, int kind) = 0;
  // qnupdate_check of the package.
  virtual void ApplyPackage(const wchar_t* package) = 0;
  // "MorviaResourceUpdateSucced" to every top-level window, lParam 0 resdata, 1 renew.
  virtual void AnnounceResourceUpdate(LPARAM which) = 0;
  // RecordInstalledVersion of the package on a detached thread.
  virtual void StartVersionRecord(const wchar_t* package) = 0;
  // [Update] upgrade = 1 in upgrade.ini of the site data folder.
  virtual void MarkUpgradeAtNextStart() = 0;
  // The prompt (OK and Cancel); true for OK.
  virtual bool AskInstallNow() = 0;
  // Repaints the lobby's corner (0, 0)-(180, 32).
  virtual void RepaintUpdateArea() = 0;
  // Tells the user that a downloaded package was refused.
  virtual void ReportRefusedPackage(int kind) = 0;
};

// The address of a package's version file: the update address up to and
// including its last "/" followed by the package name and ".xml"; the
// address unchanged when it holds no "/".
CString PackageVersionUrl(const CString& updateAddress, const wchar_t* package);
// The "curversion" value of the package's key, Software\norrel\qnupdate\<site>\<package>.
CString PackageKeyPath(const CString& siteId, const wchar_t* package);
// True when the installed version (the key's "curversion", empty when
// absent) and the "ver" of "version/" in the XML text (empty when it does
// not parse) differ, ignoring case; true when the key cannot be opened.
bool IsPackageUpdateNeeded(const CString& siteId, const wchar_t* package, const std::string& versionXml);
// Records "<appData>Norrel/qnupdate/<site>/<package>.xml"'s version as the
// key's "curversion" and deletes the file, then deletes the package's .7z.
void RecordInstalledVersion(const CString& siteId, const wchar_t* package);

class UpdateTriggers {
 public:
  explicit UpdateTriggers(IUpdateTriggerHost& host) : m_host(host) {}
  void SetSiteId(const CString& siteId) { m_siteId = siteId; }

  // After a successful login answer.
  void OnLoginAnswered();
  // 2237 / 2238: done is the fetch's done flag, body its bytes.
  void OnVersionAnswer(int kind, bool done, const std::string& body);
  // 1125.
  void OnUpdateCheck(int kind, LPARAM status);
  bool SetupPrompted() const { return m_setupPrompted; }

 private:
  IUpdateTriggerHost& m_host;
  CString m_siteId;
  bool m_setupPrompted = false;
  bool m_refusalShown = false;
};
