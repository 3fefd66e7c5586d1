// CHtmlCtrl on the web engine (offscreen) and on the headless surface.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <platform/window.h>

#include <QApplication>
#include <QGuiApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>
#include <optional>
#include <vector>

#include "HtmlCtrl.h"
#include "WebPageWnd.h"
#include "alloc_probe.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"
#include "web/PageCommand.h"
#include "web/PageTemplate.h"

namespace {

struct Received {
  UINT message;
  WPARAM wParam;
  std::optional<QString> text;  // the taken payload
};

// A top-level window that records what the view posts to it and takes the
// owned texts.
class Owner : public CWnd {
 public:
  std::vector<Received> got;
  BOOL Make() { return CreateEx(0, L"owner", L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 640, 400}, nullptr, 0); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_HTML_COMMAND || message == WM_HTML_LINKMENU || message == WM_HTML_LOADED ||
        message == GetHtmlLoadFailedMessage()) {
      Received r{message, wParam, std::nullopt};
      if (message != WM_HTML_LOADED && message != GetHtmlLoadFailedMessage() && lParam)
        if (auto text = platform::TakePayload<CString>(lParam)) r.text = text->ToQString();
      got.push_back(r);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }

  int Count(UINT message) const {
    int n = 0;
    for (const auto& r : got) n += r.message == message;
    return n;
  }
  const Received* Last(UINT message) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
};

constexpr int kWait = 20000;

bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(
      [&] {
        platform::DeliverPostedMessages();
        return done();
      },
      kWait);
}

// The process's site configuration for one test.
class SiteConfig {
 public:
  explicit SiteConfig(const QString& domain) {
    m_config.m_strDomain = CString(domain);
    g_pAppConfig = &m_config;
  }
  ~SiteConfig() { g_pAppConfig = nullptr; }
  CAppConfig& Config() { return m_config; }

 private:
  CAppConfig m_config;
};

// The view's own answer about its body, waited for.
std::optional<QString> BodyHtmlOf(CHtmlCtrl& html) {
  // Shared storage: an answer after the wait has given up must not write
  // into a frame that is gone.
  auto body = std::make_shared<std::optional<QString>>();
  html.GetBodyHtml([body](const CString& text) { *body = text.ToQString(); });
  (void)QTest::qWaitFor([&] { return body->has_value(); }, kWait);
  return *body;
}

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    ASSERT_TRUE(owner.Make());
    ASSERT_TRUE(html.Create(WS_VISIBLE, RECT{0, 0, 600, 360}, &owner, 100));
    view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(html.GetSafeHwnd()));
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    html.DestroyWindow();
    owner.DestroyWindow();
    QTest::qWait(50);
  }

  // Runs a script of the test in the page and waits for its value.
  // The answer lands in shared storage: an answer that comes after the wait
  // has given up must not write into a frame that is gone.
  // A question asked while a document is being replaced may never be
  // answered; polling callers ask again after a short wait.
  QVariant Eval(const QString& script, int waitMs = kWait) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, waitMs)) return QVariant();
    return **result;
  }
  QString Body() {
    return Eval(QStringLiteral("document.getElementById('qnv-doc')?.innerHTML ?? ''"), 3000).toString();
  }

  // A real click in the middle of the first element the selector finds, or
  // at (dx, dy) from its top left corner.
  bool ClickOn(const QString& selector, Qt::MouseButton button = Qt::LeftButton) {
    return ClickAt(selector, -1, -1, button);
  }
  bool ClickAt(const QString& selector, int dx, int dy, Qt::MouseButton button = Qt::LeftButton) {
    const QVariantList box =
        Eval(QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return [];"
                            "var r=e.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
                 .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
            .toList();
    if (box.size() != 4) return false;
    const double x = dx < 0 ? box[2].toDouble() / 2 : dx;
    const double y = dy < 0 ? box[3].toDouble() / 2 : dy;
    const QPoint at(int(box[0].toDouble() + x), int(box[1].toDouble() + y));
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, button, Qt::NoModifier, at);
    return true;
  }

  Owner owner;
  CHtmlCtrl html;
  QWebEngineView* view = nullptr;
};

TEST_F(WebViewTest, AppendedMarkupShowsAndRunsNothing) {
  html.ClearDocument();
  html.AppendHtml(L"<b>hello</b> <a href=\"?userid=7&\">7</a><br>");
  const wchar_t* hostile[] = {
      L"<script>window.pwned=1</script>s1",
      L"<img src=\"nothing.png\" onerror=\"window.pwned=2\">s2",
      L"<a href=\" java\tscript:window.pwned=3\">s3</a>",
      L"<svg><script>window.pwned=4</script></svg><math><mi>s4</mi></math>",
      L"<iframe srcdoc=\"<script>parent.pwned=5</script>\"></iframe><div onmouseover=\"window.pwned=6\">s5</div>",
      L"<style>body{display:none}</style><form action=\"qnp://x\"><input value=s6></form>last",
  };
  for (const wchar_t* line : hostile) html.AppendHtml(line);
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("last")); })) << Body().toStdString();
  const QString body = Body();
  EXPECT_TRUE(body.contains(QLatin1String("<b>hello</b>")));
  EXPECT_TRUE(body.contains(QLatin1String("href=\"?userid=7&amp;\"")));
  for (const char* gone : {"<script", "onerror", "javascript", "<svg", "<iframe", "onmouseover", "<style", "<form"})
    EXPECT_FALSE(body.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
  // Give a load error or a hover every chance to fire.
  ClickOn(QStringLiteral("div"));
  QTest::qWait(300);
  EXPECT_EQ(Eval(QStringLiteral("typeof window.pwned")).toString().toStdString(), "undefined");
  // A script smuggled in as markup is refused by the page's policy as well.
  EXPECT_EQ(Eval(QStringLiteral("(function(){var d=document.createElement('div');"
                                "d.setAttribute('onclick','window.pwned=7');document.body.appendChild(d);"
                                "d.click();return typeof window.pwned;})()"))
                .toString()
                .toStdString(),
            "undefined");
}

