// CAppConfig: the one process-wide site configuration of the client.
//
// One installation serves one site of the service. Load() reads the site
// files of the installation's resource folder (partner.ini before app.ini),
// the site's registry values and skin.conf, and builds the folders, the
// version and the URL map of the service's web addresses. Start-up creates
// the object (g_pAppConfig) and destroys it at shutdown; everything else reads
// it through the pointer. Changes are made on the user-interface thread.
//
// Texts by number: GetAppString / SetAppString. A few numbers are computed
// from the configuration; all others come from the program's string table.
#pragma once

#include <map>
#include <string>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/types.h>

// The client's version, as sent to the servers.
struct AppVersion {
  BYTE major = 0;
  BYTE minor = 0;
  WORD build = 0;
  WORD revision = 0;
};

// Send keys of the instant-message input.
inline constexpr int kSendKeyEnter = 100;
inline constexpr int kSendKeyCtrlEnter = 101;

class CAppConfig {
 public:
  CAppConfig();
  ~CAppConfig();
  CAppConfig(const CAppConfig&) = delete;
  CAppConfig& operator=(const CAppConfig&) = delete;

  // Reads everything; 0, or -1 when the site id or the platform is missing
  // (the fields read so far are kept). Never throws; every missing or
  // malformed file is logged and its values take their defaults.
  int Load();
  // Program path, program folder and install root; clears the updater handle.
  void InitPaths();
  // skin.conf of the skin folder (else the resource folder's) into the
  // colour fields; a missing file or a value that is no colour is logged and
  // leaves the built-in colour.
  void LoadSkinColors();
  // Stores a new domain (registry "domain" too) and rebuilds the URL map's
  // web addresses; nothing when the domain is unchanged.
  void SetDomain(const CString& domain);

  // URL-map value of the key; a process-wide empty text when it is absent.
  const CString& GetValue(const CString& key) const;
  void SetValue(const CString& key, const CString& value);
  // The updater's download address from the first negotiation answer.
  void SetLoginExtra(const CString& updateUrl) { m_strUpdateUrl = updateUrl; }
  // The folder the small apps (the game browser) are downloaded from: the
  // site file's downloadurl as it stands, or, written as a path
  // ("/download/"), that folder of the site's web domain, so that it
  // follows the domain the site query names as the other pages do.
  CString DownloadBaseUrl() const;

  // First existing file of kind/name in the update folders, the site folder
  // and the room resource folder; as a "file:///" URL when asURL. When none
  // exists: for a URL, the service's address of the resource ("enterpic" +
  // name for "head", else "resdata"/kind/name), empty without that key.
  void FindResource(CString& out, const wchar_t* kind, const wchar_t* fileName, bool asURL) const;
  void GetGiftResource(CString& out, const wchar_t* name, bool asURL) const;
  CString GetGiftImageUrl(const wchar_t* giftId) const;
  CString GetGiftImageUrlB(const wchar_t* giftId) const;
  // The room's name for the second gift picture.
  CString GetGiftRoomImageUrl(const wchar_t* giftId) const { return GetGiftImageUrlB(giftId); }
  void GetFaceResource(CString& out, const wchar_t* name) const;
  CString GetHeadImageUrl(int headId) const;
  void GetHeadResource(CString& out, const wchar_t* name, bool asURL) const;
  CString GetHeadResource(const wchar_t* name, bool asURL) const;
  void GetSealResource(CString& out, const wchar_t* name, bool asURL) const;

  // The client's default text font, made on first use from the font
  // factory's normal 12 font (SetFontFactoryProbe): 14 pixels, weight 400,
  // face "微软雅黑" when the factory found it installed, else "宋体".
  void GetDefaultFont(LOGFONTW& out);

  // The per-user folder of the site under My Documents (text 10013).
  CString GetUserFolder(bool create) const;

  // --- Folders ("/" separators; the first two end in "/", the others not) ---
  CString m_strInstallRoot;    // the installation's "resources" folder
  CString m_strExeFolder;      // folder of the program
  CString m_strExePath;        // the program file
  CString m_strSiteFolder;     // install root + site id
  CString m_strKtvResFolder;   // install root + "ktvres"
  CString m_strSkinFolder;     // install root + "skin/" + skin name
  CString m_strUpdateFolder;   // app data + "Norrel/morvia/" + site id: the updater's folder
  CString m_strUpdateFolder2;  // app data + "Valdek/morvia/" + site id
  // The installation's site files (app.ini, partner.ini, skin.conf) live
  // here: the "resources" folder beside the program, unless pointed
  // elsewhere. Ends in "/"; the same folder as the install root.
  CString m_strResourceFolder;

