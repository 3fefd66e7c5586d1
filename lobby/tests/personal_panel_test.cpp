// The lobby header's personal panel: what it shows before and after a
// sign-in, the level badge's margins, and the avatar's click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <core/AppConfig.h>
#include <platform/window.h>

#include "PersonalInfoWnd.h"
#include "members/MemberBmpMgr.h"
#include "tests/common/QtTestApp.h"

namespace {

// Drives a real panel inside a bare parent window and checks its text, its geometry and the
// commands it sends up. The parent records the low word of each WM_COMMAND, so a test can tell
// which command a click raised, or that none came. Each test gets a fresh pair of windows, while
// the application, the configuration and the picture manager are shared across tests. The avatar
// and badge rectangles are read after a paint, so tests set the state, paint, and only then check
// positions or click.
class Lobby : public CWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
};

class PersonalPanel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::EnsureQtApp("test_lobby");
    static CAppConfig config;
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    // A configuration that is already installed is kept. The one made here is static because the
    // global pointer still refers to it after this function returns.
    if (!g_pAppConfig && !out.isEmpty()) {
      config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
      config.m_strSiteId = L"local";
      g_pAppConfig = &config;
    }
  }
  void SetUp() override {
    ASSERT_TRUE(lobby.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, nullptr, 0));
    ASSERT_TRUE(panel.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(2, 0, 302, 55), &lobby, 7));
  }
  void TearDown() override {
    // The child goes before its parent, while both window objects still exist.
    panel.DestroyWindow();
    lobby.DestroyWindow();
  }
  void Paint() { platform::WidgetFromHandle(panel.m_hWnd)->grab(); }
  // Takes panel client coordinates. Posted messages are delivered before returning, so a command
  // that is posted rather than sent is also recorded by the time the caller checks.
  void Click(int x, int y) {
    panel.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    platform::DeliverPostedMessages();
  }

  Lobby lobby;
  CPersonalInfoWnd panel;
};

TEST_F(PersonalPanel, BeforeASignInItShowsTheVisitor) {
  EXPECT_EQ(panel.m_strName, CString(L"游客"));
  EXPECT_EQ(panel.CoinsText(), CString(L"金币:0"));
  EXPECT_EQ(panel.m_nLevel, 0);
  // 0x100000005 is 2^32 + 5, so dropping the upper half leaves 5.
  panel.SetCoins(0x100000005LL);  // the low 32 bits, signed
  EXPECT_EQ(panel.CoinsText(), CString(L"金币:5"));
  panel.SetCoins(-3);
  EXPECT_EQ(panel.CoinsText(), CString(L"金币:-3"));
}

TEST_F(PersonalPanel, TheBadgeKeepsNarrowerMarginsForTwoDigits) {
  // The badge is 22 by 14. One digit is inset 5 at each side (33+5=38, 55-5=50), two digits only 2
  // (35 to 53); top and bottom lose 1 in both cases.
  const CRect badge(33, 41, 55, 55);
  EXPECT_EQ(CPersonalInfoWnd::BadgeTextRect(badge, 9), CRect(38, 42, 50, 54));
  EXPECT_EQ(CPersonalInfoWnd::BadgeTextRect(badge, 10), CRect(35, 42, 53, 54));
}

TEST_F(PersonalPanel, TheAvatarOpensThePersonalSettingsOnlyWhenDrawn) {
  panel.SetAvatar(CString());
  Paint();
  EXPECT_TRUE(panel.AvatarRect().IsRectEmpty());
  // This point lies inside the area the avatar fills once drawn, so the same click must give a
  // command further down.
  Click(20, 20);
  EXPECT_TRUE(lobby.commands.empty());

  CMemberBmpMgr::Instance()->LoadTables({CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/")});
  const CString avatar = CMemberBmpMgr::Instance()->GetAvatarPath(1);
  ASSERT_FALSE(avatar.IsEmpty()) << "the build's avatars are missing";
  panel.SetAvatar(avatar);
  panel.m_nLevel = 12;
  Paint();
  EXPECT_EQ(panel.AvatarRect(), CRect(5, 5, 55, 55));
  EXPECT_FALSE(panel.BadgeRect().IsRectEmpty());
  EXPECT_EQ(panel.BadgeRect().BottomRight(), panel.AvatarRect().BottomRight());
  Click(20, 20);
  EXPECT_EQ(lobby.commands, std::vector<UINT>{32794});
  QDir().mkpath(MORVIA_SHOTS_DIR);
  platform::WidgetFromHandle(panel.m_hWnd)->grab().save(QStringLiteral(MORVIA_SHOTS_DIR "/personal-panel.png"));
}

// The avatar shown is held in the member-picture manager while it is shown;
// the one it replaces is freed there, so avatars do not pile up for the
// program's life.
TEST_F(PersonalPanel, AnAvatarIsKeptWhileShownAndFreedWhenReplaced) {
  CMemberBmpMgr* pictures = CMemberBmpMgr::Instance();
  pictures->LoadTables({CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/")});
  const CString first = pictures->GetAvatarPath(1), second = pictures->GetAvatarPath(2);
  ASSERT_FALSE(first.IsEmpty()) << "the build's avatars are missing";
  ASSERT_FALSE(second.IsEmpty());
  // With equal paths the first picture's count could not drop to 0 below.
  ASSERT_NE(first, second);
  panel.SetAvatar(first);
  // The manager is a singleton and the count is exact, so another holder of this picture in the
  // process would fail the check.
  EXPECT_EQ(pictures->BitmapReferences(first.GetString()), 1);
  panel.SetAvatar(second);
  EXPECT_EQ(pictures->BitmapReferences(first.GetString()), 0) << "the avatar replaced is freed";
  EXPECT_EQ(pictures->BitmapReferences(second.GetString()), 1);
  Paint();
  EXPECT_EQ(panel.AvatarRect(), CRect(5, 5, 55, 55));
  panel.SetAvatar(CString());
  EXPECT_EQ(pictures->BitmapReferences(second.GetString()), 0);
}

}  // namespace
