// The lobby's start page (timer 708) and tray blink (timer 707): which page
// the hall opens, the hall list's eleven tabs, the order of the steps, and
// the blink alternating between the site's icon and the program's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AppConfig.h"
#include "core/RegisterKey.h"
#include "lobby/LobbySignIn.h"
#include "lobby/LobbyStartPage.h"
#include "login/tests/TestFolder.h"

namespace {

class StartHost : public ILobbyStartHost {
 public:
  void StopTimer(UINT id) override { steps.push_back("stop " + std::to_string(id)); }
  bool ReadDefaultPage(CString& value) override { return ReadStoredDefaultPage(value); }
  CString WebDomain() override { return domain; }
  void NavigateLobbyView(const CString& url) override {
    steps.push_back("navigate");
    pages.push_back(url);
  }
  void ReplaceListTabs(const std::vector<LobbyListTab>& t) override {
    steps.push_back("tabs");
    tabs = t;
  }
  void RedrawList() override { steps.push_back("redraw"); }
  void ShowMainFrame(int cmdShow) override { steps.push_back("show " + std::to_string(cmdShow)); }
  HICON SiteTrayIcon() override { return siteIcon; }
  HICON ProgramIcon() override { return programIcon; }
  void PostTrayIcon(HICON icon) override { posted.push_back(icon); }

  CString domain = L"127.0.0.1:7180";
  std::vector<std::string> steps;
  std::vector<CString> pages;
  std::vector<LobbyListTab> tabs;
  HICON siteIcon = reinterpret_cast<HICON>(0x1001);
  HICON programIcon = reinterpret_cast<HICON>(0x1002);
  std::vector<HICON> posted;
};

class LobbyStartPageTest : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    m_config.m_strSiteId = L"local";
    g_pAppConfig = &m_config;
  }
  void TearDown() override {
    g_pAppConfig = nullptr;
    TestFolder::TearDown();
  }
  static void StoreDefaultPage(const wchar_t* value) {
    CRegisterKey key;
    ASSERT_EQ(key.Create(GetAppString(10021)), ERROR_SUCCESS);
    ASSERT_EQ(key.WriteString(L"DefaultHtml", value), ERROR_SUCCESS);
  }
  CAppConfig m_config;
  StartHost host;
  LobbyStartPage page{host};
};

TEST(LobbyStartPageChoice, StoredPageUnlessMissingOrTheGuide) {
  const CString domain = L"w.test:81";
  struct Case {
    bool read;
    const wchar_t* stored;
    const wchar_t* expected;
  } cases[] = {
      {false, L"", L"http://w.test:81/index.aspx"},
      {false, L"http://w.test:81/hall.html", L"http://w.test:81/index.aspx"},  // unread: not trusted
      {true, L"http://w.test:81/guide/step_1.html", L"http://w.test:81/index.aspx"},
      {true, L"http://w.test:81/lobby.html?x=1", L"http://w.test:81/lobby.html?x=1"},
      // The guide of another host is an ordinary page.
      {true, L"http://other/guide/step_1.html", L"http://other/guide/step_1.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseStartPage(c.read, c.stored, domain), CString(c.expected)) << c.stored;
  // Without a web domain there is no index page to fall back to.
  EXPECT_TRUE(ChooseStartPage(false, L"", L"").IsEmpty());
  EXPECT_EQ(LobbyGuidePage(domain), CString(L"http://w.test:81/guide/step_1.html"));
}

TEST(LobbyStartPageChoice, OnlyWithoutAutomaticLoginOrGuest) {
  EXPECT_TRUE(WantsStartPage(0, 0));
  EXPECT_FALSE(WantsStartPage(1, 0));
  EXPECT_FALSE(WantsStartPage(0, 1));
  EXPECT_FALSE(WantsStartPage(1, 1));
}

TEST_F(LobbyStartPageTest, TickOpensTheIndexPageSetsTheElevenTabsAndShowsTheFrame) {
  EXPECT_TRUE(page.OnTimer(LOBBY_TIMER_STARTPAGE));
  // One-shot: the timer is killed first; the frame is shown last.
  EXPECT_EQ(host.steps, (std::vector<std::string>{"stop 708", "navigate", "tabs", "redraw", "show 1"}));
  ASSERT_EQ(host.pages.size(), 1u);
  EXPECT_EQ(host.pages[0], CString(L"http://127.0.0.1:7180/index.aspx"));
  EXPECT_EQ(page.StartedPage(), host.pages[0]);

  const std::vector<LobbyListTab> expected = {
      {1, 1, 0, L"官方服务"}, {2, 1, 1, L"热点推荐"},  {3, 1, 0, L"校园风情"},  {4, 1, 0, L"浪漫经典"},
      {5, 1, 0, L"网络情缘"}, {6, 1, 0, L"靓丽女生"},  {7, 1, 0, L"美女主播"},  {8, 1, 0, L"游戏天地"},
      {9, 1, 0, L"手机专区"}, {10, 1, 0, L"返回大厅"}, {11, 0, 0, L"最近访问"},
  };
  EXPECT_EQ(host.tabs, expected);
}

TEST_F(LobbyStartPageTest, TickTakesTheStoredPageButNotTheGuide) {
  StoreDefaultPage(L"http://127.0.0.1:7180/lobby.html?from=home");
  page.OnTimer(LOBBY_TIMER_STARTPAGE);
  StoreDefaultPage(L"http://127.0.0.1:7180/guide/step_1.html");
  page.OnTimer(LOBBY_TIMER_STARTPAGE);
  ASSERT_EQ(host.pages.size(), 2u);
  EXPECT_EQ(host.pages[0], CString(L"http://127.0.0.1:7180/lobby.html?from=home"));
  EXPECT_EQ(host.pages[1], CString(L"http://127.0.0.1:7180/index.aspx"));
}

TEST_F(LobbyStartPageTest, WithoutAWebDomainTheTabsAndFrameStillCome) {
  host.domain = L"";
  page.OnTimer(LOBBY_TIMER_STARTPAGE);
  EXPECT_TRUE(host.pages.empty());
  EXPECT_EQ(host.steps, (std::vector<std::string>{"stop 708", "tabs", "redraw", "show 1"}));
  EXPECT_EQ(host.tabs.size(), 11u);
}

TEST_F(LobbyStartPageTest, BlinkAlternatesTheSiteIconAndTheProgramIconProcessWide) {
  LobbyStartPage::ResetBlinkState();
  EXPECT_TRUE(page.OnTimer(LOBBY_TIMER_TRAYBLINK));
  EXPECT_EQ(LobbyStartPage::BlinkState(), 1);
  // A second lobby object shares the state.
  StartHost other;
  LobbyStartPage second(other);
  second.OnTimer(LOBBY_TIMER_TRAYBLINK);
  EXPECT_EQ(LobbyStartPage::BlinkState(), 0);
  page.OnTimer(LOBBY_TIMER_TRAYBLINK);
  EXPECT_EQ(host.posted, (std::vector<HICON>{host.siteIcon, host.siteIcon}));
  EXPECT_EQ(other.posted, (std::vector<HICON>{other.programIcon}));
  // The blink never kills or starts a timer.
  EXPECT_TRUE(host.steps.empty());
}

TEST_F(LobbyStartPageTest, OtherTimersAreNotItsOwn) {
  for (UINT id : {700u, 702u, 703u, 704u, 705u, 706u, 709u, 710u, 711u}) EXPECT_FALSE(page.OnTimer(id)) << id;
  EXPECT_TRUE(host.steps.empty());
  EXPECT_TRUE(host.posted.empty());
}

}  // namespace