  // --- Lobby and window settings ---
  int m_nSendKey = kSendKeyEnter;
  int m_nSharedChat = 0;  // handed on between the lobby's message windows
  int m_nSortMode = 0;
  int m_nAutoGuest = 0;
  int m_nOpenCount = 0;
  int m_nWndWidth = 1024;
  int m_nWndHeight = 740;
  int m_nLevelWidth = 16;
  int m_nLevelHeight = 16;

  // --- Site identity ---
  CString m_strDomain;
  CString m_strPlat;
  CString m_strSiteId;
  CString m_strSiteName;
  CString m_strPartner;
  CString m_strSiteKey;  // registry path of the site (text 10021)
  CString m_strQQLoginUrl;
  CString m_strQQClientId;
  CString m_strRRLoginUrl;
  CString m_strRRClientId;
  CString m_strLoginAddr;  // the site's login servers, "host:port:class:flag;" items

  AppVersion m_version;
  std::map<CString, CString> m_urlMap;
  void* m_hUpdater = nullptr;  // updater handle of the transport library
  CString m_strUpdateUrl;
  CString m_strDownloadBaseUrl;

  // --- Skin colours (red, green, blue in the low three bytes) ---
  COLORREF m_clrLobbyBack = 15723243;
  COLORREF m_clrLobbyTreeBack = 16183794;
  COLORREF m_clrLobbyTreeRed = 255;
  COLORREF m_clrRoomBack = 15259135;
  COLORREF m_clrRoomBorder = 12617983;
  COLORREF m_clrHtmlBack = 15595005;
  CString m_strHtmlBack;  // "#rrggbb"
  COLORREF m_clrHtmlScrollBar = 16316664;
  CString m_strHtmlScrollBar;

  // --- Flags of this run ---
  bool m_bLoginAddrFromFile = false;
  bool m_bRegisteredThisRun = false;
  bool m_bFirstStart = false;     // first start after an installation ("InstallFinished")
  bool m_bGuest = false;          // the signed-in user is a guest
  bool m_bMustBindPhone = false;  // the signed-in account must bind a phone
  bool m_bPhoneBound = false;     // the phone-verification page reported the phone bound
  // Whether the room's chat box asks for the phone binding: the account must
  // bind and the verification page has not reported it bound since.
  bool PhoneBindingNeeded() const { return m_bMustBindPhone && !m_bPhoneBound; }
  int m_nVideoWidth = 256;
  int m_nVideoHeight = 192;
  HWND m_hMainWnd = nullptr;  // the application's main window
  LOGFONTW m_defaultFont{};   // empty (height 0) until first asked for

  // Folder of the installation's site files; tests point it elsewhere.
  // Empty: "<program folder>/resources/".
  static void SetResourceFolderOverride(const CString& folder);
  // The folder of the installation's site files as InitPaths sets it
  // (m_strResourceFolder), for readers that run without a loaded object.
  static CString SiteFilesFolder();

 private:
  CString ReadSiteText(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, size_t bufferChars,
                       const CString& partnerFile, const CString& appFile) const;
  int ReadSiteInt(const wchar_t* key, int defaultValue, const CString& partnerFile, const CString& appFile) const;
  void SetUrl(const wchar_t* key, const CString& host, const wchar_t* path);
  void MigrateUserFolder() const;
};

// The process-wide configuration; null before start-up creates it and after
// shutdown.
extern CAppConfig* g_pAppConfig;

// Texts by number (see the top of this file).
CString GetAppString(int id);
void SetAppString(const CString& text, int id);

// The version as sent by the room: major, minor, low byte of the build and of
// the revision.
void GetVersionBytes(BYTE bytes[4]);
// "major.minor.build.revision".
CString GetVersionText();

// The font factory as the configuration sees it: fills the LOGFONT of the
// factory's normal 12 font and whether the factory found the UI face
// installed; false when there is no factory. The control library, which
// holds the factory, installs it; null removes it.
using FontFactoryProbe = bool (*)(LOGFONTW& normal12, bool& uiFaceFound);
void SetFontFactoryProbe(FontFactoryProbe probe);

// An icon file (.ico, or any picture) at the file's own size; null when it
// cannot be read. The caller frees it with DestroyIcon.
HICON LoadIconFile(const CString& path);

CString GetFaceImageHtml(const wchar_t* faceName);
CString GetPromptIconHtml();
CString GetCoinWord();
CString GetRoomWord();

// The service's host names for each role, formed from the site's domain.
// A domain with a port ("127.0.0.1:18080") serves every role itself.
enum class HostRole { MainSite, RoomHost, NewsHost, ServiceHost };
CString HostForRole(HostRole role, const CString& domain);
