// The chat panes in a real web view (offscreen): appended lines render,
// the scroll rule holds, and a corpus of hostile inputs through every line
// builder runs no script. Writes the review picture build/shots/chat.png.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

#include <platform/window.h>

#include "Recording.h"
#include "chat/ChatPanes.h"
#include <core/AppConfig.h>

using namespace chat;
using namespace chat_test;

namespace {

constexpr int kWait = 20000;

bool WaitFor(const std::function<bool()>& done, int ms = kWait) {
  return QTest::qWaitFor(
      [&] {
        platform::DeliverPostedMessages();
        return done();
      },
      ms);
}

class Owner : public CWnd {
 public:
  BOOL Make(int w, int h) {
    return CreateEx(0, L"owner", L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, w, h}, nullptr, 0);
  }
};

QVariant Eval(CChatPane& pane, const QString& script) {
  auto* view = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(pane.GetSafeHwnd()));
  if (!view) return QVariant();
  // Shared storage: an answer after the wait has given up must not write
  // into a frame that is gone.
  auto result = std::make_shared<std::optional<QVariant>>();
  view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& v) { *result = v; });
  if (!WaitFor([&] { return result->has_value(); })) return QVariant();
  return **result;
}

QString Body(CChatPane& pane) {
  return Eval(pane, QStringLiteral("document.getElementById('qnv-doc')?.innerHTML ?? ''")).toString();
}

// Every panel of the room is the public view's public pane, so that the
// picture shows lines of every kind in one place.
class OnePanePanels : public IChatPanels, public ISecondaryPane, public IChatView, public IHornStrip {
 public:
  explicit OnePanePanels(CHtmlFilterlWndH& view) : m_view(view) {}
  IPublicView* PublicView() override { return &m_view; }
  ISecondaryPane* SecondaryPane() override { return this; }
  IHornStrip* HornStrip() override { return this; }
  IChatView* ChatView() override { return nullptr; }
  bool AppendToWebPage(const CString&, bool) override { return false; }
  void AppendHtml(const CString& html, int type, bool hidden) override { m_view.AppendPublic(html, type, hidden); }
  void ResetPage() override {}
  void WriteLine(const CString& html) override { m_view.AppendPublic(html, CHATLINE_HORN, false); }
  WPARAM Handle() const override { return 0; }

 private:
  CHtmlFilterlWndH& m_view;
};

// The room's pictures as the room's glue finds them: head pictures by name
// among the site's and the client's folders, the level's picture by its
// code, a member's icon and worn stamp from files of the site folder.
class PictureRoom : public RecordingRoom {
 public:
  CString HeadResource(const CString& name) const override {
    return g_pAppConfig->GetHeadResource(name.GetString(), false);
  }
  CString LevelPicture(std::int64_t code, CString* baseName) const override {
    CString name;
    name.Format(L"%lld.gif", static_cast<long long>(code));
    const CString path = HeadResource(name);
    if (baseName) *baseName = path.IsEmpty() ? CString() : name;
    return path;
  }
  CString MemberIconPath(std::int64_t id) const override { return id == 1002 ? icon : CString(); }
  CString UserStampHtml(std::int64_t id) const override {
    CString url;
    if (id == 1002) g_pAppConfig->GetSealResource(url, L"10001_a.png", true);
    return url.IsEmpty() ? CString() : CString(L"<img src=\"") + url + L"\"/>";
  }
  CString icon;
};

class ChatWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation's folders, from which pictures may come; the site's
    // folder has a blank and a "#" in its name.
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/";
    config.m_strInstallRoot = CString(out);
    config.m_strKtvResFolder = CString(out + "ktvres");
    config.m_strSkinFolder = CString(out + "skin/skin_blue/");
    ASSERT_TRUE(home.isValid());
    siteFolder = home.filePath(QStringLiteral("my site #1"));
    ASSERT_TRUE(QDir().mkpath(siteFolder + "/head") && QDir().mkpath(siteFolder + "/seal") &&
                QDir().mkpath(siteFolder + "/member icons"));
    config.m_strSiteFolder = CString(siteFolder);
    g_pAppConfig = &config;
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    ASSERT_TRUE(owner.Make(560, 640));
    view.SetLayoutKind(2);
    view.SetOwner(owner.GetSafeHwnd());
    ASSERT_TRUE(view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 560, 640}, &owner, 4000));
    room.ownId = 1001;
    // Level codes of the level table, whose badges the installation has.
    room.Add(1001, L"我自己", 8).roomLevelCode = 400;
    room.Add(1002, L"小明", 5).roomLevelCode = 230;
    room.Add(1003, L"小红", 12).roomLevelCode = 800;
    room.settings.twoWindowMode = true;
    chat.SetSkinFolder(config.m_strSkinFolder);
  }
  void TearDown() override {
    view.DestroyWindow();
    owner.DestroyWindow();
    QTest::qWait(50);
    g_pAppConfig = nullptr;
  }

  CString Rich(const wchar_t* text, COLORREF colour = RGB(0x33, 0x33, 0x33), int weight = 400) {
    LOGFONTW font{};
    font.lfHeight = 14;
    font.lfWeight = weight;
    wcscpy(font.lfFaceName, L"微软雅黑");
    return BuildChatRichText(text, font, colour);
  }
  ChatMessage Msg(std::int64_t from, std::int64_t to, std::uint32_t kind, const wchar_t* text,
                  const wchar_t* name = L"访客") {
    ChatMessage m;
    m.senderId = from;
    m.targetId = to;
    m.kind = kind;
    m.time = 1765656930;
    m.senderName = name;
    m.text = Rich(text);
    return m;
  }

  QTemporaryDir home;
  QString siteFolder;
  CAppConfig config;
  Owner owner;
  CHtmlFilterlWndH view;
  PictureRoom room;
  OnePanePanels panels{view};
  ChatController chat{room, panels};
};

}  // namespace