TEST_F(WebViewTest, BodyHtmlAnswersWithEveryAppendBeforeTheQuestion) {
  // Asked at once, while the fresh document is still loading.
  html.ClearDocument();
  html.AppendHtml(L"<b>first</b>");
  std::optional<QString> body = BodyHtmlOf(html);
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->contains(QLatin1String("<b>first</b>"))) << body->toStdString();
  // Asked in the same turn as an append on the ready document.
  html.AppendHtml(L"<i>second</i>");
  body = BodyHtmlOf(html);
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->contains(QLatin1String("<i>second</i>"))) << body->toStdString();
  // A fresh document forgets the old lines, even asked before it has loaded.
  html.ClearDocument();
  html.AppendHtml(L"third");
  body = BodyHtmlOf(html);
  ASSERT_TRUE(body.has_value());
  EXPECT_FALSE(body->contains(QLatin1String("first")));
  EXPECT_TRUE(body->contains(QLatin1String("third")));
  // A question the view cannot answer any more is dropped with the view.
  auto answered = std::make_shared<bool>(false);
  html.GetBodyHtml([answered](const CString&) { *answered = true; });
  html.DestroyWindow();
  QTest::qWait(300);
  EXPECT_FALSE(*answered);
}

TEST_F(WebViewTest, LinesOfManyTurnsArriveWholeAndInOrderWhileThePageIsBusy) {
  // One batch a turn while the page still works on the last call: later
  // batches wait and go together, nothing is lost or reordered.
  html.ClearDocument();
  ASSERT_TRUE(WaitFor([&] {
    html.AppendHtml(L"<p>ready</p>");
    return Body().contains(QLatin1String("ready"));
  }));
  html.ClearDocument();
  for (int turn = 0; turn < 40; ++turn) {
    for (int i = 0; i < 25; ++i) html.AppendHtml(CString(QStringLiteral("<p>L%1</p>").arg(turn * 25 + i)));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("L999<")); }));
  const QString body = Body();
  int at = -1;
  for (int n = 0; n < 1000; ++n) {
    const int next = body.indexOf(QStringLiteral("<p>L%1</p>").arg(n));
    ASSERT_GT(next, at) << "line " << n;
    at = next;
  }
  EXPECT_FALSE(body.contains(QLatin1String("ready")));
}

// A view that shows its last line keeps it in sight when it is made
// smaller (a chat pane under a dragged splitter); one that its reader has
// scrolled up keeps the reader's place.
TEST_F(WebViewTest, AViewAtItsEndStaysThereWhenResized) {
  html.m_bAutoScroll = TRUE;
  html.ClearDocument();
  for (int i = 1; i <= 60; ++i) html.AppendHtml(CString(QStringLiteral("<dt>line %1</dt>").arg(i)));
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("line 60")); }));
  auto gap = [&] {
    return Eval(QStringLiteral("(function(){var e=document.scrollingElement||document.body;"
                               "return e.scrollHeight-(e.scrollTop+window.innerHeight);})()"))
        .toInt();
  };
  auto height = [&] { return Eval(QStringLiteral("window.innerHeight")).toInt(); };
  ASSERT_TRUE(WaitFor([&] { return gap() <= 4; }));
  html.MoveWindow(0, 0, 600, 120, TRUE);
  ASSERT_TRUE(WaitFor([&] { return height() <= 120; }));
  EXPECT_TRUE(WaitFor([&] { return gap() <= 4; })) << "the last line is out of sight: " << gap();

  Eval(QStringLiteral("window.scrollTo(0,0)"));
  ASSERT_TRUE(WaitFor([&] { return Eval(QStringLiteral("window.scrollY")).toInt() == 0; }));
  html.MoveWindow(0, 0, 600, 90, TRUE);
  ASSERT_TRUE(WaitFor([&] { return height() <= 90; }));
  QTest::qWait(100);
  EXPECT_EQ(Eval(QStringLiteral("window.scrollY")).toInt(), 0);
}

TEST_F(WebViewTest, RowModeKeepsTheLastRows) {
  // Emoticons are local files of the installation; pictures elsewhere do
  // not show.
  QTemporaryDir dir;
  QTemporaryDir elsewhere;
  SiteConfig site(QStringLiteral("127.0.0.1:1"));
  site.Config().m_strResourceFolder = CString(dir.path());
  html.m_nMaxRowCount = 3;
  html.ClearDocument();
  ASSERT_TRUE(html.m_bRowScriptReady);
  for (int i = 1; i <= 4; ++i) html.AppendHtml(CString(QStringLiteral("r%1").arg(i)), FALSE, TRUE);
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("r4")); }));
  EXPECT_EQ(Eval(QStringLiteral("document.getElementById('table').rows.length")).toInt(), 3);
  EXPECT_FALSE(Body().contains(QLatin1String("r1")));
  EXPECT_TRUE(Body().contains(QLatin1String("r2")));

  QImage face(6, 5, QImage::Format_ARGB32);
  face.fill(Qt::red);
  ASSERT_TRUE(face.save(dir.filePath(QStringLiteral("face.png"))));
  ASSERT_TRUE(face.save(elsewhere.filePath(QStringLiteral("face.png"))));
  html.AppendHtml(CString(QStringLiteral("<img class=other src=\"%1\">")
                              .arg(QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("face.png"))).toString())),
                  FALSE, TRUE);
  html.AppendHtml(CString(QStringLiteral("<img class=face src=\"%1\">")
                              .arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("face.png"))).toString())),
                  FALSE, TRUE);
  EXPECT_TRUE(WaitFor(
      [&] { return Eval(QStringLiteral("document.querySelector('img.face')?.naturalWidth ?? 0")).toInt() == 6; }));
  EXPECT_EQ(Eval(QStringLiteral("document.querySelector('img.other')?.naturalWidth ?? -1")).toInt(), 0);
}

TEST_F(WebViewTest, ChatDocumentComesBackAfterItsProcessEnds) {
  html.ClearDocument();
  html.AppendHtml(L"before");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("before")); }));
  QSignalSpy gone(view->page(), &QWebEnginePage::renderProcessTerminated);
  QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
  view->page()->load(QUrl(QStringLiteral("chrome://crash")));
  ASSERT_TRUE(WaitFor([&] { return gone.count() == 1 && !loaded.isEmpty() && loaded.last().at(0).toBool(); }));
  EXPECT_EQ(view->page()->url(), QUrl(QStringLiteral("qnv://view/chat")));
  EXPECT_EQ(Body().toStdString(), "");
  html.AppendHtml(L"after");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("after")); }));
}

