// The login dialog as the user meets it: the saved accounts in the account
// box, a pick filling the password that is kept, the login posting to the
// lobby with the inputs disabled, the lobby enabling them again, and what a
// successful sign-in remembers. Drawn offscreen into build/shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <platform/window.h>

#include "app/tests/common/QtTestApp.h"
#include "BitmapPool.h"
#include "UMessageBox.h"
#include "core/AppConfig.h"
#include "login/LoginDlgLogic.h"
#include "login/ui/LoginDlg.h"
#include "login/ui/ProhibitionDlg.h"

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

// Answers the next message box that comes up (OK) and notes that it came.
void AnswerNextBox(bool* shown) {
  QTimer::singleShot(50, [shown] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = dynamic_cast<UMessageBox*>(CWnd::FromHandlePermanent(platform::HandleOfWidgetOrAncestor(w)));
      if (box && w->isVisible() && w->windowTitle() == QStringLiteral("提示")) {
        *shown = true;
        box->EndDialog(IDOK);
        return;
      }
    }
  });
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
  dlg.InitAccounts(L"http://127.0.0.1/reg", L"", L"http://127.0.0.1/pwd");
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

  // Enter in the password box starts one login, not one per window that
  // sees the key.
  lobby.logins.clear();
  QWidget* edit = dlg.PasswordBox().Edit().GetWidget();
  edit->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(edit, &press);
  QApplication::sendEvent(edit, &release);
  Pump();
  EXPECT_EQ(lobby.logins, std::vector<int>{1});
  dlg.EnableLoginControls(TRUE);

  // An empty password or account starts nothing, and the dialog says what
  // is missing (a box the test answers) with the box to fill focused.
  const struct {
    const wchar_t* account;
    const wchar_t* password;
    const wchar_t* prompt;
  } empties[] = {{L"alice", L"", L"请输入密码"}, {L"", L"demo1001", L"请输入帐号"}, {L"  ", L"  ", L"请输入帐号"}};
  for (const auto& c : empties) {
    dlg.AccountBox().SetAccountText(c.account);
    Pump();
    dlg.PasswordBox().Edit().SetWindowText(c.password);
    bool boxShown = false;
    AnswerNextBox(&boxShown);
    dlg.ClickLogin();
    Pump();
    EXPECT_TRUE(boxShown) << c.prompt;
    EXPECT_EQ(dlg.LastPrompt(), CString(c.prompt));
    EXPECT_EQ(lobby.logins.size(), 1u);
  }
}

// Keys typed into the dialog while the window behind it comes up anew (the
// lobby's start page loading) and takes the keyboard stay in the dialog's
// box; once the user clicks into that window himself, its box gets his keys.
TEST_F(LoginDlgTest, KeysStayInTheDialogWhileTheWindowBehindComesUp) {
  FakeLobby lobby;
  auto* search = new QLineEdit(lobby.GetWidget());
  search->setGeometry(0, 0, 10, 10);
  lobby.ShowWindow(SW_SHOW);
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"http://127.0.0.1/reg", L"", L"http://127.0.0.1/pwd");
  dlg.ShowWindow(SW_SHOW);
  Pump();
  QWidget* password = dlg.PasswordBox().Edit().GetWidget();
  dlg.PasswordBox().Edit().SetWindowText(L"");
  dlg.GetWidget()->window()->activateWindow();
  password->setFocus();
  Pump();
  const auto type = [](QWidget* to, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(to, &press);
      QApplication::sendEvent(to, &release);
    }
  };
  type(password, QStringLiteral("de"));
  // The window behind is shown anew and takes the keyboard: the window
  // system sends the next keys to its focused box.
  lobby.GetWidget()->window()->activateWindow();
  search->setFocus();
  type(search, QStringLiteral("mo1001"));
  Pump();
  EXPECT_EQ(PasswordText(dlg), CString(L"demo1001"));
  EXPECT_TRUE(search->text().isEmpty()) << search->text().toStdString();
  EXPECT_TRUE(dlg.IsWindowVisible());

  // The user clicks into the lobby's box: his keys are his choice there.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), search->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(search, &click);
  search->setFocus();
  type(search, QStringLiteral("02"));
  EXPECT_EQ(search->text(), QStringLiteral("02"));
  EXPECT_EQ(PasswordText(dlg), CString(L"demo1001"));
}

