// The QQ and Renren sign-in dialogs on the web engine, against the local
// service's stand-in sign-in pages: the user signs in (or refuses) on the
// page and the dialog posts the outcome to the lobby with the values read
// from the callback page; a page left alone ends in the time-out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QWebEngineContextMenuRequest>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <platform/window.h>

#include "BitmapPool.h"
#include "BrowserHost.h"
#include "HtmlCtrl.h"
#include "core/AppConfig.h"
#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "WebPageWnd.h"
#include "app/tests/common/QtTestApp.h"
#include "lobby/LobbyRouter.h"
#include "login/OAuthLogin.h"
#include "login/ui/MobileAuth.h"
#include "login/ui/OAuthLoginDlg.h"
#include "uiskin/Logger.h"

namespace {

using testsupport::PumpUntil;

class FakeLobby : public CWnd {
 public:
  FakeLobby() { CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == lobbymsg::WM_LOBBY_QQRESULT || message == lobbymsg::WM_LOBBY_RENRENRESULT ||
        message == lobbymsg::WM_LOBBY_QQCLOSED || message == lobbymsg::WM_LOBBY_RENRENCLOSED ||
        message == lobbymsg::WM_LOBBY_HIDEOVERLAY)
      posts.push_back({message, static_cast<int>(lParam)});
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<UINT, int>> posts;
};

class OAuthDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The skin of the build, for the close button's picture.
    static CAppConfig config;
    config.m_strSkinFolder = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/skin/skin_blue/");
    g_pAppConfig = &config;
    InitSkinFolderCache();
    // The engine's cache and cookies in a folder of this run, as the client's
    // start-up gives it its own.
    static QTemporaryDir browserDir;
    BrowserHostSettings settings;
    settings.cachePath = (browserDir.path() + "/Cache").toStdWString();
    settings.cookieStoragePath = settings.cachePath;
    settings.noProxyServer = 1;
    InitializeBrowser(settings);
    service = new service_test::ServiceProcess(
        {.extraConfig = std::string("web_root = ") + MORVIA_SOURCE_DIR + "/service/data/web"});
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }
  static std::wstring Web() { return L"http://127.0.0.1:" + std::to_wstring(service->port("http")); }

  QWebEngineView* ViewOf(COAuthLoginDlg& dlg) {
    return qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(dlg.View().GetSafeHwnd()));
  }
  // Runs a script in the page and waits for its answer.
  QVariant Run(QWebEngineView* view, const QString& script) {
    // Shared storage: an answer after the wait has given up must not write
    // into a frame that is gone.
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    PumpUntil([&] { return result->has_value(); }, std::chrono::seconds(20));
    return result->value_or(QVariant());
  }
  bool WaitForForm(QWebEngineView* view) {
    // The whole page, its closing script (which names the provider) included.
    return PumpUntil(
        [&] {
          return Run(view, "document.readyState === 'complete' && document.getElementById('account') !== null")
              .toBool();
        },
        std::chrono::seconds(40));
  }

  static service_test::ServiceProcess* service;
};

service_test::ServiceProcess* OAuthDialog::service = nullptr;

TEST_F(OAuthDialog, QQSignInOnThePagePostsTheAcceptedOutcome) {
  FakeLobby lobby;
  COAuthLoginDlg dlg(oauth::Provider::QQ, lobby.GetSafeHwnd());
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.ShowWindow(SW_SHOW);
  dlg.Navigate(oauth::QQAuthorizeUrl(Web() + L"/oauth/qq/", L"100000001", L"127.0.0.1").c_str());
  QWebEngineView* view = ViewOf(dlg);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(WaitForForm(view)) << "the sign-in page never came up";
  EXPECT_EQ(Run(view, "document.getElementById('title').textContent").toString(), QStringLiteral("QQ登录"));
  QTest::qWait(300);
  QDir().mkpath(MORVIA_SHOTS_DIR);
  platform::WidgetFromHandle(dlg.GetSafeHwnd())->grab().save(QStringLiteral(MORVIA_SHOTS_DIR "/qqlogin.png"));

  Run(view,
      "document.getElementById('account').value = '20001';"
      "document.getElementById('password').value = 'wonderland';"
      "document.getElementById('allow').click(); true");
  ASSERT_TRUE(PumpUntil([&] { return !lobby.posts.empty(); }, std::chrono::seconds(20))) << "no outcome posted";
  EXPECT_EQ(lobby.posts.front(), std::make_pair(lobbymsg::WM_LOBBY_QQRESULT, oauth::kResultAccepted));
  oauth::ResultMap values;
  dlg.GetResultValues(values);
  EXPECT_EQ(values[L"ret"], L"0");
  EXPECT_EQ(values[L"useridx"], L"20001");
  EXPECT_EQ(values[L"pwd"], L"wonderland");
  EXPECT_FALSE(platform::WidgetFromHandle(dlg.GetSafeHwnd())->isVisible());  // hidden at the marker
  dlg.DestroyWindow();
}