TEST_F(WebViewTest, LinkClickPostsItsCommandAndStays) {
  html.ClearDocument();
  html.AppendHtml(L"<a href=\"?userid=7&amp;nick=a&amp;\">speaker</a>");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("speaker")); }));
  ASSERT_TRUE(ClickOn(QStringLiteral("a")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) > 0; }));
  const Received* r = owner.Last(WM_HTML_COMMAND);
  EXPECT_EQ(r->wParam, WPARAM(skin::web::kPageUserId));
  EXPECT_EQ(r->text, QStringLiteral("userid=7&nick=a&"));
  EXPECT_EQ(html.m_strCommandText.ToQString(), QStringLiteral("userid=7&nick=a&"));
  QTest::qWait(200);
  EXPECT_EQ(view->page()->url(), QUrl(QStringLiteral("qnv://view/chat")));
  EXPECT_TRUE(Body().contains(QLatin1String("speaker")));
  EXPECT_EQ(owner.Count(WM_HTML_LOADED), 0);

  // A right click on a member link goes to the owner, not to a browser menu.
  html.AppendHtml(L"<a class=room href=\"?broomid=5&amp;\">room</a>");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("room")); }));
  ASSERT_TRUE(ClickOn(QStringLiteral("a.room"), Qt::RightButton));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LINKMENU) > 0; }));
  EXPECT_EQ(owner.Last(WM_HTML_LINKMENU)->wParam, WPARAM(1));
  EXPECT_EQ(owner.Last(WM_HTML_LINKMENU)->text, QStringLiteral("broomid=5&"));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A page server on 127.0.0.1: one page for every path, or pages and
// redirects by path (the query aside). It keeps every path asked for.
class PageServer {
 public:
  explicit PageServer(QByteArray page = {}) : m_default(std::move(page)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = m_server.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
          *request += s->readAll();
          if (!request->contains("\r\n\r\n")) return;
          const QByteArray target = request->split(' ').value(1);
          request->clear();
          m_asked << target;
          s->write(Answer(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'))));
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  void Page(const QByteArray& path, const QByteArray& body) { m_pages[path] = body; }
  void Redirect(const QByteArray& path, const QByteArray& location) { m_redirects[path] = location; }
  QString Url(const char* path = "/page.html") const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
  }
  QByteArray Origin() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
  quint16 Port() const { return m_server.serverPort(); }
  bool Asked(const QByteArray& target) const { return m_asked.contains(target); }
  int AskedCount() const { return m_asked.size(); }

 private:
  QByteArray Answer(const QByteArray& path) const {
    if (m_redirects.contains(path))
      return "HTTP/1.1 302 Found\r\nLocation: " + m_redirects.value(path) +
             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const QByteArray body = m_pages.value(path, m_default);
    if (body.isEmpty()) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }

  QTcpServer m_server;
  QByteArray m_default;
  QMap<QByteArray, QByteArray> m_pages;
  QMap<QByteArray, QByteArray> m_redirects;
  QByteArrayList m_asked;
};

// Style attributes keep the look of a line but never take a piece of it out
// of its place: no fixed or absolute boxes over the view, no offsets, layers,
// transforms or negative margins, on written lines and rows alike.
TEST_F(WebViewTest, LinesStayInTheirPlace) {
  const wchar_t* lines[] = {
      L"<div class=ov style=\"position:fixed;top:0;left:0;width:100%;height:100%;z-index:99;"
      L"background-color:rgb(255,0,0);color:rgb(0,0,255)\">cover</div>",
      L"<span class=ab style=\"position:absolute;inset:0 auto auto 0\">ab</span>",
      L"<span class=tr style=\"display:inline-block;transform:translate(0,-300px);"
      L"translate:0 -9px;rotate:3deg\">tr</span>",
      L"<p class=mg style=\"margin:-400px 0 0 -20px;text-indent:-999px;font-weight:bold\">mg</p>",
      L"<span class=vr style=\"--p:fixed;position:var(--p);top:0\">vr</span>",
      L"<b class=st style=\"position:sticky;top:0;offset-path:path('M0,0 L0,-500')\">st</b>",
      L"end",
  };
  for (const int rows : {0, 20}) {
    SCOPED_TRACE(rows ? "rows" : "written lines");
    html.m_nMaxRowCount = rows;
    html.ClearDocument();
    for (const wchar_t* line : lines) html.AppendHtml(line, FALSE, rows > 0);
    ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("end")); })) << Body().toStdString();
    const QString moved =
        Eval(QStringLiteral("(function(){var out=[];"
                            "document.querySelectorAll('#qnv-doc [class]').forEach(function(e){"
                            "var s=getComputedStyle(e);"
                            "if(s.position!=='static'||s.transform!=='none'||(s.translate||'none')!=='none'||"
                            "(s.rotate||'none')!=='none'||s.zIndex!=='auto'||parseFloat(s.marginTop)<0||"
                            "parseFloat(s.marginLeft)<0||parseFloat(s.textIndent)<0||"
                            "(s.offsetPath||'none')!=='none')out.push(e.className);});"
                            "return out.join(',');})()"))
            .toString();
    EXPECT_TRUE(moved.isEmpty()) << moved.toStdString();
    // The rest of the look stays.
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.querySelector('.ov')).color")).toString().toStdString(),
              "rgb(0, 0, 255)");
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.querySelector('.ov')).backgroundColor"))
                  .toString()
                  .toStdString(),
              "rgb(255, 0, 0)");
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.querySelector('.mg')).fontWeight")).toInt(), 700);
  }
}