// Shown again after a guest's sign-in (更换用户), with nothing in the account
// box: what is typed at once lands in the account box, not in the password
// box below it.
TEST_F(LoginDlgTest, ShownAgainWithAnEmptyAccountTheKeysGoToTheAccountBox) {
  FakeLobby lobby;
  lobby.ShowWindow(SW_SHOW);
  CLoginDlg dlg(&lobby, CString(m_home.filePath("Nobody")));
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"http://127.0.0.1/reg", L"", L"http://127.0.0.1/pwd");
  ASSERT_TRUE(dlg.AccountBox().GetAccountText().IsEmpty());
  dlg.ShowWindow(SW_SHOW);
  dlg.GetWidget()->window()->activateWindow();
  Pump();
  dlg.LoginAsGuest(FALSE);  // the inputs are off while it signs in
  Pump();
  dlg.ShowWindow(SW_HIDE);
  Pump();
  dlg.EnableLoginControls(TRUE);
  dlg.ShowWindow(SW_SHOWNORMAL);
  dlg.GetWidget()->window()->activateWindow();
  Pump();
  QWidget* keyed = QApplication::focusWidget();
  ASSERT_NE(keyed, nullptr);
  for (const QChar c : QStringLiteral("bob")) {
    QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(keyed, &press);
    QApplication::sendEvent(keyed, &release);
  }
  Pump();
  EXPECT_EQ(dlg.AccountBox().GetAccountText(), CString(L"bob"));
  EXPECT_TRUE(PasswordText(dlg).IsEmpty()) << "the keys went to the password box";
}

TEST_F(LoginDlgTest, ControlsOfTheDialogDoWhatTheySay) {
  // A site with a Renren sign-in shows its button; the fresh start after a
  // partner's installation ignores the account box's reports; the window
  // carries the site's icon; the minimise button shows normal again when the
  // dialog loses the focus.
  m_config.m_strRRLoginUrl = L"http%3A%2F%2F127.0.0.1%2Frr";
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"", L"");
  dlg.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_TRUE(dlg.HasRenrenButton());
  EXPECT_NE(dlg.WindowIcon(), nullptr);
  EXPECT_FALSE(dlg.GetWidget()->windowIcon().isNull());

  dlg.MinimiseButton().SetState(1);
  dlg.SendMessage(WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(dlg.MinimiseButton().GetState(), 0);
  dlg.MinimiseButton().SetState(2);
  dlg.SendMessage(WM_SHOWWINDOW, FALSE, 0);
  EXPECT_EQ(dlg.MinimiseButton().GetState(), 0);

  m_config.m_bFirstStart = true;
  dlg.PasswordBox().Edit().SetWindowText(L"");
  platform::PostMessageOwned(dlg.GetSafeHwnd(), WM_LOGIN_ACCOUNT, 1, std::make_unique<std::wstring>(L"alice"));
  Pump();
  EXPECT_TRUE(PasswordText(dlg).IsEmpty());  // no saved password filled in
  m_config.m_bFirstStart = false;
  platform::PostMessageOwned(dlg.GetSafeHwnd(), WM_LOGIN_ACCOUNT, 1, std::make_unique<std::wstring>(L"alice"));
  Pump();
  EXPECT_EQ(PasswordText(dlg), CString(L"demo1001"));
  m_config.m_strRRLoginUrl.Empty();
}

// 更换用户: the password the last user signed in with stays in the box only
// when 记住密码 was ticked; without it one click on 登录 asks for a password
// and signs nobody in.
TEST_F(LoginDlgTest, SigningOutKeepsThePasswordOnlyWhenItIsRemembered) {
  struct Case {
    const wchar_t* account;
    const wchar_t* typed;
    bool remembered;
  } cases[] = {{L"bob", L"builder", false}, {L"alice", L"demo1001", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromWCharArray(c.account).toStdString());
    FakeLobby lobby;
    CLoginDlg dlg(&lobby, m_path);
    ASSERT_TRUE(dlg.Create(100, &lobby));
    dlg.InitAccounts(L"", L"", L"");
    dlg.ShowWindow(SW_SHOW);
    Pump();
    platform::PostMessageOwned(dlg.GetSafeHwnd(), WM_LOGIN_ACCOUNT, 1, std::make_unique<std::wstring>(c.account));
    Pump();
    EXPECT_EQ(dlg.RememberChecked() != FALSE, c.remembered);
    dlg.PasswordBox().Edit().SetWindowText(c.typed);
    dlg.ClickLogin();
    Pump();
    ASSERT_EQ(lobby.logins.size(), 1u);

    dlg.OnSignedOut();
    EXPECT_EQ(PasswordText(dlg), c.remembered ? CString(c.typed) : CString()) << "the password after 更换用户";
    bool asked = false;
    if (!c.remembered) AnswerNextBox(&asked);
    dlg.ClickLogin();
    Pump();
    EXPECT_EQ(lobby.logins.size(), c.remembered ? 2u : 1u) << "one click on 登录 after 更换用户";
    EXPECT_EQ(asked, !c.remembered);
    if (!c.remembered) {
      EXPECT_EQ(dlg.LastPrompt(), CString(L"请输入密码"));
      CString userId, password;
      dlg.GetLoginUserId(userId, password);
      EXPECT_TRUE(password.IsEmpty()) << "the last password is still there to sign in with";
    }
  }
}