TEST_F(ChatWeb, LinesOfEveryKindRenderAndScroll) {
  ColorWordList words;
  const QString ktv = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/";
  ASSERT_TRUE(words.Load(CString(ktv + "colorword/colorword.xml")));
  words.SetFolders({CString(), CString(), CString(ktv)});
  chat.SetColorWords(&words);
  chat.SetFaceLookup(
      [&](const CString& n) { return CString(L"<img src=\"file://") + CString(ktv) + L"face/" + n + L".png\"/>"; });

  room.madam = L"1003";  // the mayoress's badge in place of her level's
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"大家晚上好[/3][/17]"));
  chat.OnChatMessage(Msg(1001, 0, kChatPublic, L"欢迎来到本地视频秀！"));
  chat.OnChatMessage(Msg(1003, 1002, kChatPublic, L"小明，唱一首吧"));
  chat.OnChatMessage(Msg(1002, 1001, kChatAddressed, L"悄悄告诉你[/25]"));
  chat.OnChatMessage(Msg(5555, 0, kChatPublic, L"我是路过的", L"路人甲"));
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"colorword=12&"));
  chat.OnChatMessage(Msg(1003, 0, kChatBulletin, L"今晚八点有演唱会，欢迎大家！"));
  ChatMessage horn = Msg(1003, 300, kChatAreaHorn, L"全区的朋友们好！", L"小红");
  horn.rooms.push_back({5001, 0});
  chat.OnChatMessage(horn);
  chat.Delivery().AddSystemTip(L"房间已开启录音", kSystemTipColour);
  chat.Delivery().AddSystemMessage(L"您已进入房间");
  chat.Delivery().AddRoomNoticeList({L"文明聊天，请勿刷屏", L"欢迎新朋友"}, CHATLINE_NOTICE_LIST);
  chat.Delivery().AddChatLine(L"<font color=\"#e4007f\">小红 送给 小明 玫瑰 x 9</font>", CHATLINE_GIFT_PUBLIC);
  chat.OnChatMessageRes(static_cast<std::int32_t>(0x80140007), 0);

  CChatPane& pane = view.PublicPane();
  ASSERT_TRUE(WaitFor([&] { return Body(pane).contains(QStringLiteral("频率过快")); })) << Body(pane).toStdString();
  const QString body = Body(pane);
  for (const char* shown : {"大家晚上好", "对 所有人", "路人甲", "悄悄告诉你", "今晚八点", "全区的朋友们好",
                            "[系统提示]", "文明聊天", "玫瑰", "cw12.png", "face/3.png"})
    EXPECT_TRUE(body.contains(QString::fromUtf8(shown))) << shown;
  // The notices sit inside their list.
  EXPECT_EQ(Eval(pane, QStringLiteral("document.querySelectorAll('#qnv-doc ul > li').length")).toInt(), 2);
  EXPECT_EQ(Eval(pane, QStringLiteral("document.querySelectorAll('#qnv-doc li').length")).toInt(), 2);
  // Our own template styles live in the page's own style element.
  EXPECT_TRUE(Eval(pane, QStringLiteral("document.getElementById('qnv-own').textContent.indexOf('.two')>=0")).toBool());
  // The scroll rule: visible lines scroll the pane to its end.
  EXPECT_TRUE(WaitFor([&] {
    return Eval(pane, QStringLiteral(
                          "(function(){var e=document.scrollingElement;"
                          "return e.scrollHeight<=e.clientHeight+2||e.scrollTop+e.clientHeight>=e.scrollHeight-2;})()"))
        .toBool();
  }));

  // The badges have loaded.
  EXPECT_TRUE(WaitFor([&] {
    return Eval(pane, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('#qnv-doc img'),"
                                     "function(i){return /head\\/(230|MrsMayor)\\.gif$/.test(i.src)&&"
                                     "i.naturalWidth>0;}).length"))
               .toInt() >= 2;
  }));
  // The review picture.
  QTest::qWait(400);
  const QString shots = QFileInfo(qEnvironmentVariable("MORVIA_OUT_DIR")).absolutePath() + "/shots";
  QDir().mkpath(shots);
  QWidget* w = platform::WidgetFromHandle(owner.GetSafeHwnd());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->grab().save(shots + "/chat.png", "PNG"));

  // A line added while the room is hidden leaves the scroll position alone.
  Eval(pane, QStringLiteral("window.scrollTo(0,0)"));
  room.shown = false;
  for (int i = 0; i < 30; ++i) chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"hidden-line"));
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"last-hidden"));
  ASSERT_TRUE(WaitFor([&] { return Body(pane).contains(QStringLiteral("last-hidden")); }));
  EXPECT_EQ(Eval(pane, QStringLiteral("document.scrollingElement.scrollTop")).toInt(), 0);
}