// A click on a command link of the chat document or of a page of ours
// posts its command and leaves the page where it is: that is no failed
// load, neither in the log nor for the owner. Links that work once (the
// chest's) are spent by the page and say what was done.
TEST_F(WebViewTest, CommandClicksAreNoFailedLoads) {
  QTemporaryDir logs;
  Logger::Instance().SetFolder(logs.path().toStdWString());
  struct RestoreLog {
    ~RestoreLog() { Logger::Instance().SetFolder(std::wstring()); }
  } restore;
  LOGGER_ERROR("web view test: the log is written");
  const std::wstring logFile = Logger::Instance().CurrentFilePath();
  ASSERT_FALSE(logFile.empty());
  const auto logText = [&] {
    QFile f(QString::fromStdWString(logFile));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };

  html.ClearDocument();
  html.AppendHtml(
      L"<dt><font style=\"font-size:13px\">[系统提示] 恭喜您，您共获得3次开宝箱机会，</font></dt>"
      L"<a href=\"?openpreciousbox=yes&amp;boxnum=3&amp;\" id=\"yes&amp;boxnum=3&amp;\" "
      L"class=\"chou77 qnv-once qnv-chest\">立即开启</a> <a class=cmd href=\"qnp://open/42\">cmd</a>");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QStringLiteral("立即开启")); }));
  ASSERT_TRUE(ClickOn(QStringLiteral("a.chou77")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 1; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageOpenPreciousBox));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text, QStringLiteral("openpreciousbox=yes&boxnum=3&"));
  EXPECT_TRUE(WaitFor([&] {
    return Eval(QStringLiteral("(function(){var a=document.querySelector('a.chou77');"
                               "return a.textContent+(a.hasAttribute('href')?'+href':'');})()"))
               .toString() == QStringLiteral("已开宝箱");
  }));
  // Spent: a second click sends nothing.
  ASSERT_TRUE(ClickOn(QStringLiteral("a.chou77")));
  ASSERT_TRUE(ClickOn(QStringLiteral("a.cmd")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 2; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageScheme));

  // An invitation line: its answer goes to the host and the line goes from the page.
  html.AppendHtml(
      L"<dl class=\"vchat\"><dt><font>[提示] 邀请 <a class=\"btn_request\" "
      L"href=?AskVChat_Agree=1&targetid=7&token=9&agree=0&>同意</a> or <a class=\"btn_request\" "
      L"href=?AskVChat_Refuse=1&targetid=7&token=9&agree=1&>拒绝</a></font></dt></dl>");
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QStringLiteral("拒绝")); }));
  ASSERT_TRUE(ClickOn(QStringLiteral("a.btn_request")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 3; }));
  EXPECT_TRUE(WaitFor([&] {
    return Eval(QStringLiteral("getComputedStyle(document.querySelector('dl.vchat')).display")).toString() ==
           QStringLiteral("none");
  })) << "the answered invitation line stays";

  // A page of the service with a command link.
  PageServer own(QByteArray("<html><body><a id=u href=\"?userid=5&\">user</a></body></html>"));
  SiteConfig site(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  html.Navigate(CString(own.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 1; }));
  ASSERT_TRUE(ClickOn(QStringLiteral("#u")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 4; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageUserId));
  QTest::qWait(500);
  platform::DeliverPostedMessages();
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 4);
  EXPECT_EQ(owner.Count(GetHtmlLoadFailedMessage()), 0);
  EXPECT_EQ(view->page()->url().toString(), own.Url());
  const QString log = logText();
  EXPECT_TRUE(log.contains(QLatin1String("the log is written"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QLatin1String("did not load"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QLatin1String("failed to load"))) << log.toStdString();
}

// Escaped bytes reach the owner as the page wrote them when they are no
// UTF-8 text: a game's name escaped in code page 936 ("幸运转盘", whose third
// character's bytes also pass for one UTF-8 character) comes whole, so that
// the room can decode it; text escaped as UTF-8 and plain text still come
// out as text.
TEST_F(WebViewTest, EscapedNamesReachTheOwnerWhole) {
  PageServer own(QByteArray(
      "<html><head><meta charset=\"utf-8\"></head><body>"
      "<a id=g href=\"?gurl=http://h/game.html?g=1&user=7&W=600&H=400&gname=%D0%D2%D4%CB%D7%AA%C5%CC&\">g</a> "
      "<a id=n href=\"?name=%E7%88%B1 \xe4\xb8\xbd&\">n</a></body></html>"));
  SiteConfig site(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  html.Navigate(CString(own.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 1; }));
  ASSERT_TRUE(ClickOn(QStringLiteral("#g")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 1; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageGUrl));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text,
            QStringLiteral("gurl=http://h/game.html?g=1&user=7&W=600&H=400&gname=%D0%D2%D4%CB%D7%AA%C5%CC&"));
  ASSERT_TRUE(ClickOn(QStringLiteral("#n")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 2; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageName));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text, QString::fromUtf8("name=爱 丽&"));
}

TEST_F(WebViewTest, OnlyOwnOriginsGiveCommands) {
  const QByteArray page =
      "<html><body><a id=c href=\"qnp://open/42\">cmd</a> <a id=u href=\"?userid=5&\">user</a></body></html>";
  PageServer own(page);
  PageServer foreign(page);
  ASSERT_TRUE(own.Port() && foreign.Port());
  CAppConfig config;
  config.m_strDomain = CString(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  g_pAppConfig = &config;

  html.Navigate(CString(foreign.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 1; }));
  ASSERT_TRUE(ClickOn(QStringLiteral("#c")));
  // The second link is an ordinary navigation for a foreign page; once it
  // has loaded, the first click has long been decided.
  ASSERT_TRUE(ClickOn(QStringLiteral("#u")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 2; }));
  EXPECT_TRUE(view->page()->url().toString().endsWith(QLatin1String("?userid=5&")));
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 0);

  html.Navigate(CString(own.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 3; }));
  ASSERT_TRUE(ClickOn(QStringLiteral("#c")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) == 1; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageScheme));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text, QStringLiteral("open/42"));
  g_pAppConfig = nullptr;

  // A page that cannot load is reported as such, and the view shows our
  // own page instead of the engine's: its text, and a retry that loads the
  // same address in the view again.
  html.Navigate(L"http://127.0.0.1:1/gone.html");
  ASSERT_TRUE(WaitFor([&] { return owner.Count(GetHtmlLoadFailedMessage()) == 1; }));
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QStringLiteral("页面暂时无法打开")); })) << Body().toStdString();
  const QString body = Body();
  EXPECT_TRUE(body.contains(QStringLiteral(">重试<")));
  EXPECT_FALSE(body.contains(QStringLiteral("Reload")));
  EXPECT_EQ(owner.Count(WM_HTML_LOADED), 3);
  ASSERT_TRUE(ClickOn(QStringLiteral(".load-error a")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(GetHtmlLoadFailedMessage()) == 2; }));
  EXPECT_EQ(owner.Count(WM_HTML_LOADED), 3);
}