TEST_F(OAuthDialog, RenrenRefusalPostsTheRefusedOutcomeWithItsText) {
  FakeLobby lobby;
  COAuthLoginDlg dlg(oauth::Provider::Renren, lobby.GetSafeHwnd());
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.ShowWindow(SW_SHOW);
  dlg.Navigate(oauth::RenrenLoginUrl(Web() + L"/oauth/signin.html", L"http%3A%2F%2F127.0.0.1", L"7", L"cb").c_str());
  QWebEngineView* view = ViewOf(dlg);
  ASSERT_TRUE(WaitForForm(view));
  EXPECT_EQ(Run(view, "document.getElementById('title').textContent").toString(), QStringLiteral("人人网登录"));
  Run(view, "document.getElementById('deny').click(); true");
  ASSERT_TRUE(PumpUntil([&] { return !lobby.posts.empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(lobby.posts.front(), std::make_pair(lobbymsg::WM_LOBBY_RENRENRESULT, oauth::kResultRefused));
  oauth::ResultMap values;
  dlg.GetResultValues(values);
  EXPECT_EQ(oauth::DecideSignIn(oauth::kResultRefused, values, {}, {}).failureText, L"您拒绝了授权，登录未完成");
  dlg.DestroyWindow();
}

TEST_F(OAuthDialog, APageLeftAloneTimesOutAndTheCloseButtonReportsTheClose) {
  FakeLobby lobby;
  std::int64_t now = 0;
  COAuthLoginDlg dlg(oauth::Provider::QQ, lobby.GetSafeHwnd(), [&] { return now; });
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.ShowWindow(SW_SHOW);
  dlg.Navigate(oauth::QQAuthorizeUrl(Web() + L"/oauth/qq/", L"1", L"cb").c_str());
  ASSERT_TRUE(WaitForForm(ViewOf(dlg)));
  now = oauth::kTimeOutMs - 1;
  QTest::qWait(1200);  // two periods of the real timer
  EXPECT_TRUE(lobby.posts.empty());
  now = oauth::kTimeOutMs;
  ASSERT_TRUE(PumpUntil([&] { return !lobby.posts.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(lobby.posts.front(), std::make_pair(lobbymsg::WM_LOBBY_QQRESULT, oauth::kResultTimeOut));

  dlg.SendMessage(WM_COMMAND, COAuthLoginDlg::kCloseId, 0);
  ASSERT_TRUE(PumpUntil([&] { return lobby.posts.size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(lobby.posts.back(), std::make_pair(lobbymsg::WM_LOBBY_QQCLOSED, 0));
  dlg.DestroyWindow();
}

// Escape (and the window's close), which reach a dialog as IDCANCEL, close
// it as its close button does: the lobby hears it and gives the login
// dialog its controls back.
TEST_F(OAuthDialog, EscapeAndTheWindowsCloseReportTheCloseAsTheButtonDoes) {
  for (const UINT message : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_CLOSE)}) {
    FakeLobby lobby;
    COAuthLoginDlg dlg(oauth::Provider::Renren, lobby.GetSafeHwnd());
    ASSERT_TRUE(dlg.Create(100, nullptr));
    dlg.ShowWindow(SW_SHOW);
    if (message == WM_COMMAND)
      dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    else
      dlg.SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !lobby.posts.empty(); }, std::chrono::seconds(5))) << message;
    EXPECT_EQ(lobby.posts.front(), std::make_pair(lobbymsg::WM_LOBBY_RENRENCLOSED, 0)) << message;
    dlg.DestroyWindow();
  }
}

// The sign-in browser's own rules: a link that asks for a window of its own
// opens none (the dialog only notes it), selected text gets no browser menu,
// and files dragged in from outside are refused.
TEST_F(OAuthDialog, SignInBrowserOpensNoWindowShowsNoMenuAndTakesNoDrop) {
  QTemporaryDir logs;
  Logger::Instance().SetFolder(logs.path().toStdWString());
  const int mask = Logger::Instance().m_mask;
  struct RestoreLog {
    int mask;
    ~RestoreLog() {
      Logger::Instance().m_mask = mask;
      Logger::Instance().SetFolder(std::wstring());
    }
  } restore{mask};
  Logger::Instance().m_mask = LOG_LEVEL_ALL;
  LOGGER_INFO("sign-in browser test: the log is written");
  const std::wstring logFile = Logger::Instance().CurrentFilePath();
  const auto logText = [&] {
    QFile f(QString::fromStdWString(logFile));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };

  FakeLobby lobby;
  COAuthLoginDlg dlg(oauth::Provider::QQ, lobby.GetSafeHwnd());
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.ShowWindow(SW_SHOW);
  dlg.Navigate(oauth::QQAuthorizeUrl(Web() + L"/oauth/qq/", L"100000001", L"127.0.0.1").c_str());
  QWebEngineView* view = ViewOf(dlg);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(WaitForForm(view));
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  const QUrl page = view->page()->url();
  const auto centreOf = [&](const QString& id) {
    const QVariantList box =
        Run(view, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                 ".getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
                      .arg(id))
            .toList();
    return box.size() == 4
               ? QPoint(int(box[0].toDouble() + box[2].toDouble() / 2), int(box[1].toDouble() + box[3].toDouble() / 2))
               : QPoint(-1, -1);
  };

  // A link to another window.
  Run(view, QStringLiteral("var a=document.createElement('a');a.id='away';a.target='_blank';"
                           "a.href='%1/elsewhere.html';a.textContent='elsewhere elsewhere';"
                           "a.style.cssText='position:fixed;left:10px;top:10px;font-size:20px;background:#fff';"
                           "document.body.appendChild(a);true")
                .arg(QString::fromStdWString(Web())));
  const QPoint link = centreOf(QStringLiteral("away"));
  ASSERT_GE(link.x(), 0);
  QTest::mouseMove(target, link);
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, link);
  EXPECT_TRUE(PumpUntil([&] { return logText().contains(QLatin1String("asked for a window of its own")); },
                        std::chrono::seconds(20)))
      << logText().toStdString();
  QTest::qWait(300);
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);
  EXPECT_EQ(view->page()->url(), page);

  // Selected text, right-clicked.
  Run(view, QStringLiteral("var t=document.getElementById('title');var r=document.createRange();"
                           "r.selectNodeContents(t);getSelection().removeAllRanges();getSelection().addRange(r);true"));
  const QPoint title = centreOf(QStringLiteral("title"));
  ASSERT_GE(title.x(), 0);
  QTest::mouseMove(target, title);
  QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, title);
  // The engine's request for a menu arrives; the view shows none.
  ASSERT_TRUE(PumpUntil([&] { return view->lastContextMenuRequest() != nullptr; }, std::chrono::seconds(20)));
  QTest::qWait(200);
  ASSERT_NE(view->lastContextMenuRequest(), nullptr);
  EXPECT_FALSE(view->lastContextMenuRequest()->selectedText().isEmpty());
  for (QMenu* menu : view->findChildren<QMenu*>()) EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // Views that do show the engine's menu show it in the client's language.
  EXPECT_EQ(view->pageAction(QWebEnginePage::Copy)->text(), QStringLiteral("复制"));
  EXPECT_EQ(view->pageAction(QWebEnginePage::SelectAll)->text(), QStringLiteral("全选"));

  // A file dragged in from another program.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(logs.path() + QStringLiteral("/a.txt"))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &files, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  EXPECT_FALSE(drop.isAccepted());
  QTest::qWait(300);
  EXPECT_EQ(view->page()->url(), page);
  dlg.DestroyWindow();
}

// The phone-verification page: the user binds the phone on the service's
// page; the dialog hides, records the phone as bound and tells the lobby to
// take its overlay away. Escape does not close it.
TEST_F(OAuthDialog, VerificationPageBindsThePhoneAndHidesTheOverlay) {
  FakeLobby lobby;
  CMobileAuth dlg(nullptr);
  dlg.SetNotifyWindow(lobby.GetSafeHwnd());
  ASSERT_TRUE(dlg.Create(100, nullptr));
  // The service's pages are the client's own: their commands count.
  const CString domain = g_pAppConfig->m_strDomain;
  g_pAppConfig->m_strDomain = CString((L"127.0.0.1:" + std::to_wstring(service->port("http"))).c_str());
  g_pAppConfig->m_bPhoneBound = false;
  g_pAppConfig->m_bMustBindPhone = true;
  // The page records the binding for the session it was opened with.
  service_test::SessionClient session(service->port("login"));
  ASSERT_TRUE(session.connect());
  const service_test::SignIn signin = service_test::signIn(session, "alice", "wonderland");
  ASSERT_EQ(signin.result, 0) << service->log();
  std::wstring key;
  for (std::uint8_t b : signin.sessionKey) {
    wchar_t hex[3];
    std::swprintf(hex, 3, L"%02x", b);
    key += hex;
  }
  dlg.MoveWindow(0, 0, 520, 400);
  dlg.ShowWindow(SW_SHOW);
  dlg.m_bShown = TRUE;
  dlg.Navigate((Web() + L"/phone.html?sessionId=" + key).c_str());
  auto* view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(dlg.View().GetSafeHwnd()));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil(
      [&] { return Run(view, "document.readyState === 'complete' && !!document.getElementById('bind')").toBool(); },
      std::chrono::seconds(40)));
  QTest::keyClick(platform::WidgetFromHandle(dlg.GetSafeHwnd()), Qt::Key_Escape);
  EXPECT_TRUE(platform::WidgetFromHandle(dlg.GetSafeHwnd())->isVisible());
  QTest::qWait(300);
  QDir().mkpath(MORVIA_SHOTS_DIR);
  platform::WidgetFromHandle(dlg.GetSafeHwnd())->grab().save(QStringLiteral(MORVIA_SHOTS_DIR "/verification.png"));

  Run(view, "document.getElementById('bind').click(); true");
  ASSERT_TRUE(PumpUntil([&] { return !lobby.posts.empty(); }, std::chrono::seconds(20))) << "the lobby heard nothing";
  EXPECT_EQ(lobby.posts.front().first, lobbymsg::WM_LOBBY_HIDEOVERLAY);
  EXPECT_TRUE(g_pAppConfig->m_bPhoneBound);
  // The chat box asks no more; the service keeps the binding.
  EXPECT_FALSE(g_pAppConfig->m_bMustBindPhone);
  EXPECT_FALSE(g_pAppConfig->PhoneBindingNeeded());
  EXPECT_NE(service->log().find("user 20001 bound a phone"), std::string::npos) << service->log();
  EXPECT_FALSE(dlg.m_bShown);
  EXPECT_FALSE(platform::WidgetFromHandle(dlg.GetSafeHwnd())->isVisible());
  g_pAppConfig->m_strDomain = domain;
  dlg.DestroyWindow();
}

// What a page command says of the phone: the number between "bindresult="
// and the text's first "&".
TEST(VerificationCommand, BindResultNeedsTheKeyAndAnAmpersand) {
  const struct {
    const wchar_t* text;
    std::optional<bool> bound;
  } cases[] = {
      {L"bindresult=2&", true},
      {L"bindresult=1&", false},
      {L"x=1&bindresult=1&", std::nullopt},  // the first "&" comes first: empty
      {L"bindresult=2", std::nullopt},
      {L"bindresult=7&", std::nullopt},
      {L"other=2&", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PhoneBoundFromCommand(c.text), c.bound) << CString(c.text).ToQString().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
