/*
 * Gathers the client's settings and answers the rest of the program from them. Load fixes the
 * folders first, then reads the site id, because the registry key, the site folder and the update
 * folders are built from it; SetDomain then derives the web addresses kept in m_urlMap.
 * FindResource uses those folders and addresses to turn a picture's kind and name into a path or
 * an address. The free functions reach the same object through g_pAppConfig and give plain
 * defaults while it is null.
 */
#include "core/AppConfig.h"
#include "core/InstalledVersion.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include <platform/codepage.h>
#include <platform/dc.h>
#include <platform/decimal.h>
#include <platform/path.h>
#include <platform/profile.h>
#include <platform/registry.h>
#include <platform/shell.h>

#include "core/RegisterKey.h"
#include "crash/CrashHandler.h"
#include "core/StringTable.h"
#include "core/XmlFile.h"
#include "uiskin/Logger.h"
#include "util/EncryptedFileBuffer.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

// Must point at the object before its Load runs: Load and MigrateUserFolder call GetAppString,
// which takes the site id through this pointer and not from the caller.
CAppConfig* g_pAppConfig = nullptr;

namespace {

// The client's version.
constexpr AppVersion kClientVersion{2, 3, 0, 43};

// Deployment values of the local site; app.ini may name others.
constexpr const wchar_t* kDefaultDownloadBaseUrl = L"http://127.0.0.1:18080/download/";
// Percent-encoded already. It has to end in an encoded slash, since Load appends the site name to
// it.
constexpr const wchar_t* kDefaultQQLoginUrlBase = L"http%3A%2F%2F127.0.0.1%3A18080%2Fqqlogin%2Fcallback%2F";
constexpr const wchar_t* kDefaultQQClientId = L"100000001";
constexpr const wchar_t* kDefaultSiteName = L"真人视频聊天秀";
constexpr const wchar_t* kDefaultSkinName = L"skin_blue";

// Guards the override below, which SetResourceFolderOverride writes and SiteFilesFolder reads.
std::mutex g_resourceFolderLock;
CString g_resourceFolderOverride;

// The two slots behind SetAppString; they live for the whole process.
std::mutex g_appStringLock;
// Text 10000; g_localAddress is text 10001. GetAppString copies them out under the lock, so a
// caller never holds a reference into a slot.
CString g_userIdText;
CString g_localAddress;

// Gives a folder the form the path building here relies on: forward slashes and exactly one added
// at the end if none is there, so that names can simply be appended. An empty text becomes "/".
CString WithSlash(CString folder) {
  folder.Replace(L'\\', L'/');
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != L'/') folder += L'/';
  return folder;
}

// A folder does not count as a file. FindResource needs this: with an empty file name its
// candidates name the folders themselves.
bool FileExists(const CString& path) { return PathFileExistsW(path) && !PathIsDirectoryW(path); }

// True when the text is a decimal integer (optional sign, surrounding blanks).
bool ParseInt(const CString& text, int& value) {
  const std::wstring_view t = text.view();
  const size_t start = platform::SkipBlanks(t);
  const platform::DecimalPrefix n = platform::ReadDecimal(t.substr(start));
  // The range is checked before the cast below. value is written only on success, so a caller's
  // default survives a bad text.
  if (n.length == 0 || n.overflow || n.value < INT32_MIN || n.value > INT32_MAX) return false;
  // Only blanks may follow the digits: in "42px" the scan stops at 2 of 4 characters and the text
  // is refused.
  if (platform::SkipBlanks(t, start + n.length) != t.size()) return false;
  value = static_cast<int>(n.value);
  return true;
}

// Reports a site file that is missing or holds no section of the client:
// logged once per Load for each file.
void CheckSiteFile(const CString& path, const wchar_t* section, bool optional) {
  if (!FileExists(path)) {
    // partner.ini may be absent, which is worth a warning only; app.ini is expected, so its
    // absence is an error. Load goes on in both cases.
    if (optional)
      LOGGER_WARN(L"site file %s is missing; the built-in values apply", path.GetString());
    else
      LOGGER_ERROR(L"site file %s is missing; the built-in values apply", path.GetString());
    return;
  }
  wchar_t names[4096] = {};
  DWORD length = GetPrivateProfileSectionNamesW(names, static_cast<DWORD>(std::size(names)), path);
  bool found = false;
  // The names lie one behind the other, each closed by a zero, with an empty one at the end. From
  // "site" at 0 the step is 4 + 1, so the next name starts at 5.
  for (const wchar_t* name = names; name < names + length && *name; name += wcslen(name) + 1)
    if (CString(name).CompareNoCase(section) == 0) found = true;
  if (!found)
    LOGGER_ERROR(L"site file %s has no [%s] section (malformed?); the built-in values apply", path.GetString(),
                 section);
}

