// CHtmlCtrl on the web engine (offscreen) and on the headless surface.
#include <gtest/gtest.h>
#include <platform/window.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <optional>
#include <vector>

#include "HtmlCtrl.h"
#include "alloc_probe.h"
#include "core/AppConfig.h"
#include "web/PageCommand.h"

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
  QVariant Eval(const QString& script) {
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) { result = v; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kWait)) return QVariant();
    return *result;
  }
  QString Body() { return Eval(QStringLiteral("document.getElementById('qnv-doc')?.innerHTML ?? ''")).toString(); }

  // A real left click in the middle of the first element the selector finds.
  bool ClickOn(const QString& selector, Qt::MouseButton button = Qt::LeftButton) {
    const QVariantList box =
        Eval(QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return [];"
                            "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                 .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
            .toList();
    if (box.size() != 2) return false;
    const QPoint at(int(box[0].toDouble()), int(box[1].toDouble()));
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

TEST_F(WebViewTest, RowModeKeepsTheLastRows) {
  html.m_nMaxRowCount = 3;
  html.ClearDocument();
  ASSERT_TRUE(html.m_bRowScriptReady);
  for (int i = 1; i <= 4; ++i) html.AppendHtml(CString(QStringLiteral("r%1").arg(i)), FALSE, TRUE);
  ASSERT_TRUE(WaitFor([&] { return Body().contains(QLatin1String("r4")); }));
  EXPECT_EQ(Eval(QStringLiteral("document.getElementById('table').rows.length")).toInt(), 3);
  EXPECT_FALSE(Body().contains(QLatin1String("r1")));
  EXPECT_TRUE(Body().contains(QLatin1String("r2")));

  // Emoticons are local files of the installation.
  QTemporaryDir dir;
  QImage face(6, 5, QImage::Format_ARGB32);
  face.fill(Qt::red);
  ASSERT_TRUE(face.save(dir.filePath(QStringLiteral("face.png"))));
  html.AppendHtml(CString(QStringLiteral("<img class=face src=\"%1\">")
                              .arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("face.png"))).toString())),
                  FALSE, TRUE);
  EXPECT_TRUE(WaitFor(
      [&] { return Eval(QStringLiteral("document.querySelector('img.face')?.naturalWidth ?? 0")).toInt() == 6; }));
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

// A page server on 127.0.0.1 that answers every request with one page.
class PageServer {
 public:
  explicit PageServer(QByteArray page) : m_page(std::move(page)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = m_server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          m_request += s->readAll();
          if (!m_request.contains("\r\n\r\n")) return;
          m_request.clear();
          s->write(
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
              "Content-Length: " +
              QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/page.html").arg(m_server.serverPort()); }
  quint16 Port() const { return m_server.serverPort(); }

 private:
  QTcpServer m_server;
  QByteArray m_page;
  QByteArray m_request;
};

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

  // A page that cannot load is reported as such.
  html.Navigate(L"http://127.0.0.1:1/gone.html");
  ASSERT_TRUE(WaitFor([&] { return owner.Count(GetHtmlLoadFailedMessage()) == 1; }));
  EXPECT_EQ(owner.Count(WM_HTML_LOADED), 3);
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
  EXPECT_EQ(html.GetBodyHtml().ToQString(), QStringLiteral("bcline"));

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
  EXPECT_EQ(html.GetBodyHtml().ToQString(), QString());
  // A foreign page's links are ordinary navigations.
  EXPECT_TRUE(surface->Click(QUrl(QStringLiteral("?userid=3&"))));
  platform::DeliverPostedMessages();
  EXPECT_EQ(owner.Count(WM_HTML_COMMAND), 0);
}

}  // namespace
