/*
 * Drives the updates of three packages from login answers, fetched version files and the updater's
 * reports. A login answer starts "setup" at once, while the other two start from OnVersionAnswer
 * after a version comparison. When one of those is done, its version goes from the state file into
 * the registry, where the next comparison reads it. The site id is part of both places, so it has
 * to be set before the first answer is handled.
 */
#include "lobby/UpdateTriggers.h"

#include <filesystem>

#include "core/RegisterKey.h"
#include "core/XmlFile.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

// The index is the kind carried by the messages (0, 1, 2), so the order must not change.
const wchar_t* const kPackages[3] = {L"setup", L"resdata", L"renew"};

CString StateFile(const CString& siteId, const wchar_t* package, const wchar_t* extension) {
  CString sub;
  sub.Format(L"Norrel/qnupdate/%s/", siteId.GetString());
  return GetAppDataFolder(sub, true) + package + extension;
}

CString VersionOf(CXmlFile& xml) {
  TiXmlNode* node = xml.GetNode(L"version/");
  return node ? CString(xml.GetAttribute(node, L"ver").c_str()) : CString();
}

}  // namespace

CString PackageVersionUrl(const CString& updateAddress, const wchar_t* package) {
  const int slash = updateAddress.ReverseFind(L'/');
  if (slash < 0) return updateAddress;
  return updateAddress.Left(slash + 1) + package + L".xml";
}

CString PackageKeyPath(const CString& siteId, const wchar_t* package) {
  CString path;
  path.Format(L"Software\\norrel\\qnupdate\\%s\\%s", siteId.GetString(), package);
  return path;
}

bool IsPackageUpdateNeeded(const CString& siteId, const wchar_t* package, const std::string& versionXml) {
  CRegisterKey key;
  if (key.Create(PackageKeyPath(siteId, package)) != 0) return true;
  CString installed;
  key.ReadString(L"curversion", installed);
  key.Close();
  CString offered;
  CXmlFile xml;
  // Text that does not parse leaves the offered version empty: an installed "1.2" then counts as
  // different, but no installed version at all counts as equal.
  if (xml.Load(versionXml.c_str(), CXmlFile::kLoadText)) offered = VersionOf(xml);
  return installed.CompareNoCase(offered) != 0;
}

void RecordInstalledVersion(const CString& siteId, const wchar_t* package) {
  const CString file = StateFile(siteId, package, L".xml");
  std::error_code ec;
  CXmlFile xml;
  if (std::filesystem::exists(std::wstring(file.GetString()), ec) && xml.Load(file.GetString(), CXmlFile::kLoadFile)) {
    const CString version = VersionOf(xml);
    xml.Close();
    CRegisterKey key;
    // The XML file is deleted only when it held a version and the key opened; otherwise it stays
    // for a later call.
    if (!version.IsEmpty() && key.Create(PackageKeyPath(siteId, package)) == 0) {
      key.WriteString(L"curversion", version);
      key.Close();
      std::filesystem::remove(std::wstring(file.GetString()), ec);
    }
  }
  std::filesystem::remove(std::wstring(StateFile(siteId, package, L".7z").GetString()), ec);
}

void UpdateTriggers::OnLoginAnswered() {
  if (m_host.UpdateAddress().IsEmpty()) return;
  m_host.StartPackageUpdate(L"setup", 0);
  m_host.StartVersionFetch(PackageVersionUrl(m_host.UpdateAddress(), L"resdata"), lobbymsg::WM_LOBBY_RESDATAVERSION);
  m_host.StartVersionFetch(PackageVersionUrl(m_host.UpdateAddress(), L"renew"), lobbymsg::WM_LOBBY_RENEWVERSION);
}

void UpdateTriggers::OnVersionAnswer(int kind, bool done, const std::string& body) {
  // Kind 0 is left out because "setup" is started without a version comparison; the range also
  // keeps the index inside kPackages.
  if (!done || kind < 1 || kind > 2) return;
  if (IsPackageUpdateNeeded(m_siteId, kPackages[kind], body)) m_host.StartPackageUpdate(kPackages[kind], kind);
}

void UpdateTriggers::OnUpdateCheck(int kind, LPARAM status) {
  if ((kind == 1 || kind == 2) && status == kUpdateStatusDone) {
    m_host.ApplyPackage(kPackages[kind]);
    m_host.AnnounceResourceUpdate(kind == 1 ? 0 : 1);
    m_host.StartVersionRecord(kPackages[kind]);
    return;
  }
  // After the first prompt a further done report of kind 0 passes this block and ends at the
  // repaint below, as 101 is above 0.
  if (kind == 0 && status == kUpdateStatusDone && !m_setupPrompted) {
    m_setupPrompted = true;
    // The mark is set before the question, so that Cancel still leaves the update for the next
    // start.
    m_host.MarkUpgradeAtNextStart();
    if (m_host.AskInstallNow()) m_host.ApplyPackage(L"setup");
    return;
  }
  if (kind >= 0 && kind <= 2 && status == kUpdateStatusRefused) {
    LOGGER_ERROR(L"update: the package \"%s\" failed its signature check and was deleted", kPackages[kind]);
    // One notice a run, however many packages were refused.
    if (!m_refusalShown) m_host.ReportRefusedPackage(kind);
    m_refusalShown = true;
    return;
  }
  // Other positive statuses only repaint; 0 and the remaining negative ones are ignored.
  if (status > 0) m_host.RepaintUpdateArea();
}