// The script bridge answers pages of our own only: their messages reach
// the handler with every argument as text, and the program's messages and
// attribute changes reach them; a page of another server (another port on
// the same address) gets nothing either way.
TEST_F(WebViewTest, ScriptBridgeAnswersOwnPagesOnly) {
  const QByteArray page =
      "<html><body><p id=t>x</p><script>window.got=[];"
      "tiny.setMessageCallback('pong',function(n,a){window.got.push(n+':'+JSON.stringify(a));});"
      "tiny.sendMessage('ping',[7,true,'ok',2.5,[3],{},undefined,null]);"
      "tiny.sendMessage('silent');"
      "</script></body></html>";
  PageServer own(page);
  PageServer foreign(page);
  ASSERT_TRUE(own.Port() && foreign.Port());
  SiteConfig site(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  QList<QStringList> heard;
  html.SetScriptMessageHandler([&](const QString& name, const QStringList& argv) {
    heard << argv;
    html.PostScriptMessage(QStringLiteral("pong"), QVariantList{name, 1, true, QVariantList{QStringLiteral("a")}});
  });

  html.Navigate(CString(foreign.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 1; }));
  html.SetElementAttribute(QStringLiteral("t"), QStringLiteral("title"), QStringLiteral("set"));
  html.PostScriptMessage(QStringLiteral("pong"), QVariantList{QStringLiteral("unasked")});
  QTest::qWait(1000);
  EXPECT_TRUE(heard.isEmpty());
  EXPECT_EQ(Eval(QStringLiteral("window.got.length")).toInt(), 0);
  EXPECT_EQ(Eval(QStringLiteral("document.getElementById('t').getAttribute('title')")), QVariant());
  // Its source the program still reads, as it reads any page's.
  auto source = std::make_shared<std::optional<QString>>();
  html.GetPageSource([source](const CString& text) { *source = text.ToQString(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return source->has_value(); }, kWait));
  EXPECT_TRUE((*source)->contains(QLatin1String("<p id=\"t\">x</p>"))) << (*source)->toStdString();
  EXPECT_TRUE((*source)->contains(QLatin1String("<head>"))) << (*source)->toStdString();

  html.Navigate(CString(own.Url()));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 2; }));
  ASSERT_TRUE(WaitFor([&] { return !heard.isEmpty(); }));
  EXPECT_EQ(heard.size(), 1);  // a message without arguments is not passed on
  EXPECT_EQ(heard.value(0), (QStringList{"ping", "7", "1", "ok", "2.5", "", "", "", ""}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(QStringLiteral("window.got.length")).toInt() == 1; }, kWait));
  EXPECT_EQ(Eval(QStringLiteral("window.got[0]")).toString(), QStringLiteral("pong:[\"ping\",1,true,[\"a\"]]"));

  // Values for the page go in as data: quotes and script in them stay text.
  const QString hostile = QStringLiteral("\"');window.pwned=1;//</script>");
  html.SetElementAttribute(QStringLiteral("t"), QStringLiteral("title"), hostile);
  html.SetElementAttribute(QStringLiteral("none"), QStringLiteral("title"), QStringLiteral("lost"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Eval(QStringLiteral("document.getElementById('t').getAttribute('title')")).toString() == hostile; },
      kWait));
  EXPECT_FALSE(Eval(QStringLiteral("!!window.pwned")).toBool());

  // The DOM message sets the attribute; in another form (two arguments, a
  // number as the value) it goes to the page's callback of that name.
  Eval(QStringLiteral(
      "window.got=[];tiny.setMessageCallback('DomAccess.Message',function(n,a){window.got.push(a.length);})"));
  html.PostScriptMessage(skin::web::kDomAccessMessage,
                         {QStringLiteral("t"), QStringLiteral("lang"), QStringLiteral("zh")});
  html.PostScriptMessage(skin::web::kDomAccessMessage, {QStringLiteral("t"), QStringLiteral("dir")});
  html.PostScriptMessage(skin::web::kDomAccessMessage, {QStringLiteral("t"), QStringLiteral("dir"), 5});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(QStringLiteral("window.got.length")).toInt() == 2; }, kWait));
  EXPECT_EQ(Eval(QStringLiteral("window.got.join()")).toString(), QStringLiteral("2,3"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Eval(QStringLiteral("document.getElementById('t').getAttribute('lang')")).toString() == "zh"; },
      kWait));
  EXPECT_EQ(Eval(QStringLiteral("document.getElementById('t').getAttribute('dir')")), QVariant());

  // The page functions' own rules.
  const struct {
    const char* script;
    const char* result;
  } cases[] = {
      {"tiny.sendMessage('')", "Invalid method arguments"},
      {"tiny.sendMessage(1)", "Invalid method arguments"},
      {"tiny.sendMessage()", "Invalid method arguments"},
      {"tiny.sendMessage('x', [], 3)", "Invalid method arguments"},
      {"tiny.setMessageCallback('x', 1)", "Invalid method arguments"},
      {"tiny.removeMessageCallback()", "Invalid method arguments"},
      {"tiny.setMessageCallback('x', function(){}); tiny.removeMessageCallback('x')", "true"},
      {"tiny.removeMessageCallback('x')", "false"},
  };
  for (const auto& c : cases) {
    const QString run =
        QStringLiteral("(function(){try{return String(eval(%1));}catch(e){return e.message;}})()")
            .arg(QStringLiteral("'") + QString::fromLatin1(c.script).replace("'", "\\'") + QStringLiteral("'"));
    EXPECT_EQ(Eval(run).toString(), QString::fromLatin1(c.result)) << c.script;
  }
  // A callback set twice keeps the first.
  Eval(QStringLiteral("window.got=[];tiny.setMessageCallback('pong',function(){window.got.push('second');})"));
  html.PostScriptMessage(QStringLiteral("pong"), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return Eval(QStringLiteral("window.got.length")).toInt() == 1; }, kWait));
  EXPECT_EQ(Eval(QStringLiteral("window.got[0]")).toString(), QStringLiteral("pong:[]"));
}

