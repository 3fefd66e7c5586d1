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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <platform/window.h>

#include <csignal>
#include <deque>

#include "HtmlCtrl.h"
#include "UMessageBox.h"
#include "core/AppConfig.h"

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
  // The user's download folder of this test: its own, never the real one
  // (restored with the fixture).
  QString UseOwnDownloadFolder() {
    const QString config = dir.filePath("config");
    const QString downloads = dir.filePath("downloads");
    EXPECT_TRUE(QDir().mkpath(config));
    QFile dirs(config + "/user-dirs.dirs");
    EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(("XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n").toUtf8());
    dirs.close();
    restoreConfig = std::make_unique<RestoreConfigHome>(RestoreConfigHome{qgetenv("XDG_CONFIG_HOME")});
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads);
    return downloads;
  }
  // A page's forced download of a file of that many bytes.
  void ForceDownload(const QString& name, qint64 bytes) {
    Run(QStringLiteral("(function(){var a=document.createElement('a');"
                       "a.href=URL.createObjectURL(new Blob([new Uint8Array(%1)]));"
                       "a.download='%2';document.body.appendChild(a);a.click();})()")
            .arg(bytes)
            .arg(name));
  }
  // Answers the download questions the client asks (its message box) with
  // the next of `answers`, IDNO when none is left, counting them in `asked`.
  void AnswerDownloadQuestions() {
    QObject::connect(&answerer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = dynamic_cast<UMessageBox*>(CWnd::FromHandlePermanent(platform::HandleOfWidgetOrAncestor(w)));
        if (!box || !w->isVisible() || w->windowTitle() != QStringLiteral("下载文件")) continue;
        ++asked;
        const int answer = answers.empty() ? IDNO : answers.front();
        if (!answers.empty()) answers.pop_front();
        box->EndDialog(answer);
        return;
      }
    });
    answerer.start(20);
  }

  struct RestoreConfigHome {
    QByteArray value;
    ~RestoreConfigHome() { value.isEmpty() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", value); }
  };
  std::unique_ptr<RestoreConfigHome> restoreConfig;
  QTimer answerer;
  std::deque<int> answers;
  int asked = 0;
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
  const QString downloads = UseOwnDownloadFolder();
  // The page is a file outside the site's folders: the user is asked, and says yes.
  answers = {IDYES, IDYES};
  AnswerDownloadQuestions();
  ASSERT_TRUE(Load(Page("dl.html", "<p>downloads</p>")));
  std::vector<QPointer<QWebEngineDownloadRequest>> seen;
  QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, view,
                   [&](QWebEngineDownloadRequest* item) { seen.emplace_back(item); });
  auto start = [&](const QString& name, qint64 bytes) { ForceDownload(name, bytes); };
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

// A web server on a loopback address: every GET gets the same small page.
class DownloadPageServer : public QTcpServer {
 public:
  explicit DownloadPageServer(const char* address) {
    EXPECT_TRUE(listen(QHostAddress(QString::fromLatin1(address)))) << address;
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          const QByteArray body = "<!DOCTYPE html><html><body><p>page</p></body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString Url(const QString& path) const {
    return QStringLiteral("http://%1:%2/%3").arg(serverAddress().toString()).arg(serverPort()).arg(path);
  }
};

// A page of another site (another host and port than the site's) gets a
// download only when the user says yes, and a flood of forced downloads
// ends at the page's limit of requests, saving nothing; the site's own
// page is not asked. No name keeps a leading dot.
TEST_F(HandlerRoles, ForeignPagesGetNoDownloadWithoutTheUsersYes) {
  const QString downloads = UseOwnDownloadFolder();
  DownloadPageServer own("127.0.0.1"), foreign("127.0.0.2");
  ASSERT_TRUE(own.isListening() && foreign.isListening());
  CAppConfig config;
  config.m_strDomain = CString(QStringLiteral("127.0.0.1:%1").arg(own.serverPort()));
  CAppConfig* const oldConfig = g_pAppConfig;
  g_pAppConfig = &config;
  struct Restore {
    CAppConfig* config;
    ~Restore() { g_pAppConfig = config; }
  } restore{oldConfig};
  AnswerDownloadQuestions();

  std::vector<QPointer<QWebEngineDownloadRequest>> seen;
  QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested, view,
                   [&](QWebEngineDownloadRequest* item) { seen.emplace_back(item); });
  auto ended = [&](size_t count) {
    return QTest::qWaitFor(
        [&] {
          if (seen.size() < count) return false;
          for (const auto& item : seen)
            if (item && !item->isFinished()) return false;
          return true;
        },
        kRoleWait);
  };
  auto completed = [&](size_t i) {
    return seen[i] && seen[i]->state() == QWebEngineDownloadRequest::DownloadCompleted;
  };

  // The site's own page: no question; the hidden name loses its dot.
  ASSERT_TRUE(Load(own.Url("own.html")));
  ForceDownload(".bashrc", 100);
  ASSERT_TRUE(ended(1));
  EXPECT_TRUE(completed(0));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(QFile::exists(downloads + "/bashrc"));

  // Another site's page: asked each time, the answer holds.
  ASSERT_TRUE(Load(foreign.Url("foreign.html")));
  answers = {IDNO};
  ForceDownload("no.bin", 100);
  ASSERT_TRUE(ended(2));
  EXPECT_FALSE(completed(1));
  EXPECT_EQ(asked, 1);
  answers = {IDYES};
  ForceDownload(".profile", 100);
  ASSERT_TRUE(ended(3));
  EXPECT_TRUE(completed(2));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(QFile::exists(downloads + "/profile"));

  // Eleven forced at once, every question answered no: at most the page's
  // five requests in all are asked about, nothing more is saved.
  for (int i = 0; i < 11; ++i) ForceDownload(QStringLiteral("forced%1.bin").arg(i), 100);
  ASSERT_TRUE(ended(14));
  EXPECT_GE(asked, 3);
  EXPECT_LE(asked, 5);
  for (size_t i = 3; i < seen.size(); ++i) EXPECT_FALSE(completed(i)) << i;
  const QStringList saved = QDir(downloads).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(saved, (QStringList{"bashrc", "profile"})) << saved.join(", ").toStdString();
}

}  // namespace