TEST_F(LoginDlgTest, AutomaticLoginKeepsThePasswordItNeeds) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"", L"");
  dlg.ShowWindow(SW_SHOW);
  Pump();
  const auto click = [&](const RECT& r) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    dlg.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    dlg.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  // A new account typed: the remember box is cleared...
  dlg.AccountBox().SetAccountText(L"carol");
  Pump();
  EXPECT_FALSE(dlg.RememberChecked());
  // ...ticking 自动登录 ticks it again: a restart signs in with the kept
  // password.
  click(login_layout::kAutoLoginBox);
  EXPECT_TRUE(dlg.AutoLoginChecked());
  EXPECT_TRUE(dlg.RememberChecked());
  // Another new account keeps it while the automatic login is ticked.
  dlg.AccountBox().SetAccountText(L"dave");
  Pump();
  EXPECT_TRUE(dlg.RememberChecked());
  // Unticking 记住密码 unticks 自动登录.
  click(login_layout::kRememberBox);
  EXPECT_FALSE(dlg.RememberChecked());
  EXPECT_FALSE(dlg.AutoLoginChecked());
}

TEST_F(LoginDlgTest, TheBackgroundComesFromTheRenewFoldersFirst) {
  QTemporaryDir first, second;
  m_config.m_strUpdateFolder = CString(first.path() + "/");
  m_config.m_strUpdateFolder2 = CString(second.path() + "/");
  // Nothing downloaded: the site's picture of the skin.
  EXPECT_TRUE(LoginBackgroundPath().Right(15) == CString(L"/local/back.bmp")) << LoginBackgroundPath().GetString();
  QDir(second.path()).mkpath("renew");
  QFile::copy(QString::fromWCharArray((m_config.m_strSkinFolder + L"local/back.bmp").GetString()),
              second.path() + "/renew/back.bmp");
  EXPECT_EQ(LoginBackgroundPath(), CString(second.path() + "/renew/back.bmp"));
  QDir(first.path()).mkpath("renew");
  QFile::copy(second.path() + "/renew/back.bmp", first.path() + "/renew/back.bmp");
  EXPECT_EQ(LoginBackgroundPath(), CString(first.path() + "/renew/back.bmp"));
}

TEST_F(LoginDlgTest, RememberKeepsMembersAndForgetsGuests) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"", L"");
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
  dlg.InitAccounts(L"", L"", L"");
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

namespace {

TEST_F(LoginDlgTest, TheQrPanelTradesPlacesWithTheDialog) {
  FakeLobby lobby;
  CLoginDlg dlg(&lobby, m_path);
  ASSERT_TRUE(dlg.Create(100, &lobby));
  dlg.InitAccounts(L"", L"", L"");
  dlg.ShowWindow(SW_SHOW);
  dlg.MoveWindow(200, 150, login_layout::kWidth, login_layout::kHeight);
  Pump();
  const auto click = [](CWnd& wnd, const RECT& r) {
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  };
  click(dlg, login_layout::kQrButton);
  Pump();
  CErWeiDlg* panel = dlg.QrPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->HasPicture());
  EXPECT_TRUE(panel->GetWidget()->isVisible());
  EXPECT_FALSE(dlg.GetWidget()->isVisible());
  CRect rc;
  panel->GetWindowRect(&rc);
  EXPECT_EQ(rc.TopLeft(), CPoint(200, 150));
  QDir().mkpath(MORVIA_SHOTS_DIR);
  panel->GetWidget()->grab().save(MORVIA_SHOTS_DIR "/qrpanel.png");

  // Dragged elsewhere, 返回登录 puts the dialog where the panel is.
  panel->MoveWindow(320, 260, rc.Width(), rc.Height());
  click(*panel, CErWeiDlg::kBackButton);
  Pump();
  EXPECT_FALSE(panel->GetWidget()->isVisible());
  EXPECT_TRUE(dlg.GetWidget()->isVisible());
  dlg.GetWindowRect(&rc);
  EXPECT_EQ(rc.TopLeft(), CPoint(320, 260));

  // A second press reuses the panel.
  click(dlg, login_layout::kQrButton);
  Pump();
  EXPECT_EQ(dlg.QrPanel(), panel);
  EXPECT_TRUE(panel->GetWidget()->isVisible());
  panel->SendMessage(WM_CLOSE, 0, 0);  // closing the panel goes back as well
  Pump();
  EXPECT_TRUE(dlg.GetWidget()->isVisible());
}

}  // namespace

namespace {

TEST_F(LoginDlgTest, TheRefusalPageOffersItsAnswerButton) {
  CProhibitionDlg page(L"", nullptr);
  ASSERT_TRUE(page.Create(100, nullptr));
  page.ShowWindow(SW_SHOW);
  Pump();
  CWnd* ok = page.GetDlgItem(CProhibitionDlg::kOkId);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->GetWidget()->isVisible());
  CRect rc;
  ok->GetWindowRect(&rc);
  page.ScreenToClient(&rc);
  EXPECT_EQ(rc, CRect(105, 230, 170, 253));
  EXPECT_TRUE(CProhibitionDlg::PageAddress(L"").IsEmpty());  // no user: the page stays blank
  QDir().mkpath(MORVIA_SHOTS_DIR);
  page.GetWidget()->grab().save(MORVIA_SHOTS_DIR "/refusal-dialog.png");
  page.DestroyWindow();
}

}  // namespace
