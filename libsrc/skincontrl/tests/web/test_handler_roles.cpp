// The embedded browser's fixed policies for the pages it shows: no window a
// page opens, the start page back after the page's process died, downloads
// only into the user's download folder and within the quota.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <platform/window.h>

#include <csignal>

#include "HtmlCtrl.h"

namespace {

constexpr int kRoleWait = 30000;

class RoleHost : public CWnd {
 public:
  BOOL Make() { return CreateEx(0, L"host", L"host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 480, 320}, nullptr, 0); }
};

class HandlerRoles : public ::testing::Test {
 protected:
  void SetUp() override {
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(host.Make());
    html.m_bEnableCommands = FALSE;  // a provider's page: every navigation proceeds
    ASSERT_TRUE(html.Create(WS_VISIBLE, RECT{0, 0, 460, 300}, &host, 100));
    view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(html.GetSafeHwnd()));
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    html.DestroyWindow();
    host.DestroyWindow();
    QTest::qWait(50);
  }
  QString Page(const QString& name, const QString& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("<!DOCTYPE html><html><body>" + body + "</body></html>").toUtf8());
    return QUrl::fromLocalFile(path).toString();
  }
  bool Load(const QString& url) {
    QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
    html.Navigate(url.toStdWString().c_str());
    return QTest::qWaitFor([&] { return !loaded.isEmpty() && view->url().toString() == url; }, kRoleWait);
  }
  void Run(const QString& script) { view->page()->runJavaScript(script); }

  QTemporaryDir dir;
  RoleHost host;
  CHtmlCtrl html;
  QWebEngineView* view = nullptr;
};

TEST_F(HandlerRoles, APageOpensNoWindow) {
  ASSERT_TRUE(Load(Page("open.html", "<p>opener</p>")));
  const int before = QApplication::topLevelWidgets().size();
  Run("window.open('" + Page("popup.html", "<p>popup</p>") + "', '_blank')");
  QTest::qWait(1500);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
  EXPECT_TRUE(view->url().toString().endsWith("open.html"));
}

TEST_F(HandlerRoles, AfterTheRendererDiesTheStartPageComesBack) {
  const QString start = Page("start.html", "<p>start</p>");
  const QString other = Page("other.html", "<p>other</p>");
  ASSERT_TRUE(Load(start));
  Run("location.href = '" + other + "'");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().toString() == other; }, kRoleWait));
  QTest::qWait(300);
  const qint64 pid = view->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  QSignalSpy gone(view->page(), &QWebEnginePage::renderProcessTerminated);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gone.isEmpty(); }, kRoleWait)) << "the renderer did not end";
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->url().toString() == start; }, kRoleWait))
      << view->url().toString().toStdString();
}

TEST_F(HandlerRoles, DownloadsOverTheQuotaAreRefusedOthersGoToTheDownloadFolder) {
  // The user's download folder of this test: its own, never the real one.
  const QString config = dir.filePath("config");
  const QString downloads = dir.filePath("downloads");
  ASSERT_TRUE(QDir().mkpath(config));
  QFile dirs(config + "/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write(("XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n").toUtf8());
  dirs.close();
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.toUtf8());
  struct Restore {
    QByteArray value;
    ~Restore() { value.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", value); }
  } restore{oldConfig};
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads);

  ASSERT_TRUE(Load(Page("dl.html", "<p>downloads</p>")));
  std::vector<QPointer<QWebEngineDownloadRequest>> seen;
  QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, view,
                   [&](QWebEngineDownloadRequest* item) { seen.emplace_back(item); });
  auto start = [&](const QString& name, qint64 bytes) {
    Run(QStringLiteral("(function(){var a=document.createElement('a');"
                       "a.href=URL.createObjectURL(new Blob([new Uint8Array(%1)]));"
                       "a.download='%2';document.body.appendChild(a);a.click();})()")
            .arg(bytes)
            .arg(name));
  };
  start("big.bin", 20 * 1024 * 1024 + 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, kRoleWait)) << "no download asked for";
  // Refused at once when its size is announced, else cancelled once it
  // grows past the quota: it never completes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen[0] || seen[0]->isFinished(); }, kRoleWait));
  if (seen[0]) EXPECT_EQ(seen[0]->state(), QWebEngineDownloadRequest::DownloadCancelled);
  EXPECT_FALSE(QFile::exists(downloads + "/big.bin"));

  start("../small.bin", 1024);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, kRoleWait));
  ASSERT_TRUE(seen[1]);
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen[1] && seen[1]->isFinished(); }, kRoleWait));
  ASSERT_TRUE(seen[1]);
  EXPECT_EQ(seen[1]->state(), QWebEngineDownloadRequest::DownloadCompleted);
  EXPECT_EQ(QDir(seen[1]->downloadDirectory()).canonicalPath(), QDir(downloads).canonicalPath());
  EXPECT_EQ(seen[1]->downloadFileName(), "small.bin");
  EXPECT_EQ(QFileInfo(downloads + "/small.bin").size(), 1024);
  EXPECT_FALSE(QFile::exists(dir.filePath("small.bin")));
}

}  // namespace
