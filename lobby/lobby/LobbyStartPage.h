// The lobby's delayed start-up steps that run on window timers: the start
// page (timer 708: the hall's first page and the hall list's category tabs,
// then the main frame shown) and the tray-icon blink (timer 707, handled
// though nothing starts it). Plain logic; the lobby window is its host.
#pragma once

#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

inline constexpr UINT LOBBY_TIMER_TRAYBLINK = 707;
// The start page waits this long after the lobby's creation.
inline constexpr std::int64_t kStartPageDelayMs = 200;

// One category tab of the hall list: its id, two flags and its name.
struct LobbyListTab {
  int id = 0;
  int first = 0;
  int second = 0;
  CString name;
  bool operator==(const LobbyListTab& o) const {
    return id == o.id && first == o.first && second == o.second && name == o.name;
  }
};

// The eleven tabs the start page gives the hall list, in their order.
const std::vector<LobbyListTab>& StartPageTabs();

// The service's pages for a web domain ("host:port"); empty without one.
CString LobbyIndexPage(const CString& webDomain);
CString LobbyGuidePage(const CString& webDomain);
// The page the lobby starts on: the stored default page, unless there is
// none (the key or its value could not be read) or it is the first-steps
// guide; then the index page.
CString ChooseStartPage(bool storedRead, const CString& stored, const CString& webDomain);
// Whether the lobby's creation starts the start-page timer: only when
// neither automatic login nor automatic guest login is configured.
bool WantsStartPage(int autoLogin, int autoGuest);

// The site key's "DefaultHtml" value (HKEY_CURRENT_USER, text 10021); false
// when the key or the value cannot be read.
bool ReadStoredDefaultPage(CString& value);
// Keeps value as that "DefaultHtml" (the key is created when missing).
bool StoreDefaultPage(const CString& value);

class ILobbyStartHost {
 public:
  virtual ~ILobbyStartHost() = default;
  virtual void StopTimer(UINT id) = 0;
  virtual bool ReadDefaultPage(CString& value) = 0;
  virtual CString WebDomain() = 0;
  // The hall's web view.
  virtual void NavigateLobbyView(const CString& url) = 0;
  // The hall list: its tabs replaced, then redrawn.
  virtual void ReplaceListTabs(const std::vector<LobbyListTab>& tabs) = 0;
  virtual void RedrawList() = 0;
  virtual void ShowMainFrame(int cmdShow) = 0;
  // The site's tray icon (skin folder, site id, "/logo.ico") and the
  // program's own icon; null when missing. The host keeps them.
  virtual HICON SiteTrayIcon() = 0;
  virtual HICON ProgramIcon() = 0;
  // Posts message 2027 with the icon to the main frame.
  virtual void PostTrayIcon(HICON icon) = 0;
};

class LobbyStartPage {
 public:
  explicit LobbyStartPage(ILobbyStartHost& host) : m_host(host) {}
  // Timers 707 and 708: true when the id was one of them.
  bool OnTimer(UINT id);
  // The page the last start-page tick opened (empty before).
  const CString& StartedPage() const { return m_page; }
  // The blink state is process-wide (one tray icon per process).
  static int BlinkState();
  static void ResetBlinkState();

 private:
  void ShowStartPage();
  void Blink();

  ILobbyStartHost& m_host;
  CString m_page;
};