// A view's page goes with its window, before the profile it was made on can
// go: at once, or, when the window is closed from inside a call of that
// very page (its script message here), once the call has returned.
TEST_F(WebViewTest, ThePageGoesWithItsWindowAlsoWhenItsOwnCallClosesIt) {
  const QPointer<QWebEnginePage> page = view->page();
  ASSERT_FALSE(page.isNull());
  html.DestroyWindow();
  EXPECT_TRUE(page.isNull());

  PageServer own("<html><body><script>tiny.sendMessage('close',[1]);</script></body></html>");
  SiteConfig site(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  CHtmlCtrl closing;
  ASSERT_TRUE(closing.Create(WS_VISIBLE, RECT{0, 0, 600, 360}, &owner, 101));
  auto* closingView = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(closing.GetSafeHwnd()));
  ASSERT_NE(closingView, nullptr);
  const QPointer<QWebEnginePage> closingPage = closingView->page();
  bool closed = false, pageThereInTheCall = false;
  closing.SetScriptMessageHandler([&](const QString&, const QStringList&) {
    closing.DestroyWindow();
    closed = true;
    pageThereInTheCall = !closingPage.isNull();
  });
  closing.Navigate(CString(own.Url()));
  ASSERT_TRUE(WaitFor([&] { return closed; }));
  EXPECT_TRUE(pageThereInTheCall);
  EXPECT_TRUE(QTest::qWaitFor([&] { return closingPage.isNull(); }, kWait));
}

// A page to open "in the user's browser" on a desktop without one opens in
// a window of the client, not nowhere; other addresses open nothing.
TEST(WebPage, WithoutASystemBrowserThePageOpensInAWindowOfOurs) {
  if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
    GTEST_SKIP() << "this desktop has a browser opener";
  qunsetenv("BROWSER");
  qunsetenv("DEFAULT_BROWSER");
  CHtmlCtrl::SetSurfaceFactory(nullptr);
  EXPECT_FALSE(OpenWebPage(L"file:///etc/passwd"));
  EXPECT_FALSE(OpenWebPage(L"  "));
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);
  ASSERT_TRUE(OpenWebPage(L" http://127.0.0.1:1/help.html "));
  ASSERT_EQ(CWebPageWnd::OpenCount(), 1);
  CWebPageWnd* window = CWebPageWnd::Last();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(::IsWindowVisible(window->m_hWnd));
  ASSERT_NE(window->View(), nullptr);
  // The page does not load here: our own page says so in the window.
  auto* view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(window->View()->GetSafeHwnd()));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    auto text = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                QWebEngineScript::MainWorld, [text](const QVariant& v) { *text = v; });
    QTest::qWaitFor([&] { return text->has_value(); }, 2000);
    return *text && (*text)->toString().contains(QStringLiteral("页面暂时无法打开"));
  }));
  // Closing the window frees it.
  window->SendMessage(WM_CLOSE, 0, 0);
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);
  QTest::qWait(50);
}

// The page window has no caption of the window system (there may be no
// window manager to draw one): its own band shows the title and a close
// button. The button closes it, so does Escape, and every page window goes
// at once when the program closes them (更换用户, the end of the program).
TEST(WebPage, ThePageWindowClosesByItsButtonEscapeAndAllAtOnce) {
  CHtmlCtrl::SetSurfaceFactory(nullptr);
  const auto open = [] {
    auto* window = new CWebPageWnd();
    EXPECT_TRUE(window->Open(L"http://127.0.0.1:1/vip.html"));
    return window;
  };
  const auto shown = [](CWebPageWnd* window) {
    QWidget* w = platform::WidgetFromHandle(window->GetSafeHwnd());
    return QPointer<QWidget>(w);
  };
  // Its close button, clicked where the user sees it.
  CWebPageWnd* first = open();
  QPointer<QWidget> firstWidget = shown(first);
  ASSERT_TRUE(firstWidget);
  EXPECT_TRUE(firstWidget->windowFlags() & Qt::FramelessWindowHint);
  QWidget* close = platform::WidgetFromHandle(first->CloseButton().GetSafeHwnd());
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->isVisible());
  const QPoint at = close->mapTo(firstWidget, close->rect().center());
  EXPECT_LT(at.y(), CWebPageWnd::kCaptionHeight);
  EXPECT_GT(at.x(), firstWidget->width() - 40);
  QTest::mouseClick(firstWidget->windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstWidget.isNull(); }, kWait));
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);

  // Escape, pressed in the window that has the keyboard.
  CWebPageWnd* second = open();
  QPointer<QWidget> secondWidget = shown(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return secondWidget && secondWidget->isActiveWindow(); }, kWait));
  QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondWidget.isNull(); }, kWait));
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);

  // All at once, each with its page.
  std::vector<QPointer<QObject>> pages;
  for (CWebPageWnd* window : {open(), open()})
    for (QObject* o : shown(window)->findChildren<QObject*>())
      if (o->inherits("QWebEnginePage")) pages.emplace_back(o);
  ASSERT_EQ(CWebPageWnd::OpenCount(), 2);
  ASSERT_FALSE(pages.empty());
  CWebPageWnd::CloseAll();
  EXPECT_EQ(CWebPageWnd::OpenCount(), 0);
  for (const QPointer<QObject>& page : pages) EXPECT_TRUE(page.isNull()) << "a page outlived its window";
  QTest::qWait(50);
}

