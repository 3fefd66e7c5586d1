// A program built as the client is (nothing linked against the web engine)
// carries none of the engine until its first web view: neither the engine's
// libraries nor a graphics library are mapped after the start-up steps. The
// first web view loads the web view module, and the engine comes up with the
// settings the start-up step recorded, and shows a page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include <platform/window.h>

#include <unistd.h>

#include <vector>

#include "../WebViewHost.h"
#include "BrowserHost.h"
#include "HtmlCtrl.h"
#include "browser/BrowserFirstUse.h"

namespace {

// Whether a shared library whose file name starts with `prefix` is mapped.
bool Mapped(const char* prefix) {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int slash = line.lastIndexOf('/');
    if (slash >= 0 && line.mid(slash + 1).startsWith(prefix)) return true;
  }
  return false;
}

TEST(LazyWebEngine, NothingOfTheEngineUntilTheFirstViewWhichGetsTheStartupSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString cache = dir.path() + "/4tiq/site/Cache";
  BrowserHostSettings settings = StartupSettings(cache);
  settings.locale = L"zh-TW";
  InitializeBrowser(settings);
  ASSERT_TRUE(IsBrowserInitialized());

  WebViewHost host;
  ASSERT_TRUE(host.Make());
  QTest::qWait(50);
  EXPECT_FALSE(Mapped("libQt6WebEngineCore")) << "the engine was loaded at start";
  EXPECT_FALSE(Mapped("libmorvia_webview")) << "the web view module was loaded at start";
  // The graphics driver comes with a graphics context; none is made at start.
  EXPECT_FALSE(Mapped("libGLX_mesa")) << "a graphics driver was loaded at start";
  EXPECT_FALSE(Mapped("libEGL_mesa")) << "a graphics driver was loaded at start";
  EXPECT_FALSE(Mapped("libLLVM")) << "a graphics driver was loaded at start";
  EXPECT_FALSE(IsBrowserEngineStarted());
  EXPECT_FALSE(QDir(cache).exists());

  CHtmlCtrl html;
  ASSERT_TRUE(html.Create(WS_VISIBLE, RECT{0, 0, 460, 300}, &host, 100));
  QWidget* view = platform::WidgetFromHandle(html.GetSafeHwnd());
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->metaObject()->className(), "QWebEngineView") << "no web view: the module did not load";
  EXPECT_TRUE(Mapped("libmorvia_webview"));
  EXPECT_TRUE(Mapped("libQt6WebEngineCore"));
  ASSERT_TRUE(IsBrowserEngineStarted());

  // The profile was made from the start-up's settings: its folders are
  // there, and its pages ask in the recorded language (seen by a local
  // HTTP server, as the engine's own API is not linked here).
  EXPECT_NE(EnsureBrowserStarted(), nullptr);
  EXPECT_TRUE(QDir(cache).exists());
  EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-gpu"));
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QByteArray request;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&request, socket] {
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
            "<p>hello</p>\n");
        socket->disconnectFromHost();
      });
    }
  });

  // The page comes up (the engine's helpers start, without a sandbox as root).
  QSignalSpy loaded(view, SIGNAL(loadFinished(bool)));
  ASSERT_TRUE(loaded.isValid());
  html.Navigate(QString("http://127.0.0.1:%1/").arg(server.serverPort()).toStdWString().c_str());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 30000)) << "the page never finished loading";
  EXPECT_TRUE(loaded.first().first().toBool());
  EXPECT_TRUE(request.toLower().contains("accept-language: zh-tw")) << request.constData();

  ShutdownBrowser();
  html.DestroyWindow();
  host.DestroyWindow();
  QTest::qWait(100);
}

// The environment is put in place before any thread starts; the start-up
// step, made later while threads run, finds it so and changes nothing of it:
// no table of the environment made again, no entry replaced, which a
// thread's getenv at that moment could read freed.
TEST(BrowserEnvironment, PreparedFirstTheStartupStepChangesNothingOfIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const BrowserHostSettings settings = StartupSettings(dir.path() + "/4tiq/site/Cache");
  PrepareBrowserEnvironment(settings);
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_TRUE(flags.contains("--no-proxy-server")) << flags.constData();
  EXPECT_TRUE(flags.contains("--disable-gpu")) << flags.constData();
  if (geteuid() == 0) EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
  char** const table = environ;
  std::vector<char*> entries;
  for (char** e = environ; *e; ++e) entries.push_back(*e);
  InitializeBrowser(settings);
  EXPECT_EQ(environ, table) << "the environment's table was made again";
  std::vector<char*> after;
  for (char** e = environ; *e; ++e) after.push_back(*e);
  EXPECT_EQ(after, entries) << "an entry of the environment was replaced";
  EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), flags);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