// A COLORREF holds red in its lowest byte, while a web colour starts with red, so the bytes turn
// round: 15595005 is 0xEDF5FD and becomes "#fdf5ed".
CString FormatWebColour(COLORREF colour) {
  CString text;
  text.Format(L"#%02x%02x%02x", GetRValue(colour), GetGValue(colour), GetBValue(colour));
  return text;
}

}  // namespace

// Set here and not in Load, so that an address exists before Load and stays when the site files
// name none.
CAppConfig::CAppConfig() : m_strDownloadBaseUrl(kDefaultDownloadBaseUrl) {}

// SetValue gave the crash handler the report address; it is withdrawn together with the
// configuration it came from.
CAppConfig::~CAppConfig() {
  if (m_urlMap.find(L"dumpurl") != m_urlMap.end()) CrashHandler::SetReportUrl(nullptr);
}

// Call it before Load: InitPaths copies the folder into the members once, and a later override
// does not move them. An empty folder brings back the default.
void CAppConfig::SetResourceFolderOverride(const CString& folder) {
  std::lock_guard<std::mutex> guard(g_resourceFolderLock);
  g_resourceFolderOverride = folder;
}

CString CAppConfig::SiteFilesFolder() {
  // The installation keeps its site files, skins and resource folders in
  // "resources" beside the program: that folder is the install root.
  std::lock_guard<std::mutex> guard(g_resourceFolderLock);
  return g_resourceFolderOverride.IsEmpty()
             ? WithSlash(platform::JoinPath(platform::InstallFolder(), L"resources").c_str())
             : WithSlash(g_resourceFolderOverride);
}

// Everything else in Load builds on these folders, so this runs before any site file is looked
// for. The install root and the resource folder are the same folder.
void CAppConfig::InitPaths() {
  m_strExePath = platform::ProgramPath().c_str();
  m_strExePath.Replace(L'\\', L'/');
  m_strExeFolder = WithSlash(platform::ParentPath(m_strExePath.str()).c_str());
  m_strResourceFolder = SiteFilesFolder();
  m_strInstallRoot = m_strResourceFolder;
  m_hUpdater = nullptr;
}

// Asks partner.ini first and app.ini only when the partner's value is absent or empty, so an empty
// entry in partner.ini cannot blank out a value of app.ini. The default goes into the second read
// alone; in the first it would hide app.ini.
CString CAppConfig::ReadSiteText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                 size_t bufferChars, const CString& partnerFile, const CString& appFile) const {
  // Fixed buffers, as the site files always were read: a longer value is cut
  // to the buffer less one.
  std::vector<wchar_t> buffer(bufferChars + 1, L'\0');
  GetPrivateProfileStringW(section, key, L"", buffer.data(), static_cast<DWORD>(bufferChars), partnerFile);
  if (buffer[0]) return CString(buffer.data());
  std::fill(buffer.begin(), buffer.end(), L'\0');
  GetPrivateProfileStringW(section, key, defaultValue ? defaultValue : L"", buffer.data(),
                           static_cast<DWORD>(bufferChars), appFile);
  return CString(buffer.data());
}

namespace {

// An integer value of an INI file; false when it is absent, or not a number
// (reported, and then counted as absent).
bool ReadIniInt(const CString& file, const wchar_t* section, const wchar_t* key, int& value) {
  wchar_t buffer[64] = {};
  GetPrivateProfileStringW(section, key, L"", buffer, static_cast<DWORD>(std::size(buffer)), file);
  if (!buffer[0]) return false;
  // On a bad number value stays as the caller set it.
  if (ParseInt(buffer, value)) return true;
  LOGGER_ERROR(L"site file %s: [%s] %s=\"%s\" is not a number; ignored", file.GetString(), section, key, buffer);
  return false;
}

}  // namespace

// A negative number in partner.ini means "not set here": with -1 there and 2 in app.ini the result
// is 2. A negative number in app.ini is returned as it stands, so callers cannot count on 0 or
// more.
int CAppConfig::ReadSiteInt(const wchar_t* key, int defaultValue, const CString& partnerFile,
                            const CString& appFile) const {
  // partner.ini wins with a value of 0 or more; app.ini otherwise.
  int value = -1;
  if (ReadIniInt(partnerFile, L"site", key, value) && value >= 0) return value;
  if (ReadIniInt(appFile, L"site", key, value)) return value;
  return defaultValue;
}

