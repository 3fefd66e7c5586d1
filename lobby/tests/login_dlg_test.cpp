// The login dialog as the user meets it: the saved accounts in the account
// box, a pick filling the password that is kept, the login posting to the
// lobby with the inputs disabled, the lobby enabling them again, and what a
// successful sign-in remembers. Drawn offscreen into build/shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <platform/window.h>

#include "app/tests/common/QtTestApp.h"
#include "BitmapPool.h"
#include "core/AppConfig.h"
#include "login/LoginDlgLogic.h"
#include "login/ui/LoginDlg.h"

namespace {

// The lobby as the dialog sees it: it records the login messages.
class FakeLobby : public CWnd {
 public:
  FakeLobby() { CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LOBBY_LOGIN) logins.push_back(static_cast<int>(lParam));
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<int> logins;
};

SavedAccount Saved(std::int64_t id, const wchar_t* account, const wchar_t* password, int remember) {
  SavedAccount a;
  a.userId = id;
  a.account = account;
  a.userIdx = std::to_wstring(id);
  a.nickname = L"昵称";
  a.password = password;
  a.rememberPassword = remember;
  return a;
}

class LoginDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("login_dlg_test"); }
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    qputenv("MORVIA_HOME", m_home.path().toUtf8());
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    m_config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
    m_config.m_strSiteId = L"local";
    m_config.m_strSiteName = L"本地视频秀";
    g_pAppConfig = &m_config;
    InitSkinFolderCache();
    m_path = CString(m_home.filePath("AllUsers"));
    SavedAccountStore store(m_path);
    ASSERT_TRUE(store.RememberAccount(Saved(10002, L"bob", L"", 0)));
    ASSERT_TRUE(store.RememberAccount(Saved(10001, L"alice", L"demo1001", 1)));
  }
  void TearDown() override { g_pAppConfig = nullptr; }
  void Pump() {
    testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  CString PasswordText(CLoginDlg& dlg) { return dlg.PasswordBox().Edit().GetWindowText(); }

  QTemporaryDir m_home;
  CAppConfig m_config;
  CString m_path;
};

TEST_F(LoginDlgTest, SavedAccountsFillTheBoxAndALoginGoesToTheLobby) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"http://127.0.0.1/reg", L"http://127.0.0.1/pwd");
  dlg.ShowWindow(SW_SHOW);
  Pump();

  // The most recently remembered account comes first and keeps its password.
  ASSERT_EQ(dlg.AccountBox().List().Rows().size(), 2u);
  EXPECT_EQ(dlg.AccountBox().GetAccountText(), CString(L"alice"));
  EXPECT_EQ(PasswordText(dlg), CString(L"demo1001"));

  // Typing the other account empties the password: bob keeps none.
  dlg.AccountBox().SetAccountText(L"bob");
  Pump();
  EXPECT_TRUE(PasswordText(dlg).IsEmpty());

  QDir().mkpath(MORVIA_SHOTS_DIR);
  dlg.AccountBox().SetAccountText(L"alice");
  Pump();
  dlg.GetWidget()->grab().save(MORVIA_SHOTS_DIR "/login-dialog.png");

  // The login button: inputs off, the lobby told; the lobby reads it back.
  dlg.ClickLogin();
  Pump();
  EXPECT_FALSE(dlg.ControlsEnabled());
  EXPECT_EQ(lobby.logins, std::vector<int>{1});
  CString id, password;
  dlg.GetLoginUserId(id, password);
  EXPECT_EQ(id, CString(L"10001"));  // a saved account signs in by its id
  EXPECT_EQ(password, CString(L"demo1001"));
  dlg.EnableLoginControls(TRUE);
  EXPECT_TRUE(dlg.ControlsEnabled());

  // An empty password does nothing.
  dlg.PasswordBox().Edit().SetWindowText(L"");
  dlg.ClickLogin();
  Pump();
  EXPECT_EQ(lobby.logins.size(), 1u);
}

TEST_F(LoginDlgTest, RememberKeepsMembersAndForgetsGuests) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"");
  Pump();
  dlg.AccountBox().SetAccountText(L"carol");
  dlg.PasswordBox().Edit().SetWindowText(L"demo1003");
  dlg.ClickLogin();
  Pump();

  TUserData member;
  member.userId = 10003;
  member.idText = L"10003";
  member.nickname = L"卡罗尔";
  member.roomLevelIndex = 5;
  member.avatar = 7;
  dlg.RememberAccount(member);
  SavedAccountStore reread(m_path);
  ASSERT_TRUE(reread.LoadAccounts());
  ASSERT_EQ(reread.Accounts().size(), 3u);
  EXPECT_EQ(reread.Accounts().front().userId, 10003);
  EXPECT_EQ(reread.Accounts().front().account, L"carol");
  // Not ticked "记住密码": the password is not kept.
  EXPECT_TRUE(reread.Accounts().front().password.empty());

  // A guest is never saved, and the boxes are emptied.
  dlg.ClickGuest();
  TUserData guest;
  guest.userId = 900001;
  guest.idText = L"900001";
  dlg.RememberAccount(guest);
  EXPECT_TRUE(dlg.AccountBox().GetAccountText().IsEmpty());
  EXPECT_TRUE(PasswordText(dlg).IsEmpty());
  SavedAccountStore again(m_path);
  ASSERT_TRUE(again.LoadAccounts());
  EXPECT_EQ(again.Accounts().size(), 3u);
}

// Deleting a saved account through the list's delete mark: the account is
// the one clicked, also when the list's rows change while the question is
// up (each row crosses the messages as a copy of its own).
TEST_F(LoginDlgTest, DeletingASavedAccountDeletesTheOneClicked) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"");
  dlg.ShowWindow(SW_SHOW);
  Pump();
  CComListPage& list = dlg.AccountBox().List();
  ASSERT_EQ(list.Rows().size(), 2u);
  ASSERT_EQ(list.Rows()[0]->account, L"alice");
  dlg.AccountBox().ToggleDropDown();
  Pump();
  const CRect row = list.GetItemRect(0);
  ASSERT_GT(row.Width(), 30);
  const LPARAM mark = MAKELPARAM(row.right - 16, row.top + 23);

  // While the question is up the list is rebuilt; then the user says OK.
  testsupport::ModalAnswerer answer(IDOK, [&] {
    list.DeleteAccount(L"alice");
    AccountListItem carol;
    carol.account = L"carol";
    list.AddAccount(std::move(carol));
  });
  ::SendMessageW(list.m_hWnd, WM_MOUSEMOVE, 0, mark);
  ::SendMessageW(list.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, mark);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return answer.answered == 1; }, std::chrono::seconds(5)));
  Pump();

  SavedAccountStore reread(m_path);
  ASSERT_TRUE(reread.LoadAccounts());
  ASSERT_EQ(reread.Accounts().size(), 1u);
  EXPECT_EQ(reread.Accounts().front().account, L"bob");
  std::vector<std::wstring> rows;
  for (const auto& r : list.Rows()) rows.push_back(r->account);
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"bob", L"carol"}));
}

}  // namespace