TEST_F(ChatWeb, HostileCorpusThroughEveryPathRunsNothing) {
  const wchar_t* corpus[] = {
      L"<script>window.pwned=1</script>",
      L"<img src=x onerror=\"window.pwned=2\">",
      L"\"><img src=x onerror=window.pwned=3>",
      L"'><svg onload=window.pwned=4>",
      L"<a href=\"javascript:window.pwned=5\">x</a>",
      L"<iframe srcdoc=\"<script>parent.pwned=6</script>\"></iframe>",
      L"x&userid=999&nick=<b>",
      L"<style>body{display:none}</style>",
      L"a onmouseover=window.pwned=7 b",
      L"</font></dt><script>window.pwned=8</script>",
  };
  room.settings.twoWindowMode = true;
  for (const wchar_t* bad : corpus) {
    chat.OnChatMessage(Msg(5555, 0, kChatPublic, bad, bad));
    chat.OnChatMessage(Msg(5555, 1001, kChatAddressed, bad, bad));
    room.Add(6666, bad, 5);
    chat.OnChatMessage(Msg(6666, 1002, kChatPublic, bad));
    chat.OnChatMessage(Msg(6666, 0, kChatBulletin, bad));
    ChatMessage horn = Msg(6666, 300, kChatAreaHorn, bad, bad);
    horn.rooms.push_back({5001, 0});
    horn.extras.emplace_back(L"roomtype", bad);
    chat.OnChatMessage(horn);
    horn.kind = kChatBigHorn;
    horn.extras.emplace_back(L"card", bad);
    chat.OnChatMessage(horn);
    chat.Delivery().AddSystemTip(bad, bad);
    chat.Delivery().AddRoomNoticeList({CString(bad)}, CHATLINE_NOTICE_LIST);
    ChatMessage font = Msg(1002, 0, kChatPublic, L"");
    font.text = CString(L"┃700┃┃0┃┃0┃┃0┃┃14┃┃") + bad + L"┃┃link┣javascript:window.pwned=9┣┃";
    chat.OnChatMessage(font);
  }
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"corpus-end"));
  CChatPane& pane = view.PublicPane();
  ASSERT_TRUE(WaitFor([&] { return Body(pane).contains(QStringLiteral("corpus-end")); }));
  // No element of the document may run anything: no script-bearing
  // element, no event attribute, no script address.
  const QString bad =
      Eval(pane, QStringLiteral(
                     "(function(){var bad=[];var all=document.getElementById('qnv-doc').querySelectorAll('*');"
                     "for(var e of all){if(/^(SCRIPT|STYLE|SVG|IFRAME|OBJECT|EMBED|FORM|LINK|META)$/i.test(e.tagName))"
                     "bad.push(e.tagName);for(var a of e.attributes){if(/^on/i.test(a.name))bad.push(a.name);"
                     "if(/^(href|src)$/i.test(a.name)&&/^\\s*(java|vb)script:/i.test(a.value))bad.push(a.value);"
                     "if(/^(href)$/i.test(a.name)&&/[?&]userid=999&/.test(a.value))bad.push(a.value);}}"
                     "return bad.join(',');})()"))
          .toString();
  EXPECT_TRUE(bad.isEmpty()) << bad.toStdString();
  // Give hovers, clicks and load errors every chance.
  auto* web = qobject_cast<QWebEngineView*>(platform::WidgetFromHandle(pane.GetSafeHwnd()));
  ASSERT_NE(web, nullptr);
  QWidget* target = web->focusProxy() ? web->focusProxy() : web;
  for (int y = 20; y < 600; y += 40) QTest::mouseMove(target, QPoint(100, y));
  QTest::qWait(300);
  EXPECT_EQ(Eval(pane, QStringLiteral("typeof window.pwned")).toString().toStdString(), "undefined");
}