TEST_F(WebViewTest, AFrameOfAnotherSiteGivesNoCommands) {
  PageServer own;
  PageServer foreign;
  ASSERT_TRUE(own.Port() && foreign.Port());
  SiteConfig site(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  // Links in a frame: the frame itself, the top page, a new window, and a
  // query that is a command for our own pages.
  const QByteArray links =
      "<body style='margin:0'>"
      "<a id=s href='qnp://open/42' style='display:block;height:50px'>self</a>"
      "<a id=t href='qnp://open/43' target=_top style='display:block;height:50px'>top</a>"
      "<a id=b href='qnp://open/44' target=_blank style='display:block;height:50px'>blank</a>"
      "<a id=u href='?userid=5&' style='display:block;height:50px'>user</a></body>";
  own.Page("/frame.html", links);
  foreign.Page("/frame.html", links);
  const auto framing = [](const QByteArray& src) {
    return "<body style='margin:0'><iframe id=f src='" + src +
           "' style='border:0;width:300px;height:220px'></iframe></body>";
  };
  own.Page("/foreign.html", framing(foreign.Origin() + "/frame.html"));
  own.Page("/own.html", framing(own.Origin() + "/frame.html"));
  // A frame whose address, on another site, redirects to a command of ours.
  own.Page("/bounce.html", framing(foreign.Origin() + "/bounce"));
  foreign.Redirect("/bounce", own.Origin() + "/landing.html?userid=9&");
  own.Page("/landing.html", "<body>landed</body>");

  html.Navigate(CString(own.Url("/foreign.html")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) == 1; }));
  for (int y : {25, 75, 125, 175}) ASSERT_TRUE(ClickAt(QStringLiteral("#f"), 20, y));
  // The last click is an ordinary navigation of the frame; once it has
  // reached the other site, the earlier clicks have long been decided.
  ASSERT_TRUE(WaitFor([&] { return foreign.Asked("/frame.html?userid=5&"); }));
  QTest::qWait(200);
  platform::DeliverPostedMessages();
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 0);
  EXPECT_EQ(view->page()->url(), QUrl(own.Url("/foreign.html")));

  const int loaded = owner.Count(WM_HTML_LOADED);
  html.Navigate(CString(own.Url("/bounce.html")));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_LOADED) > loaded; }));
  ASSERT_TRUE(WaitFor([&] { return own.Asked("/landing.html?userid=9&"); }));
  QTest::qWait(200);
  platform::DeliverPostedMessages();
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 0);

  // Frames of our own pages hold our own documents: they answer.
  html.Navigate(CString(own.Url("/own.html")));
  ASSERT_TRUE(WaitFor([&] {
    return Eval(QStringLiteral("!!document.querySelector('#f')?.contentDocument?.querySelector('#u')")).toBool();
  }));
  ASSERT_TRUE(ClickAt(QStringLiteral("#f"), 20, 25));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) > 0; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageScheme));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text, QStringLiteral("open/42"));
  const int commands = owner.Count(WM_HTML_COMMAND);
  ASSERT_TRUE(ClickAt(QStringLiteral("#f"), 20, 175));
  ASSERT_TRUE(WaitFor([&] { return owner.Count(WM_HTML_COMMAND) > commands; }));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->wParam, WPARAM(skin::web::kPageUserId));
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text, QStringLiteral("userid=5&"));
}

// The chat document's own sanitiser, with the content-security rule taken
// out of the page: nothing in appended markup runs or is fetched while it
// is inspected, and pictures come from our own folders and servers only.
TEST(ChatDocument, SanitiserAloneRunsAndFetchesNothing) {
  PageServer own;
  PageServer foreign;
  ASSERT_TRUE(own.Port() && foreign.Port());
  QTemporaryDir folder;
  skin::web::TrustedSites sites;
  sites.AddDomain(QStringLiteral("127.0.0.1:%1").arg(own.Port()));
  sites.AddFolder(folder.path());
  QByteArray page = skin::web::BuildPageTemplate(skin::web::NewPageNonce(), sites);
  const qsizetype policy = page.indexOf("<meta http-equiv=\"Content-Security-Policy\"");
  ASSERT_GE(policy, 0);
  page.remove(policy, page.indexOf('>', policy) + 1 - policy);
  ASSERT_FALSE(page.contains("Content-Security-Policy"));
  own.Page("/chat.html", page);

  // Shown, as a chat pane is: pictures load.
  QWebEnginePage web;
  QWebEngineView shown;
  shown.setPage(&web);
  shown.resize(400, 300);
  shown.show();
  QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
  web.load(QUrl(own.Url("/chat.html")));
  ASSERT_TRUE(loaded.wait(kWait));
  ASSERT_TRUE(loaded.first().at(0).toBool());
  const auto eval = [&](const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    web.runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, kWait);
    return result->value_or(QVariant());
  };
  // Without the rule, a handler in the page itself would run.
  ASSERT_EQ(eval(QStringLiteral("(function(){var d=document.createElement('div');"
                                "d.setAttribute('onclick','window.probe=1');d.click();return window.probe;})()"))
                .toInt(),
            1);

  const QString f = QString::fromLatin1(foreign.Origin());
  const QString o = QString::fromLatin1(own.Origin());
  const QString inFolder = QUrl::fromLocalFile(folder.filePath(QStringLiteral("f.png"))).toString();
  const QStringList lines = {
      QStringLiteral("<b>first</b>"),
      QStringLiteral("<video src='%1/v.mp4' onerror='window.pwned=1'></video>").arg(f),
      QStringLiteral("<audio><source src='%1/a.ogg' onerror='window.pwned=2'></audio>").arg(f),
      QStringLiteral("<form><img src='%1/form.png' onerror='window.pwned=3'></form>").arg(f),
      QStringLiteral("<object data='%1/o.swf'><img src='nothing.png' onerror='window.pwned=4'></object>").arg(f),
      QStringLiteral("<img class=far src='%1/far.png'>").arg(f),
      QStringLiteral("<span class=bg style='background:url(%1/bg.png)'>bg</span>").arg(f),
      QStringLiteral("<span class=esc style='background:u\\72l(%1/esc.png)'>esc</span>").arg(f),
      QStringLiteral("<img class=etc src='file:///etc/x.png'><img class=mine src='%1'>").arg(inFolder),
      QStringLiteral("<img class=near src='%1/near.png'><span class=nearbg style='background:url(%1/nbg.png)'>n</span>")
          .arg(o),
      // The same values again: verdicts the page remembers stay the same.
      QStringLiteral("<span class=bg2 style='background:url(%1/bg.png)'>bg</span>").arg(f),
      QStringLiteral("<img class=far2 src='%1/far.png'><span class=red1 style='color:red'>r</span>").arg(f),
      QStringLiteral("<span class=red2 style='color:red'>r</span>"),
      QStringLiteral("<b class=sep>a%1b%2c</b>").arg(QChar(0x2028)).arg(QChar(0x2029)),
      QStringLiteral("last"),
  };
  QJsonArray ops;
  for (const QString& line : lines) ops.append(QJsonArray{QStringLiteral("write"), line});
  eval(QStringLiteral("qnvHost.apply(%1)").arg(skin::web::ScriptLiteral(ops)));
  ASSERT_TRUE(WaitFor([&] { return own.Asked("/near.png") && own.Asked("/nbg.png"); }));
  QTest::qWait(500);
  EXPECT_EQ(eval(QStringLiteral("typeof window.pwned")).toString().toStdString(), "undefined");
  EXPECT_EQ(foreign.AskedCount(), 0);
  const QString doc = eval(QStringLiteral("qnvHost.body()")).toString();
  EXPECT_TRUE(doc.contains(QLatin1String("<b>first</b>")));
  EXPECT_TRUE(doc.contains(QLatin1String("last")));
  for (const char* img : {"far", "etc"})
    EXPECT_FALSE(
        eval(QStringLiteral("document.querySelector('img.%1').hasAttribute('src')").arg(QLatin1String(img))).toBool())
        << img;
  EXPECT_FALSE(eval(QStringLiteral("document.querySelector('img.far2').hasAttribute('src')")).toBool());
  for (const char* span : {"red1", "red2"})
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.querySelector('span.%1')).color").arg(QLatin1String(span)))
                  .toString()
                  .toStdString(),
              "rgb(255, 0, 0)")
        << span;
  EXPECT_EQ(eval(QStringLiteral("document.querySelector('b.sep').textContent")).toString(),
            QStringLiteral("a%1b%2c").arg(QChar(0x2028)).arg(QChar(0x2029)));
  for (const char* span : {"bg", "esc", "bg2"})
    EXPECT_FALSE(
        eval(QStringLiteral("document.querySelector('span.%1').hasAttribute('style')").arg(QLatin1String(span)))
            .toBool())
        << span;
  EXPECT_TRUE(eval(QStringLiteral("document.querySelector('img.mine').hasAttribute('src')")).toBool());
}

