/*
 * Runs the lobby's delayed start-up steps when their timers fire. The start-page tick picks a page
 * from the stored default and the web domain, opens it, fills the hall list's tabs and shows the
 * main frame. The blink tick swaps the tray icon between two states held in one process-wide flag.
 * Windows, icons and the stored page are reached through the host, which the object holds by
 * reference and which must therefore outlive it.
 */
#include "lobby/LobbyStartPage.h"

#include <atomic>

#include <platform/messages.h>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "lobby/LobbySignIn.h"
#include "uiskin/Logger.h"

namespace {
// 0 while the program's icon is due, 1 after the site's icon was posted.
std::atomic<int> g_blinkState{0};
}  // namespace

const std::vector<LobbyListTab>& StartPageTabs() {
  static const std::vector<LobbyListTab> tabs = {
      {1, 1, 0, L"官方服务"}, {2, 1, 1, L"热点推荐"},  {3, 1, 0, L"校园风情"},  {4, 1, 0, L"浪漫经典"},
      {5, 1, 0, L"网络情缘"}, {6, 1, 0, L"靓丽女生"},  {7, 1, 0, L"美女主播"},  {8, 1, 0, L"游戏天地"},
      {9, 1, 0, L"手机专区"}, {10, 1, 0, L"返回大厅"}, {11, 0, 0, L"最近访问"},
  };
  return tabs;
}

namespace {
CString ServicePage(const CString& webDomain, const wchar_t* path) {
  if (webDomain.IsEmpty()) return CString();
  CString url;
  url.Format(L"http://%s/%s", webDomain.GetString(), path);
  return url;
}
}  // namespace

CString LobbyIndexPage(const CString& webDomain) { return ServicePage(webDomain, L"index.aspx"); }
CString LobbyGuidePage(const CString& webDomain) { return ServicePage(webDomain, L"guide/step_1.html"); }

CString ChooseStartPage(bool storedRead, const CString& stored, const CString& webDomain) {
  if (!storedRead || stored == LobbyGuidePage(webDomain)) return LobbyIndexPage(webDomain);
  return stored;
}

bool WantsStartPage(int autoLogin, int autoGuest) { return autoLogin == 0 && autoGuest == 0; }

bool ReadStoredDefaultPage(CString& value) {
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) != ERROR_SUCCESS) return false;
  return key.ReadString(L"DefaultHtml", value) == ERROR_SUCCESS;
}

bool StoreDefaultPage(const CString& value) {
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) != ERROR_SUCCESS) return false;
  return key.WriteString(L"DefaultHtml", value) == ERROR_SUCCESS;
}

int LobbyStartPage::BlinkState() { return g_blinkState.load(); }
void LobbyStartPage::ResetBlinkState() { g_blinkState = 0; }

bool LobbyStartPage::OnTimer(UINT id) {
  switch (id) {
    case LOBBY_TIMER_STARTPAGE:
      // Window timers repeat until killed, so stopping it first keeps the start page from being
      // opened again 200 ms later.
      m_host.StopTimer(LOBBY_TIMER_STARTPAGE);
      ShowStartPage();
      return true;
    case LOBBY_TIMER_TRAYBLINK:
      // Nothing starts this timer; handled should anything do so.
      Blink();
      return true;
    default:
      return false;
  }
}

void LobbyStartPage::ShowStartPage() {
  CString stored;
  const bool read = m_host.ReadDefaultPage(stored);
  m_page = ChooseStartPage(read, stored, m_host.WebDomain());
  // Without a page only the navigation is left out; the tabs and the main frame must still appear,
  // or the user would see no window.
  if (m_page.IsEmpty())
    LOGGER_WARN("lobby: no web domain for the start page");
  else
    m_host.NavigateLobbyView(m_page);
  m_host.ReplaceListTabs(StartPageTabs());
  m_host.RedrawList();
  m_host.ShowMainFrame(SW_SHOWNORMAL);
}

void LobbyStartPage::Blink() {
  int expected = 0;
  // The exchange succeeds only from 0, so successive ticks go 0 to 1 (site icon), then 1 to 0
  // (program icon).
  if (g_blinkState.compare_exchange_strong(expected, 1)) {
    m_host.PostTrayIcon(m_host.SiteTrayIcon());
  } else {
    g_blinkState = 0;
    m_host.PostTrayIcon(m_host.ProgramIcon());
  }
}
