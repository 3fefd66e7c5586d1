// The engine starts with the first web view, and that view gets what the
// start-up step asked for: the cache and cookie folders, the language, the
// process switches, and (as root) the engine runs without its sandbox even
// though nobody set the variable for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <platform/window.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "../WebViewHost.h"
#include "BrowserHost.h"
#include "HtmlCtrl.h"
#include "browser/BrowserFirstUse.h"

namespace {

// The processes this one has started (the engine's helpers among them).
// (Children started by any thread are listed under that thread.)
int ChildProcessCount() {
  int n = 0;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream in(("/proc/self/task/" + task + "/children").toStdString());
    std::string pid;
    while (in >> pid) ++n;
  }
  return n;
}

TEST(BrowserFirstUse, TheFirstWebViewStartsTheEngineWithTheStartupSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString cache = dir.path() + "/4tiq/site/Cache";

  BrowserHostSettings settings = StartupSettings(cache);
  settings.logFile = (dir.path() + "/ceflogs/cef.log").toStdWString();
  InitializeBrowser(settings);
  ASSERT_TRUE(IsBrowserInitialized());

  // Recorded, nothing started: no engine, no helper process, no cache folder.
  EXPECT_FALSE(IsBrowserEngineStarted());
  EXPECT_EQ(ChildProcessCount(), 0);
  EXPECT_FALSE(QDir(cache).exists());
  const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_TRUE(flags.contains("--no-proxy-server")) << flags.constData();
  EXPECT_TRUE(flags.contains("--disable-gpu")) << flags.constData();
  if (geteuid() == 0) EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");

  WebViewHost host;
  ASSERT_TRUE(host.Make());
  CHtmlCtrl html;
  ASSERT_TRUE(html.Create(WS_VISIBLE, RECT{0, 0, 460, 300}, &host, 100));
  auto* view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(html.GetSafeHwnd()));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(IsBrowserEngineStarted());

  // A profile kept on disk, in the start-up's folders.
  QWebEngineProfile* profile = view->page()->profile();
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(QDir(profile->cachePath()).canonicalPath(), QDir(cache).canonicalPath());
  EXPECT_EQ(QDir(profile->persistentStoragePath()).canonicalPath(), QDir(cache).canonicalPath());
  EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
  EXPECT_EQ(profile->httpAcceptLanguage(), "zh-CN");

  // The page really comes up (as root this needs the sandbox switched off).
  QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
  html.Navigate(L"about:blank");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 30000)) << "the page never finished loading";
  EXPECT_TRUE(loaded.first().first().toBool());
  EXPECT_GT(ChildProcessCount(), 0);

  // With the engine drawing without the graphics card, its views show its
  // pictures as plain window content: the window holding one is not made to
  // go through a graphics context at each repaint. (A platform without a
  // graphics context, as the tests' offscreen one, falls back to this by
  // itself; under a display, as the client runs, the choice is the module's:
  // bench/measure_idle.sh shows the difference.)
  EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
  QWidget* top = view->window();
  ASSERT_NE(top->windowHandle(), nullptr);
  EXPECT_EQ(top->windowHandle()->surfaceType(), QSurface::RasterSurface);

  // Shutdown leaves no starter behind.
  ShutdownBrowser();
  EXPECT_FALSE(IsBrowserInitialized());
  html.DestroyWindow();
  host.DestroyWindow();
  QTest::qWait(100);  // the widgets go in the event loop, before the profile
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // As when the client is started from a desktop entry: nothing in the
  // environment switches the sandbox off or carries switches.
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  RegisterHtmlSchemes();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