// The badges of a line load in the page: level, mayor and mayoress badges,
// a member's icon and worn stamp, from an installation whose site folder
// has a blank and a "#" in its name.
TEST_F(ChatWeb, BadgesAndPicturesOfLinesLoad) {
  QImage picture(12, 10, QImage::Format_ARGB32);
  picture.fill(Qt::darkGreen);
  // (PNG data under every name: Qt writes no GIF, the engine reads either.)
  for (const char* name : {"head/105.gif", "head/Mayor.gif", "head/MrsMayor.gif", "head/Major.png", "head/Madam.png",
                           "seal/10001_a.png", "member icons/vip 1.png"})
    ASSERT_TRUE(picture.save(siteFolder + "/" + QLatin1String(name), "PNG")) << name;
  room.icon = CString(siteFolder + "/member icons/vip 1.png");
  TUserData& member = room.Add(1002, L"小明", 5);
  member.roomLevelCode = 105;
  room.Add(1003, L"市长", 5);
  room.Add(1004, L"夫人", 5);
  room.mayor = L"1003";
  room.madam = L"1004";
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"level-line"));
  chat.OnChatMessage(Msg(1003, 0, kChatPublic, L"mayor-line"));
  chat.OnChatMessage(Msg(1004, 0, kChatPublic, L"mayoress-line"));
  chat.OnChatMessage(Msg(1002, 0, kChatPublic, L"pictures-end"));

  CChatPane& pane = view.PublicPane();
  ASSERT_TRUE(WaitFor([&] { return Body(pane).contains(QStringLiteral("pictures-end")); })) << Body(pane).toStdString();
  // Every picture of the lines, loaded (a picture that did not load has no
  // natural width).
  const QString pictures = QStringLiteral(
      "(function(){return Array.prototype.map.call(document.querySelectorAll('#qnv-doc img'),"
      "function(i){return (i.complete&&i.naturalWidth>0?'ok ':'missing ')+"
      "decodeURIComponent(i.getAttribute('src')||'');})"
      ".join('\\n');})()");
  QString shown;
  const bool loaded = WaitFor([&] {
    shown = Eval(pane, pictures).toString();
    return !shown.isEmpty() && !shown.contains(QLatin1String("missing"));
  });
  EXPECT_TRUE(loaded) << shown.toStdString();
  for (const char* name : {"/my site #1/head/105.gif", "/my site #1/head/Mayor.gif", "/my site #1/head/MrsMayor.gif",
                           "/my site #1/seal/10001_a.png", "/my site #1/member icons/vip 1.png"})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << name << "\n" << shown.toStdString();
}

// The clear and scroll buttons come up over the public pane's page when the
// cursor enters the view, not hidden under it.
TEST_F(ChatWeb, HoverButtonsShowAboveThePage) {
  QWidget* viewWidget = platform::WidgetFromHandle(view.GetSafeHwnd());
  ASSERT_NE(viewWidget, nullptr);
  POINT inside{200, 200};
  ::ClientToScreen(view.GetSafeHwnd(), &inside);
  ::SetCursorPos(inside.x, inside.y);
  for (UINT id : {7301u, 7305u}) {
    CWnd* button = view.GetDlgItem(static_cast<int>(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(WaitFor([&] { return button->IsWindowVisible() != FALSE; })) << id;
    QWidget* buttonWidget = platform::WidgetFromHandle(button->GetSafeHwnd());
    QWidget* top = viewWidget->childAt(buttonWidget->geometry().center());
    EXPECT_TRUE(top == buttonWidget || buttonWidget->isAncestorOf(top)) << id;
  }
  ::SetCursorPos(2000, 2000);
  EXPECT_TRUE(WaitFor([&] { return !view.GetDlgItem(7301)->IsWindowVisible(); }));
}

// A minimised room has no pointer over it, wherever the pointer is: its
// panes' buttons go, and come back with the room under the pointer.
TEST_F(ChatWeb, HoverButtonsGoWhileTheRoomIsMinimised) {
  POINT inside{200, 200};
  ::ClientToScreen(view.GetSafeHwnd(), &inside);
  ::SetCursorPos(inside.x, inside.y);
  CWnd* button = view.GetDlgItem(7301);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(WaitFor([&] { return button->IsWindowVisible() != FALSE; }));
  owner.ShowWindow(SW_MINIMIZE);
  ASSERT_TRUE(::IsIconic(owner.GetSafeHwnd()));
  EXPECT_TRUE(WaitFor([&] { return (button->GetStyle() & WS_VISIBLE) == 0; }));
  owner.ShowWindow(SW_RESTORE);
  ::SetCursorPos(inside.x, inside.y);
  EXPECT_TRUE(WaitFor([&] { return button->IsWindowVisible() != FALSE; }));
}