// ---- headless surface: no web engine ----------------------------------------

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
    ASSERT_TRUE(parent.Make());
    ASSERT_TRUE(owner.Make());
    ASSERT_TRUE(html.Create(WS_VISIBLE, RECT{0, 0, 100, 100}, &parent, 1));
    html.SetOwner(&owner);
    html.Navigate(L"about:blank");
    surface = static_cast<skin::web::HeadlessHtmlSurface*>(html.GetSurface());
  }
  void TearDown() override {
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    alloc_probe::Watch(0);
  }

  Owner parent;
  Owner owner;
  CHtmlCtrl html;
  skin::web::HeadlessHtmlSurface* surface = nullptr;
};

TEST_F(HeadlessTest, CommandTextsAreFreedWhetherTakenOrNot) {
  // A command text long enough that its buffer has a size of its own.
  const QString tail = QStringLiteral("open/") + QString(3001, QLatin1Char('x'));
  std::unique_ptr<CString> sample;
  const std::size_t size =
      alloc_probe::SizeLeftBy(tail.size() * sizeof(wchar_t), [&] { sample = std::make_unique<CString>(tail); });
  ASSERT_GT(size, 0u);
  sample.reset();
  alloc_probe::Watch(size);

  EXPECT_FALSE(surface->Click(QUrl(QStringLiteral("qnp://") + tail)));
  EXPECT_EQ(alloc_probe::Alive(), 1);  // the copy travelling with the message
  platform::DeliverPostedMessages();
  ASSERT_EQ(owner.Count(WM_HTML_COMMAND), 1);
  EXPECT_EQ(owner.Last(WM_HTML_COMMAND)->text->size(), tail.size());
  owner.got.clear();  // the owner's own copy
  EXPECT_EQ(alloc_probe::Alive(), 0);

  // The owner goes before the command reaches it.
  EXPECT_FALSE(surface->Click(QUrl(QStringLiteral("qnp://") + tail)));
  EXPECT_EQ(alloc_probe::Alive(), 1);
  owner.DestroyWindow();
  platform::DeliverPostedMessages();
  EXPECT_EQ(alloc_probe::Alive(), 0);
  EXPECT_EQ(parent.Count(WM_HTML_COMMAND), 0);
}

TEST_F(HeadlessTest, WritesLinesAndRowsWithoutAWebEngine) {
  html.m_nMaxRowCount = 2;
  html.SetBkColor(RGB(0x12, 0xab, 0xef));
  html.ClearDocument();
  html.AppendHtml(L"line");
  for (const wchar_t* row : {L"a", L"b", L"c"}) html.AppendHtml(row, FALSE, TRUE);
  EXPECT_EQ(surface->Lines(), QStringList{QStringLiteral("line")});
  EXPECT_EQ(surface->Rows(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(surface->Background(), QStringLiteral("#12abef"));
  EXPECT_EQ(BodyHtmlOf(html), QStringLiteral("bcline"));

  // Right click on member links; a loaded page is reported, "about:blank" never.
  surface->RightClick(QUrl(QStringLiteral("?broomid=5&")));
  platform::DeliverPostedMessages();
  ASSERT_EQ(owner.Count(WM_HTML_LINKMENU), 1);
  EXPECT_EQ(owner.Last(WM_HTML_LINKMENU)->wParam, WPARAM(1));
  EXPECT_EQ(owner.Count(WM_HTML_LOADED), 0);
  html.m_lUserValue = 77;
  html.Navigate(L"file:///nowhere/page.html");
  platform::DeliverPostedMessages();
  ASSERT_EQ(owner.Count(WM_HTML_LOADED), 1);
  EXPECT_EQ(owner.Last(WM_HTML_LOADED)->wParam, reinterpret_cast<WPARAM>(&html));
  EXPECT_EQ(BodyHtmlOf(html), QString());
  // A foreign page's links are ordinary navigations.
  EXPECT_TRUE(surface->Click(QUrl(QStringLiteral("?userid=3&"))));
  platform::DeliverPostedMessages();
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 0);
}

}  // namespace