// Returns 0, or -1 when the site id or plat is missing. After -1 the members read up to that point
// keep their values, and the later ones, among them the domain, the update folders and the skin
// colours, have not been loaded.
int CAppConfig::Load() {
  // A height of 0 makes GetDefaultFont choose the font anew on its next call.
  m_defaultFont = LOGFONTW{};
  m_nSharedChat = 0;
  InitPaths();
  const CString appFile = m_strResourceFolder + L"app.ini";
  const CString partnerFile = m_strResourceFolder + L"partner.ini";
  CheckSiteFile(partnerFile, L"site", true);
  CheckSiteFile(appFile, L"site", false);

  // Needs m_strExeFolder from InitPaths. The built-in version is the lower bound: ver.xml can only
  // raise it.
  m_version = InstalledClientVersion(m_strExeFolder + L"ver.xml", kClientVersion);

  // The pass phrase of the enciphered data files is a setting of the site;
  // without one the phrase the shipped files were made with applies.
  SetDataFileKeyPhrase(platform::ToUtf8(ReadSiteText(L"site", L"datafilekey", L"", 256, partnerFile, appFile).view()));

  // With a buffer of 32 the id holds at most 31 characters. It becomes part of folder names and of
  // the registry key, so it is read before all of them.
  m_strSiteId = ReadSiteText(L"site", L"id", L"", 32, partnerFile, appFile);
  if (m_strSiteId.IsEmpty()) {
    LOGGER_ERROR(L"no [site] id in %s or %s; the client runs without a site", partnerFile.GetString(),
                 appFile.GetString());
    return -1;
  }
  // Text 10021 with the site id appended. GetAppString fetches the id through g_pAppConfig, so
  // m_strSiteId has to be set by now.
  m_strSiteKey = GetAppString(10021);

  const CString skinRoot = m_strInstallRoot + L"skin";
  m_strSiteFolder = m_strInstallRoot + m_strSiteId;
  m_strKtvResFolder = m_strInstallRoot + L"ktvres";

  m_strPlat = ReadSiteText(L"site", L"plat", L"", 32, partnerFile, appFile);
  if (m_strPlat.IsEmpty()) {
    LOGGER_ERROR(L"no [site] plat in %s or %s", partnerFile.GetString(), appFile.GetString());
    return -1;
  }
  m_strSiteName = ReadSiteText(L"site", L"cnname", kDefaultSiteName, 32, partnerFile, appFile);

  m_nAutoGuest = ReadSiteInt(L"autoguest", 0, partnerFile, appFile);
  m_nWndWidth = ReadSiteInt(L"wndwidth", 1024, partnerFile, appFile);
  m_nWndHeight = ReadSiteInt(L"wndheight", 740, partnerFile, appFile);
  m_nLevelWidth = ReadSiteInt(L"levelwidth", 16, partnerFile, appFile);
  m_nLevelHeight = ReadSiteInt(L"levelheight", 16, partnerFile, appFile);
  // The defaults go in first because ReadIniInt leaves them alone when a value is absent or no
  // number. The video size is read from app.ini only; partner.ini has no say in it.
  m_nVideoWidth = 256;
  m_nVideoHeight = 192;
  ReadIniInt(appFile, L"videoV", L"width", m_nVideoWidth);
  ReadIniInt(appFile, L"videoV", L"height", m_nVideoHeight);

  // Registry values live under the site's key. A first start creates the
  // key and sets the domain's values and the count: one write of the store.
  {
    platform::RegistryWriteBatch batch;
    CRegisterKey key;
    if (key.Create(m_strSiteKey) == ERROR_SUCCESS) {
      CString domain;
      // A domain stored by an earlier run wins over the site files. They are asked only while the
      // registry has none, and SetDomain then stores their answer, so a later change of [site]
      // domain does not show on a machine that already has one.
      if (key.ReadString(L"domain", domain) == ERROR_SUCCESS) {
        SetDomain(domain);
      } else {
        CString fileDomain = ReadSiteText(L"site", L"domain", L"", 256, partnerFile, appFile);
        if (!fileDomain.IsEmpty()) SetDomain(fileDomain);
      }
      DWORD count = 0;
      DWORD type = 0;
      DWORD size = sizeof count;
      // An absent value or one that is not a DWORD counts as 0, so the first start stores 1.
      if (RegQueryValueExW(key.m_hKey, L"OpenCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) !=
              ERROR_SUCCESS ||
          type != REG_DWORD)
        count = 0;
      ++count;
      RegSetValueExW(key.m_hKey, L"OpenCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
      m_nOpenCount = static_cast<int>(count);
    } else {
      LOGGER_WARN(L"registry key %s cannot be opened", m_strSiteKey.GetString());
      SetDomain(CString());
      // With no key to keep the count in, every such start looks like the first.
      m_nOpenCount = 1;
    }
    // Every start counts itself: its write reaches the disk while the first
    // window is made, not before it.
    batch.CommitInBackground();
  }

  m_nSortMode = ReadSiteInt(L"sortmode", 0, partnerFile, appFile);

  // The default contains the site name, so m_strSiteName must have been read before.
  CString qqDefault = CString(kDefaultQQLoginUrlBase) + m_strSiteName;
  m_strQQLoginUrl = ReadSiteText(L"site", L"qqloginurl", qqDefault, 255, partnerFile, appFile);
  m_strQQClientId = ReadSiteText(L"site", L"qqclientid", kDefaultQQClientId, 32, partnerFile, appFile);
  m_strRRLoginUrl = ReadSiteText(L"site", L"rrloginurl", L"", 255, partnerFile, appFile);
  m_strRRClientId = ReadSiteText(L"site", L"rrclientid", L"", 64, partnerFile, appFile);
  m_strLoginAddr = ReadSiteText(L"site", L"loginaddr", L"", 255, partnerFile, appFile);
  CString downloadBase = ReadSiteText(L"site", L"downloadurl", L"", 255, partnerFile, appFile);
  // Without an entry the address from the constructor stays. One that begins with "/" is kept in
  // that short form and completed by DownloadBaseUrl.
  if (!downloadBase.IsEmpty()) m_strDownloadBaseUrl = downloadBase;

  const CString appData = WithSlash(platform::ShellFolder(CSIDL_APPDATA).c_str());
  m_strUpdateFolder = appData + L"Norrel/morvia/" + m_strSiteId;
  m_strUpdateFolder2 = appData + L"Valdek/morvia/" + m_strSiteId;

  CString skinName = ReadSiteText(L"skin", L"folder", kDefaultSkinName, 32, partnerFile, appFile);
  // LoadSkinColors looks for skin.conf in this folder, so the folder is set before the call.
  m_strSkinFolder = skinRoot + L"/" + skinName;
  m_strSkinFolder.Replace(L'\\', L'/');
  LoadSkinColors();

  m_nSendKey = kSendKeyEnter;
  // Comes after the site id is known, as the new folder name contains it.
  MigrateUserFolder();
  return 0;
}

// Each colour falls back on its own: one bad or missing entry does not cost the others, and a
// missing file gives the built-in set.
void CAppConfig::LoadSkinColors() {
  // The skin's own skin.conf, else the installation's.
  CString file = m_strSkinFolder + L"/skin.conf";
  if (!FileExists(file)) file = m_strResourceFolder + L"skin.conf";
  if (!FileExists(file)) LOGGER_ERROR(L"skin file %s is missing; the built-in colours apply", file.GetString());
  auto colour = [&](const wchar_t* section, const wchar_t* key, COLORREF defaultValue) {
    wchar_t buffer[64] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, static_cast<DWORD>(std::size(buffer)), file);
    int value = 0;
    if (!buffer[0]) return defaultValue;
    // Colours are written as decimal COLORREF values from 0 to 16777215; 255 is pure red. A text
    // such as "0xFF" is refused, because after the 0 the rest is not blank.
    if (!ParseInt(buffer, value) || value < 0 || value > 0xFFFFFF) {
      LOGGER_ERROR(L"skin file %s: [%s] %s=\"%s\" is no colour; the built-in one applies", file.GetString(), section,
                   key, buffer);
      return defaultValue;
    }
    return static_cast<COLORREF>(value);
  };
  m_clrLobbyBack = colour(L"LOBBY_COLOR", L"LOBBY_BACKCOLOR", 15723243);
  m_clrLobbyTreeBack = colour(L"LOBBY_COLOR", L"LOBBY_TREE_BACKCOLOR", 16183794);
  m_clrLobbyTreeRed = colour(L"LOBBY_COLOR", L"LOBBY_TREE_REDCOLOR", 255);
  m_clrRoomBack = colour(L"CHATROOM_COLOR", L"CHATROOM_BACKCOLOR", 15259135);
  m_clrRoomBorder = colour(L"CHATROOM_COLOR", L"CHATROOM_BORDERCOLOR", 12617983);
  m_clrHtmlBack = colour(L"CHATROOM_COLOR", L"HTML_BACKCOLOR", 15595005);
  // The text form for web pages is made right after the number, so the two always show the same
  // colour. The scroll bar's pair below works alike.
  m_strHtmlBack = FormatWebColour(m_clrHtmlBack);
  m_clrHtmlScrollBar = colour(L"CHATROOM_COLOR", L"HTML_SCROLLBARCOLOR", 16316664);
  m_strHtmlScrollBar = FormatWebColour(m_clrHtmlScrollBar);
}

// Picks the server for a role by a prefix: RoomHost with "site.test" gives "room.site.test".
// "localhost" comes back unchanged for every role.
CString HostForRole(HostRole role, const CString& domain) {
  // A domain that is an address (or carries a port) is one server for all.
  bool address = domain.Find(L':') >= 0 || domain == L"localhost";
  if (!address) {
    // Starts as true for a text that is not empty, and one character other than a digit or a dot
    // clears it; in "site.test" the first letter does. An empty domain is thus no address.
    address = !domain.IsEmpty();
    for (int i = 0; i < domain.GetLength(); ++i)
      if (!iswdigit(domain[i]) && domain[i] != L'.') address = false;
  }
  if (address) return domain;
  switch (role) {
    case HostRole::MainSite:
      return L"www." + domain;
    case HostRole::RoomHost:
      return L"room." + domain;
    case HostRole::NewsHost:
      return L"news." + domain;
    case HostRole::ServiceHost:
      return L"service." + domain;
  }
  return domain;
}

// Replaces an earlier entry of the same key. Host and path are joined without a separator, so the
// path has to begin with a slash.
void CAppConfig::SetUrl(const wchar_t* key, const CString& host, const wchar_t* path) {
  m_urlMap[key] = L"http://" + host + path;
}

// Takes over a new domain: stores it in the registry and rebuilds the addresses that depend on it.
// It needs m_strSiteKey, which Load sets first. The same domain again does nothing, neither a
// write nor a rebuild.
void CAppConfig::SetDomain(const CString& domain) {
  if (domain == m_strDomain) return;
  m_strDomain = domain;
  {
    // The site query's answer comes while the first window is being shown:
    // the registry's file goes to the disk on a worker, not in its way.
    platform::RegistryWriteBatch batch;
    CRegisterKey key;
    if (key.Create(m_strSiteKey) == ERROR_SUCCESS) {
      key.WriteString(L"domain", m_strDomain);
      key.ReadString(L"partner", m_strPartner);
      key.Close();
    }
    batch.CommitInBackground();
  }
  const CString main = HostForRole(HostRole::MainSite, domain);
  const CString room = HostForRole(HostRole::RoomHost, domain);
  const CString news = HostForRole(HostRole::NewsHost, domain);
  const CString service = HostForRole(HostRole::ServiceHost, domain);
  // These keys are overwritten at each change of domain, even if SetValue had changed them. Other
  // keys, such as "enterpic", "resdata" and "dumpurl", stay. Paths that end in "=" wait for the
  // value to be appended.
  SetUrl(L"pwd", main, L"/getpwd.aspx");
  SetUrl(L"qnreg", main, L"/?qnreg=&");
  SetUrl(L"loginimg", room, L"/images/LoginImg/back.bmp");
  SetUrl(L"levelico", room, L"/LevelIcon/Icon.html");
  SetUrl(L"whatsnew", news, L"/event/whatsnew/");
  SetUrl(L"banner", service, L"/clientImg/clientImg.htm");
  SetUrl(L"instrpt", service, L"/zhuang.aspx?introducer=");
  SetUrl(L"idx", service, L"/useridx_get.aspx?id=");
  SetUrl(L"login", service, L"/client_login/");
  SetUrl(L"chkuser", service, L"/chkuser.aspx?useridx=");
  SetUrl(L"reg", service, L"/reg_c.aspx?introducer=");
  SetUrl(L"loginurl", service, L"/guest_info.aspx?introducer=");
  SetUrl(L"resurl", main, L"/res/");
}

CString CAppConfig::DownloadBaseUrl() const {
  if (!m_strDownloadBaseUrl.IsEmpty() && m_strDownloadBaseUrl[0] == L'/')
    return L"http://" + HostForRole(HostRole::MainSite, m_strDomain) + m_strDownloadBaseUrl;
  return m_strDownloadBaseUrl;
}

// Uses find, so asking for an unknown key adds nothing to the map. The result refers to the entry
// itself; copy it if the entry may change while it is in use.
const CString& CAppConfig::GetValue(const CString& key) const {
  static const CString empty;
  auto it = m_urlMap.find(key);
  return it == m_urlMap.end() ? empty : it->second;
}

void CAppConfig::SetValue(const CString& key, const CString& value) {
  m_urlMap[key] = value;
  // The crash handler may not read this map when the process dies: it keeps
  // its own copy of the report address.
  if (key == L"dumpurl") CrashHandler::SetReportUrl(value.GetString());
}

// Looks for a file on the disk and, when an address is wanted, falls back to the web. An empty out
// means that nothing was found, so callers have to test for it.
void CAppConfig::FindResource(CString& out, const wchar_t* kind, const wchar_t* fileName, bool asURL) const {
  const CString k = kind ? kind : L"";
  const CString name = fileName ? fileName : L"";
  // The order is the rule: the first file that exists wins, so a picture in an update folder
  // replaces the one of the same name in the site folder or in ktvres.
  const CString candidates[] = {
      m_strUpdateFolder + L"/resdata/" + k + L"/" + name,
      m_strUpdateFolder2 + L"/resdata/" + k + L"/" + name,
      m_strSiteFolder + L"/" + k + L"/" + name,
      m_strKtvResFolder + L"/" + k + L"/" + name,
  };
  for (const CString& path : candidates) {
    if (FileExists(path)) {
      // As an address pages can load: percent-encoded, three slashes.
      out = asURL ? CString(FileUrlOf(path.str())) : path;
      return;
    }
  }
  out.Empty();
  if (!asURL) return;
  // Heads have a web address of their own, to which the name is added directly, so "enterpic" must
  // bring its own separator. Other kinds go below "resdata" with slashes put in: gift and "5a.gif"
  // give "/gift/5a.gif" behind it. If the entry is unknown, out stays empty.
  if (k.CompareNoCase(L"head") == 0) {
    auto it = m_urlMap.find(L"enterpic");
    if (it != m_urlMap.end()) out = it->second + name;
  } else {
    auto it = m_urlMap.find(L"resdata");
    if (it != m_urlMap.end()) out = it->second + L"/" + k + L"/" + name;
  }
}

void CAppConfig::GetGiftResource(CString& out, const wchar_t* name, bool asURL) const {
  FindResource(out, L"gift", name, asURL);
}

// A gift has two pictures, told apart by a letter behind the id: "12" gives "12a.gif" here and
// "12b.gif" in GetGiftImageUrlB.
CString CAppConfig::GetGiftImageUrl(const wchar_t* giftId) const {
  CString name, out;
  name.Format(L"%sa.gif", giftId ? giftId : L"");
  FindResource(out, L"gift", name, true);
  return out;
}

CString CAppConfig::GetGiftImageUrlB(const wchar_t* giftId) const {
  CString name, out;
  name.Format(L"%sb.gif", giftId ? giftId : L"");
  FindResource(out, L"gift", name, true);
  return out;
}

// Gives a path on the disk and never a web address; GetFaceImageHtml asks FindResource itself for
// the address.
void CAppConfig::GetFaceResource(CString& out, const wchar_t* name) const { FindResource(out, L"face", name, false); }

// The picture is named by the number alone: 7 gives "7.gif".
CString CAppConfig::GetHeadImageUrl(int headId) const {
  CString name, out;
  name.Format(L"%d.gif", headId);
  FindResource(out, L"head", name, true);
  return out;
}

void CAppConfig::GetHeadResource(CString& out, const wchar_t* name, bool asURL) const {
  FindResource(out, L"head", name, asURL);
}

CString CAppConfig::GetHeadResource(const wchar_t* name, bool asURL) const {
  CString out;
  FindResource(out, L"head", name, asURL);
  return out;
}

void CAppConfig::GetSealResource(CString& out, const wchar_t* name, bool asURL) const {
  FindResource(out, L"seal", name, asURL);
}

namespace {
// Atomic, and read once per use in GetDefaultFont, so the pointer tested there is the one that is
// called.
std::atomic<FontFactoryProbe> g_fontFactoryProbe{nullptr};
}  // namespace

void SetFontFactoryProbe(FontFactoryProbe probe) { g_fontFactoryProbe = probe; }

// Chooses the font on the first call and keeps it in m_defaultFont, where a height of 0 means "not
// chosen yet". A probe set later has no effect until Load clears the font.
void CAppConfig::GetDefaultFont(LOGFONTW& out) {
  if (m_defaultFont.lfHeight == 0) {
    // The font factory's normal 12 font, made 14 pixels at normal weight, in
    // the UI face when the factory found it installed, else in "宋体".
    LOGFONTW font{};
    bool uiFaceFound = false;
    const FontFactoryProbe probe = g_fontFactoryProbe.load();
    if (!probe || !probe(font, uiFaceFound)) {
      // No factory in this process (tools and tests of the core alone).
      font = LOGFONTW{};
      font.lfCharSet = GB2312_CHARSET;
      uiFaceFound = platform::IsFontFaceAvailable(CString(L"微软雅黑"));
    }
    font.lfHeight = 14;
    font.lfWeight = FW_NORMAL;
    // Clearing the whole name first keeps it closed by a zero, as the copy below writes at most
    // LF_FACESIZE - 1 characters.
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
    wcsncpy(font.lfFaceName, uiFaceFound ? L"微软雅黑" : L"宋体", LF_FACESIZE - 1);
    m_defaultFont = font;
  }
  out = m_defaultFont;
}

CString CAppConfig::GetUserFolder(bool create) const { return GetDocumentsFolder(GetAppString(10013), create); }

void CAppConfig::MigrateUserFolder() const {
  // The per-user folder once had a fixed name; move it to the site's name.
  CString current = GetDocumentsFolder(GetAppString(10013), false);
  CString old = GetDocumentsFolder(GetAppString(10005), false);
  current.TrimRight(L"/\\");
  old.TrimRight(L"/\\");
  // Moves only when the new folder is missing, so existing data is not touched, and after a
  // successful move later starts find nothing to do. Both folders were asked for without creating
  // them; a created one would defeat this test.
  if (!DirectoryExists(current) && DirectoryExists(old)) {
    if (!MoveFileW(old, current))
      LOGGER_ERROR(L"per-user folder %s cannot be moved to %s", old.GetString(), current.GetString());
  }
}

// Some ids are answered from the configuration, the two slots or the address map; all others come
// from the string table. Without a configuration the site's parts are empty and the call still
// works.
CString GetAppString(int id) {
  const CAppConfig* config = g_pAppConfig;
  static const CString none;
  auto url = [&](const wchar_t* key) -> CString {
    // A missing key leaves an empty entry, as the map lookup always did.
    if (!g_pAppConfig) return CString();
    // The lookup can add an entry, so even reading a text may change m_urlMap, unlike GetValue.
    return g_pAppConfig->m_urlMap[key];
  };
  const CString siteId = config ? config->m_strSiteId : none;
  switch (id) {
    case 10000: {
      std::lock_guard<std::mutex> guard(g_appStringLock);
      return g_userIdText;
    }
    case 10001: {
      std::lock_guard<std::mutex> guard(g_appStringLock);
      return g_localAddress;
    }
    case 10003:
      return config ? config->m_strLoginAddr : none;
    case 10005:
      // The old per-user folder, which does not depend on the site; MigrateUserFolder moves it to
      // the name of text 10013.
      return CString(LoadAppText(10013)) + L"tiqq/";
    case 10010:
      return config ? config->m_strDomain : none;
    case 10011:
      return siteId;
    case 10012:
      return config ? config->m_strSiteName : none;
    case 10013:
      return CString(LoadAppText(10013)) + siteId + L"/";
    case 10014:
      return url(L"login");
    case 10015:
      return url(L"reg");
    case 10016:
      return url(L"pwd");
    case 10017:
      return url(L"loginurl");
    case 10018:
      return url(L"instrpt");
    case 10019:
      return url(L"idx");
    case 10021:
      return CString(LoadAppText(10021)) + siteId;
    case 10370: {
      CString text;
      text.Format(LoadAppText(10370), config ? config->GetValue(L"score2coin").GetString() : L"");
      return text;
    }
    case 10557:
      return siteId + L"_default";
    default:
      return CString(LoadAppText(id));
  }
}

// Only these three ids can be set; others are ignored without a report. Setting 10010 does more
// than store a text: SetDomain also writes the registry and rebuilds the web addresses.
void SetAppString(const CString& text, int id) {
  switch (id) {
    case 10000: {
      std::lock_guard<std::mutex> guard(g_appStringLock);
      g_userIdText = text;
      break;
    }
    case 10001: {
      std::lock_guard<std::mutex> guard(g_appStringLock);
      g_localAddress = text;
      break;
    }
    case 10010:
      if (g_pAppConfig) g_pAppConfig->SetDomain(text);
      break;
    default:
      break;
  }
}

// Four bytes hold less than the version does: build and revision keep their low byte only, so a
// build of 300 goes out as 44. GetVersionText gives the full numbers.
void GetVersionBytes(BYTE bytes[4]) {
  const AppVersion v = g_pAppConfig ? g_pAppConfig->m_version : AppVersion{};
  bytes[0] = v.major;
  bytes[1] = v.minor;
  bytes[2] = static_cast<BYTE>(v.build & 0xFF);
  bytes[3] = static_cast<BYTE>(v.revision & 0xFF);
}

CString GetVersionText() {
  const AppVersion v = g_pAppConfig ? g_pAppConfig->m_version : AppVersion{};
  CString text;
  text.Format(L"%d.%d.%d.%d", v.major, v.minor, v.build, v.revision);
  return text;
}

namespace {

// "a.b.c.d": four decimal numbers, the first two up to 255, the others up to
// 65535; false for anything else.
bool ParseVersionText(const std::wstring& text, AppVersion& version) {
  // The limits match the BYTE and WORD fields of AppVersion, so the casts at the end lose nothing.
  const unsigned limits[4] = {0xFF, 0xFF, 0xFFFF, 0xFFFF};
  unsigned parts[4] = {};
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != L'.') return false;
      ++at;
    }
    const std::wstring_view rest = std::wstring_view(text).substr(at);
    // Each part has to start with a digit, which refuses signs and blanks before the number reader
    // sees them.
    if (rest.empty() || rest[0] < L'0' || rest[0] > L'9') return false;
    const platform::DecimalPrefix n = platform::ReadDecimal(rest);
    if (n.length == 0 || n.overflow || n.value > limits[i]) return false;
    parts[i] = static_cast<unsigned>(n.value);
    at += n.length;
  }
  if (at != text.size()) return false;
  version = AppVersion{static_cast<BYTE>(parts[0]), static_cast<BYTE>(parts[1]), static_cast<WORD>(parts[2]),
                       static_cast<WORD>(parts[3])};
  return true;
}

bool IsOlder(const AppVersion& a, const AppVersion& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  if (a.build != b.build) return a.build < b.build;
  return a.revision < b.revision;
}

}  // namespace

// A missing, unreadable or malformed record gives the built version, so the caller always gets a
// usable one.
AppVersion InstalledClientVersion(const CString& recordFile, const AppVersion& built) {
  if (!FileExists(recordFile)) return built;
  CXmlFile xml;
  if (!xml.Load(recordFile.GetString(), CXmlFile::kLoadFile)) return built;
  const TiXmlNode* node = xml.GetNode(L"version/");
  const std::wstring text = node ? xml.GetAttribute(node, L"ver") : std::wstring();
  if (text.empty()) return built;  // the program's own version: nothing else was installed
  AppVersion recorded;
  if (!ParseVersionText(text, recorded)) {
    LOGGER_ERROR(L"version record %s: ver=\"%s\" is not a version; the client runs as the version it was built as",
                 recordFile.GetString(), text.c_str());
    return built;
  }
  return IsOlder(built, recorded) ? recorded : built;
}

CString GetFaceImageHtml(const wchar_t* faceName) {
  if (!g_pAppConfig) return CString();
  CString name, url;
  name.Format(L"%s.gif", faceName ? faceName : L"");
  g_pAppConfig->FindResource(url, L"face", name, true);
  // FindResource leaves the address empty when there is neither a file nor a "resdata" entry. Such
  // a result gives no image tag at all.
  if (url.GetLength() <= 4) return CString();
  CString html;
  html.Format(L"<img src=\"%s\" />", url.GetString());
  return html;
}

CString GetPromptIconHtml() {
  CString html;
  // As an address the page loads (the skin folder is absolute).
  const CString url(FileUrlOf((g_pAppConfig ? g_pAppConfig->m_strSkinFolder : CString()).str() + L"/promote.gif"));
  html.Format(L"<img src =\"%s\" align=absmiddle title=\"提示\"/>", url.GetString());
  return html;
}

// Sizes of 0 without LR_DEFAULTSIZE keep the size stored in the file. The icon is not shared, so
// the caller owns it and destroys it; on failure the result is null.
HICON LoadIconFile(const CString& path) {
  // Image files are read by the platform's loader itself; no module holds them.
  return static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTCOLOR));
}

CString GetCoinWord() { return L"金币"; }

CString GetRoomWord() { return L"房间"; }
