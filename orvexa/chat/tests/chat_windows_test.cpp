// The chat windows on real widgets (offscreen): the face picker and the
// recent faces into the input box, the toolbar's target box, whisper box,
// overflow and commands, the quick-reply menu and the phrase editor with
// greet.xml, and the link dialog. Writes the review pictures
// build/shots/chat-*.png.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <core/AppConfig.h>
#include <core/XmlFile.h>
#include <platform/kernel_widget.h>
#include <platform/window.h>

#include "BitmapPool.h"
#include "Recording.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatLines.h"
#include "web/HtmlSurface.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindows.h"
#include "chat/FacePicker.h"
#include "chat/FontBar.h"
#include "chat/HornComposer.h"
#include "chat/LinkDialog.h"
#include "chat/QuickReply.h"
#include "chat/RegistTipWnd.h"
#include "chat/ToolBar.h"

using namespace chat;
using namespace chat_test;

namespace {

QString OutDir() { return qEnvironmentVariable("MORVIA_OUT_DIR"); }
QString KtvRes() { return OutDir() + QStringLiteral("/resources/ktvres/"); }
QString ShotsDir() {
  const QString shots = QFileInfo(OutDir()).absolutePath() + "/shots";
  QDir().mkpath(shots);
  return shots;
}

void Pump(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) {
    QTest::qWait(5);
    platform::DeliverPostedMessages();
  }
}

template <class F>
bool PumpUntil(F done, int rounds = 200) {
  for (int i = 0; i < rounds && !done(); ++i) Pump(1);
  return done();
}

QImage Grab(HWND hwnd) {
  QWidget* w = platform::WidgetFromHandle(hwnd);
  return w ? w->grab().toImage() : QImage();
}

FaceFiles BuiltFaces() {
  FaceFiles files;
  files.catalogueFolders = {CString(KtvRes())};
  files.resolve = [](const CString& pic) { return CString(KtvRes()) + L"face/" + pic; };
  return files;
}

// The room window: WM_ROOM_INSERTFACE goes into the input bar as the room
// does it; every post is recorded.
class RoomSink : public CWnd {
 public:
  CChatWnd* bar = nullptr;
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  std::vector<FaceItem> faces;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m >= WM_USER || m == WM_COMMAND) got.emplace_back(m, w, l);
    if (m == WM_ROOM_INSERTFACE && w == 0 && l) {
      faces.push_back(*reinterpret_cast<const FaceItem*>(l));
      if (bar) bar->InsertChosenFace(faces.back());
    }
    return CWnd::WindowProc(m, w, l);
  }
  int Count(UINT m) const {
    return static_cast<int>(std::count_if(got.begin(), got.end(), [&](const auto& t) { return std::get<0>(t) == m; }));
  }
};

class PostingRoom : public RecordingRoom {
 public:
  HWND sink = nullptr;
  void PostToRoom(UINT m, WPARAM w, LPARAM l) override {
    RecordingRoom::PostToRoom(m, w, l);
    if (sink) ::PostMessageW(sink, m, w, l);
  }
};

class Features : public IToolBarFeatures {
 public:
  std::vector<int> calls;
  void OpenRedPackets() override { calls.push_back(1520); }
  void OpenInteractiveApps() override { calls.push_back(1521); }
  void ShowRankList(const RECT&) override { calls.push_back(1518); }
  void OpenPhonePage() override { calls.push_back(1519); }
};

// A skinned world: the built skin, a room window, a room with its user, an
// input bar and a toolbar of layout kind 1.
class ChatWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    config.m_strSkinFolder = CString(OutDir() + "/resources/skin/skin_blue/");
    config.LoadSkinColors();
    g_pAppConfig = &config;
    ASSERT_TRUE(sink.CreateEx(0, L"room", L"room", WS_POPUP | WS_VISIBLE, RECT{0, 0, 900, 600}, nullptr, 0));
    room.sink = sink.GetSafeHwnd();
    room.ownId = 5000000000123LL;  // more than 32 bits: used whole
    room.Add(room.ownId, L"我", 5).lobbyLevelIndex = 5;
    bar.SetChat(&room, &chat);
    ASSERT_TRUE(bar.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 420, 900, 520}, &sink, 9));
    sink.bar = &bar;
    toolbar.SetLayoutKind(1);
    toolbar.SetFeatures(&features);
    toolbar.SetRoom(&room);
    toolbar.SetFaceFiles(BuiltFaces(), CString(home.filePath("used_face.xml")));
    ASSERT_TRUE(toolbar.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 390, 900, 420}, &sink, 8));
  }
  void TearDown() override {
    toolbar.DestroyWindow();
    bar.DestroyWindow();
    sink.DestroyWindow();
    g_pAppConfig = nullptr;
  }
  void OpenFaces() {
    toolbar.CreateFaceWindows();
    ASSERT_TRUE(PumpUntil([&] { return toolbar.FacePicker().IsLoaded(); }));
    Pump();
  }
  // A click on cell `index` of a page.
  // A click on cell `index` of a page (30-pixel cells, whether or not a
  // face sits there).
  static void ClickCell(CFacePage& page, int index) {
    CRect rc;
    page.GetClientRect(&rc);
    const int columns = std::max(1, rc.Width() / 30);
    const int x = (index % columns) * 30 + 10, y = (index / columns) * 30 + 10;
    page.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    page.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  QTemporaryDir home;
  CAppConfig config;
  RoomSink sink;
  PostingRoom room;
  RecordingPanels panels;
  ChatController chat{room, panels};
  CChatWnd bar;
  Features features;
  CToolBarWnd toolbar;
};

}  // namespace

// A frame and a room window that count their paints (each paints itself
// whole through its paint DC, as the main frame and the room window do).
class PaintCountingFrame : public CWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0xEE, 0xF2, 0xF8));
    ++paints;
  }
};

// A room left idle: the registration tip's picture and the tool bar's badge
// step on twice a second, each tick repainting its own window only. The
// frame and the room window beneath stay unpainted (they painted whole at
// every tick, which kept a quarter of a core busy in a room).
TEST_F(ChatWindows, AnIdleRoomsAnimatedPicturesRepaintOnlyThemselves) {
  PaintCountingFrame frame;
  ASSERT_TRUE(frame.CreateEx(0, L"frame", L"frame", WS_POPUP | WS_VISIBLE, RECT{0, 0, 1000, 700}, nullptr, 0));
  PaintCountingFrame roomWnd;
  ASSERT_TRUE(roomWnd.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{2, 32, 998, 698}, &frame, 1));
  CToolBarWnd bar;
  bar.SetLayoutKind(1);
  bar.SetFeatures(&features);
  bar.SetRoom(&room);
  ASSERT_TRUE(bar.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 390, 900, 420}, &roomWnd, 8));
  chat::CRegistTipWnd tip;
  ASSERT_TRUE(tip.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 700, 300, chat::CRegistTipWnd::kWidth,
                           chat::CRegistTipWnd::kHeight, roomWnd.GetSafeHwnd(), 77));
  // Shown and painted once, then left alone.
  ASSERT_TRUE(PumpUntil([&] { return frame.paints > 0 && roomWnd.paints > 0; }));
  Pump(20);
  frame.paints = roomWnd.paints = 0;
  // Counts the tip's ticks (its picture's frame changes), whatever time
  // they take on a busy machine.
  int ticks = 0, last = tip.CurrentFrame();
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (tip.CurrentFrame() != last) ++ticks, last = tip.CurrentFrame();
        return ticks >= 4;
      },
      20000))
      << "the tip's picture did not step on by itself";
  Pump(5);
  EXPECT_LE(frame.paints, 1) << "the frame repainted at the ticks of the pictures over it";
  EXPECT_LE(roomWnd.paints, 1) << "the room window repainted at the ticks of the pictures over it";
  tip.DestroyWindow();
  bar.DestroyWindow();
  roomWnd.DestroyWindow();
  frame.DestroyWindow();
}

// ---- faces ----
// ---- faces ----

TEST_F(ChatWindows, PickingAFaceInsertsItsCodeAndRemembersIt) {
  OpenFaces();
  CToolFaceDlg& picker = toolbar.FacePicker();
  EXPECT_EQ(picker.GroupStrip().Texts(), (std::vector<CString>{L"默认", L"会员"}));
  EXPECT_EQ(picker.SetStrip().Texts(), (std::vector<CString>{L"经典", L"心情"}));
  EXPECT_EQ(picker.SetStrip().GetSelected(), 0);
  EXPECT_EQ(picker.Page().Faces().size(), 55u) << "a full first page of the 60";
  EXPECT_FALSE(picker.PreviousButton().IsWindowEnabled());
  EXPECT_TRUE(picker.NextButton().IsWindowEnabled());

  toolbar.SendMessage(WM_COMMAND, 1506, 0);
  EXPECT_TRUE(picker.IsWindowVisible());
  Pump();
  QImage shot = Grab(picker.GetSafeHwnd());
  EXPECT_EQ(shot.size(), QSize(395, 235));
  EXPECT_TRUE(shot.save(ShotsDir() + "/chat-faces.png", "PNG"));

  ClickCell(picker.Page(), 2);
  EXPECT_FALSE(picker.IsWindowVisible()) << "a chosen face hides the picker";
  ASSERT_TRUE(PumpUntil([&] { return !sink.faces.empty(); }));
  EXPECT_EQ(sink.faces[0].number, 3);
  EXPECT_EQ(bar.GetInputText().str(), L"[/3]") << "the face travels as its code";
  ASSERT_EQ(toolbar.RecentFaces().Recent().Items().size(), 1u);
  EXPECT_EQ(toolbar.RecentFaces().Recent().Items()[0].number, 3);
  EXPECT_TRUE(QFile::exists(home.filePath("used_face.xml"))) << "the recent list is written at once";

  // The second page holds the last five; the page buttons follow.
  picker.SendMessage(WM_COMMAND, 1603, 0);
  EXPECT_EQ(picker.Pager().Page(), 2);
  ASSERT_EQ(picker.Page().Faces().size(), 5u);
  EXPECT_EQ(picker.Page().Faces()[0].number, 56);
  EXPECT_FALSE(picker.NextButton().IsWindowEnabled());
  EXPECT_TRUE(picker.PreviousButton().IsWindowEnabled());
  picker.SendMessage(WM_COMMAND, 1602, 0);
  EXPECT_EQ(picker.Pager().Page(), 1);

  // Clicking past the last face chooses nothing.
  picker.SendMessage(WM_COMMAND, 1603, 0);
  toolbar.SendMessage(WM_COMMAND, 1506, 0);
  ClickCell(picker.Page(), 20);
  Pump();
  EXPECT_EQ(sink.faces.size(), 1u);
  EXPECT_TRUE(picker.IsWindowVisible());
  picker.ShowWindow(SW_HIDE);
  picker.m_bShown = false;
}

TEST_F(ChatWindows, VipFacesNeedTheSecondLevelAndATargetWindowTakesTheFaceAlone) {
  OpenFaces();
  CToolFaceDlg& picker = toolbar.FacePicker();
  picker.GroupStrip().ClickTab(1);  // 会员
  Pump();
  ASSERT_EQ(picker.SetStrip().Texts(), (std::vector<CString>{L"会员"}));
  ASSERT_FALSE(picker.Page().Faces().empty());
  EXPECT_EQ(picker.Page().Faces()[0].type, 1);

  room.users[room.ownId].lobbyLevelIndex = 2;
  ClickCell(picker.Page(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !sink.faces.empty(); }));
  EXPECT_TRUE(bar.GetInputText().IsEmpty()) << "a VIP face below level 3 puts nothing in";
  EXPECT_NE(CString(panels.AllText()).Find(L"您还不能发送会员表情"), -1);

  room.users[room.ownId].lobbyLevelIndex = 3;
  ClickCell(picker.Page(), 1);
  ASSERT_TRUE(PumpUntil([&] { return sink.faces.size() == 2; }));
  EXPECT_EQ(bar.GetInputText().str(), L"[/502]");

  // A composer's own picker: the face goes to its window only.
  RoomSink composer;
  ASSERT_TRUE(composer.CreateEx(0, L"c", L"c", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
  CToolFaceDlg own;
  own.SetRoom(&room);
  own.SetTargetWindow(composer.GetSafeHwnd());
  own.SetFiles(BuiltFaces());
  ASSERT_TRUE(own.Create(2000, &sink));
  ASSERT_TRUE(PumpUntil([&] { return own.IsLoaded(); }));
  Pump();
  const size_t recent = toolbar.RecentFaces().Recent().Items().size();
  ClickCell(own.Page(), 4);
  ASSERT_TRUE(PumpUntil([&] { return !composer.faces.empty(); }));
  EXPECT_EQ(composer.faces[0].number, 5);
  EXPECT_EQ(sink.faces.size(), 2u) << "the room gets nothing";
  EXPECT_EQ(toolbar.RecentFaces().Recent().Items().size(), recent);

  // A resource update reloads every registered picker.
  EXPECT_GE(CFaceMgr::Instance().Count(), 2u);
  own.DestroyWindow();
  composer.DestroyWindow();
}

TEST_F(ChatWindows, HoveringTheFaceButtonShowsTheRecentFacesUnlessThePickerIsOpen) {
  OpenFaces();
  const HWND faceButton = toolbar.Button(1506)->GetSafeHwnd();
  toolbar.SendMessage(WM_SWITCH_HOVER, 0, reinterpret_cast<LPARAM>(faceButton));
  CUsedFaceDlg& recent = toolbar.RecentFaces();
  EXPECT_TRUE(recent.IsWindowVisible());
  EXPECT_TRUE(recent.m_bShown);
  CRect r, b;
  recent.GetWindowRect(&r);
  toolbar.Button(1506)->GetWindowRect(&b);
  EXPECT_EQ(r, CRect(b.left - 45, b.top - 92, b.left - 45 + 121, b.top - 92 + 91));

  // Opening the picker hides the pop-up; hovering then shows nothing.
  toolbar.SendMessage(WM_SWITCH_DOWN, 0, reinterpret_cast<LPARAM>(faceButton));
  EXPECT_TRUE(toolbar.FacePicker().IsWindowVisible());
  EXPECT_FALSE(recent.IsWindowVisible());
  toolbar.SendMessage(WM_SWITCH_HOVER, 0, reinterpret_cast<LPARAM>(faceButton));
  EXPECT_FALSE(recent.IsWindowVisible());
  toolbar.FacePicker().GetWindowRect(&r);
  EXPECT_EQ(r, CRect(b.left - 60, b.top - 235, b.left - 60 + 395, b.top));
  toolbar.SendMessage(WM_COMMAND, 1506, 0);
  EXPECT_TRUE(toolbar.FacePicker().IsWindowVisible()) << "the face button while the picker is open does nothing";
}

// The recent faces shown by the pointer on the face button stay while the
// pointer rests on the button; once it has left both, unclicked, they go
// (the room is asked to hide them, which gives the keyboard back).
TEST_F(ChatWindows, TheRecentFacesGoWhenThePointerLeavesThemUnclicked) {
  OpenFaces();
  const HWND faceButton = toolbar.Button(1506)->GetSafeHwnd();
  CRect b;
  toolbar.Button(1506)->GetWindowRect(&b);
  QCursor::setPos(b.CenterPoint().x, b.CenterPoint().y);
  room.posts.clear();
  toolbar.SendMessage(WM_SWITCH_HOVER, 0, reinterpret_cast<LPARAM>(faceButton));
  CUsedFaceDlg& recent = toolbar.RecentFaces();
  ASSERT_TRUE(recent.IsWindowVisible());
  const auto hideAsked = [&] {
    return std::any_of(room.posts.begin(), room.posts.end(), [&](const auto& p) {
      return std::get<0>(p) == WM_COMMAND && std::get<1>(p) == kHideRecentFacesCommand &&
             std::get<2>(p) == reinterpret_cast<LPARAM>(recent.GetSafeHwnd());
    });
  };
  QTest::qWait(800);
  Pump();
  EXPECT_FALSE(hideAsked()) << "the pop-up went with the pointer on its button";
  QCursor::setPos(b.left + 500, b.bottom + 300);
  EXPECT_TRUE(PumpUntil(hideAsked)) << "the pop-up stayed after the pointer left it";
}

TEST_F(ChatWindows, TheFaceButtonBeforeTheCatalogueShowsTheBusyNotice) {
  CToolBarWnd empty;
  empty.SetLayoutKind(1);
  empty.SetRoom(&room);
  FaceFiles none;
  none.catalogueFolders = {CString(home.filePath("nothing/"))};
  empty.SetFaceFiles(none, CString(home.filePath("used2.xml")));
  ASSERT_TRUE(empty.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 900, 30}, &sink, 80));
  empty.CreateFaceWindows();
  Pump();
  room.posts.clear();
  empty.SendMessage(WM_COMMAND, 1506, 0);
  ASSERT_EQ(room.posts.size(), 1u);
  EXPECT_EQ(std::get<0>(room.posts[0]), WM_ROOM_RESOURCEBUSY);
  EXPECT_FALSE(empty.FacePicker().IsWindowVisible());
  empty.DestroyWindow();
}

TEST_F(ChatWindows, RecentFacesKeepTheNewestTwelveAcrossRuns) {
  // A file of 15 entries loads as its last 12 and is rewritten so.
  const QString path = home.filePath("recent/used_face.xml");
  QDir().mkpath(home.filePath("recent"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Faces>\n";
    for (int n = 1; n <= 15; ++n)
      xml += QStringLiteral("<Picture type=\"0\" pic=\"%1.png\" tip=\"t%1\" index=\"%1\"/>\n").arg(n).toUtf8();
    f.write(xml + "</Faces>\n");
  }
  CUsedFaceDlg recent;
  recent.SetRoom(&room);
  recent.SetPath(CString(path));
  recent.SetResolver(BuiltFaces().resolve);
  ASSERT_TRUE(recent.Create(2000, &sink));
  recent.MoveWindow(100, 100, 121, 91);
  recent.ShowWindow(SW_SHOW);
  ASSERT_EQ(recent.Page().Faces().size(), 12u);
  EXPECT_EQ(recent.Page().Faces().front().number, 4);
  EXPECT_EQ(recent.Page().Faces().back().number, 15);
  {
    CXmlFile xml;
    ASSERT_TRUE(xml.Load(CString(path).GetString(), 1));
    int count = 0;
    for (TiXmlElement* e = CXmlFile::FirstChildElement(xml.GetNode(L"Faces/"), L"Picture"); e;
         e = CXmlFile::NextSiblingElement(e))
      ++count;
    EXPECT_EQ(count, 12);
  }
  Pump();
  EXPECT_TRUE(Grab(recent.GetSafeHwnd()).save(ShotsDir() + "/chat-recent-faces.png", "PNG"));

  // A face chosen here goes to the room and moves to the end.
  ClickCell(recent.Page(), 0);  // face 4
  ASSERT_TRUE(PumpUntil([&] { return !sink.faces.empty(); }));
  EXPECT_EQ(sink.faces[0].number, 4);
  EXPECT_EQ(bar.GetInputText().str(), L"[/4]");
  EXPECT_EQ(recent.Recent().Items().back().number, 4);
  EXPECT_EQ(recent.Recent().Items().size(), 12u);

  // The next run reads the same order.
  CUsedFaceDlg again;
  again.SetPath(CString(path));
  again.SetResolver(BuiltFaces().resolve);
  again.LoadRecentFaces();
  ASSERT_EQ(again.Recent().Items().size(), 12u);
  EXPECT_EQ(again.Recent().Items().front().number, 5);
  EXPECT_EQ(again.Recent().Items().back().number, 4);
  recent.DestroyWindow();
}

// ---- the toolbar ----

TEST_F(ChatWindows, TargetBoxAndWhisperBox) {
  EXPECT_EQ(toolbar.GetChatTarget(), -1) << "everybody";
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 1);
  TUserData alice;
  alice.userId = 7000000000001LL;
  alice.idText = L"7000000000001";
  alice.nickname = L"爱丽丝";
  toolbar.UpdateChatTarget(alice, true, true);
  toolbar.UpdateChatTarget(alice, true, false);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 2) << "the same member once";
  EXPECT_EQ(toolbar.TargetBox().GetCurSel(), 1);
  EXPECT_EQ(toolbar.GetChatTarget(), 7000000000001LL) << "the whole id";

  // The user chooses everybody in the box.
  toolbar.TargetBox().SetCurSel(0);
  toolbar.SendMessage(WM_COMMAND, MAKEWPARAM(1501, CBN_SELCHANGE), 0);
  EXPECT_EQ(toolbar.GetChatTarget(), -1);
  toolbar.TargetBox().SetCurSel(1);
  toolbar.SendMessage(WM_COMMAND, MAKEWPARAM(1501, CBN_SELCHANGE), 0);
  toolbar.UpdateChatTarget(alice, false, false);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 1);
  EXPECT_EQ(toolbar.GetChatTarget(), -2) << "the chosen member left: the box shows nothing";
  // He comes back: he is the target again, shown in the box, and lines
  // reach him instead of being refused until the user picks again.
  TUserData other = alice;
  other.userId = 7000000000002LL;
  other.idText = L"7000000000002";
  toolbar.ChatTargetReturned(other);
  EXPECT_EQ(toolbar.GetChatTarget(), -2) << "another member's entry changes nothing";
  toolbar.ChatTargetReturned(alice);
  EXPECT_EQ(toolbar.GetChatTarget(), 7000000000001LL);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 2);
  EXPECT_EQ(toolbar.TargetBox().GetCurSel(), 1);
  // Left again, then everybody chosen: his return leaves everybody chosen.
  toolbar.UpdateChatTarget(alice, false, false);
  toolbar.TargetBox().SetCurSel(0);
  toolbar.SendMessage(WM_COMMAND, MAKEWPARAM(1501, CBN_SELCHANGE), 0);
  toolbar.ChatTargetReturned(alice);
  EXPECT_EQ(toolbar.GetChatTarget(), -1);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 1);

  // The whisper box toggles on a click.
  const CRect box = toolbar.WhisperBox().GetRect();
  auto click = [&] {
    toolbar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.left + 5, box.top + 5));
    toolbar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(box.left + 5, box.top + 5));
  };
  click();
  EXPECT_TRUE(toolbar.IsWhisper());
  EXPECT_TRUE(toolbar.WhisperBox().GetCheck());
  click();
  EXPECT_FALSE(toolbar.IsWhisper());
  EXPECT_FALSE(toolbar.WhisperBox().GetCheck());

  // Public chat closed: "大家" goes (once) and whispers are on.
  toolbar.SetPublicChatDisabled(true);
  toolbar.SetPublicChatDisabled(true);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 0);
  EXPECT_TRUE(toolbar.IsWhisper());
  EXPECT_TRUE(toolbar.WhisperBox().GetCheck());
  toolbar.SetPublicChatDisabled(false);
  EXPECT_EQ(toolbar.TargetBox().GetCount(), 1);
  EXPECT_EQ(toolbar.TargetBox().GetCurSel(), 0);
  EXPECT_EQ(toolbar.GetChatTarget(), -1);
  EXPECT_FALSE(toolbar.IsWhisper());
}

TEST_F(ChatWindows, CommandsPostToTheRoomOrGoToTheFeatures) {
  TUserData bob;
  bob.userId = 6000000000002LL;
  bob.idText = L"6000000000002";
  bob.nickname = L"小波";
  toolbar.UpdateChatTarget(bob, true, true);
  room.posts.clear();
  for (int id : {1503, 1510, 1511, 1509, 1507, 1513, 1517, 1518, 1519, 1520, 1521, 1522})
    toolbar.SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0);
  const std::vector<std::tuple<UINT, WPARAM, LPARAM>> expected = {
      {WM_ROOM_TOGGLEFONTBAR, 0, 0},
      {WM_ROOM_SETTINGSMENU, 1, 3},
      {WM_ROOM_SETTINGSMENU, 2, 3},
      {WM_ROOM_SETTINGSMENU, 0, 2},
      {WM_ROOM_SETTINGSMENU, 0, 1},
      {WM_ROOM_SETTINGSMENU, 0, 4},
      {WM_ROOM_SETTINGSMENU, static_cast<WPARAM>(6000000000002LL), 7}};
  EXPECT_EQ(room.posts, expected) << "1522 needs level 23: nothing";
  EXPECT_EQ(features.calls, (std::vector<int>{1518, 1519, 1520, 1521}));
  EXPECT_TRUE(toolbar.Button(1503)->IsSelected()) << "the font button stays latched";

  // Level 23: one of the two invisibility buttons, and its command.
  room.users[room.ownId].lobbyLevelIndex = 23;
  toolbar.UpdateInvisibleButtons();
  EXPECT_TRUE(toolbar.Button(1522)->IsWindowVisible());
  EXPECT_FALSE(toolbar.Button(1523)->IsWindowVisible());
  room.posts.clear();
  toolbar.SendMessage(WM_COMMAND, 1522, 0);
  ASSERT_EQ(room.posts.size(), 1u);
  EXPECT_EQ(room.posts[0], std::make_tuple(WM_ROOM_SETONLINESTATE, WPARAM{2}, LPARAM{0}));
}

TEST_F(ChatWindows, NarrowToolbarsMoveButtonsIntoTheOverflowPanel) {
  toolbar.MoveWindow(0, 390, 900, 30);
  Pump();
  EXPECT_FALSE(toolbar.Layout().overflowShown);
  TUserData alice;
  alice.userId = 7001;
  alice.idText = L"7001";
  alice.nickname = L"爱丽丝";
  toolbar.UpdateChatTarget(alice, true, false);
  Pump();
  EXPECT_TRUE(Grab(toolbar.GetSafeHwnd()).save(ShotsDir() + "/chat-toolbar.png", "PNG"));

  toolbar.MoveWindow(0, 390, 450, 30);
  Pump();
  ASSERT_TRUE(toolbar.Layout().overflowShown);
  CToolBarWndEx& panel = toolbar.Overflow();
  EXPECT_EQ(panel.IsInOverflow(1506), 0);
  EXPECT_EQ(panel.IsInOverflow(1517), 1);
  CRect overflow;
  toolbar.Button(1127)->GetWindowRect(&overflow);
  EXPECT_EQ(overflow.Width(), 16);
  toolbar.SendMessage(WM_COMMAND, 1127, 0);
  Pump();
  ASSERT_TRUE(panel.IsWindowVisible());
  int inPanel = 0;
  for (const auto& [key, flag] : panel.Map()) inPanel += flag;
  CRect pr, tr;
  panel.GetWindowRect(&pr);
  toolbar.GetWindowRect(&tr);
  const bool colourBarInPanel = panel.IsInOverflow(1510) == 1;
  EXPECT_EQ(pr.Width(), inPanel * 28 + 4 + (colourBarInPanel ? 12 : 0)) << "4-pixel margins around the buttons";
  EXPECT_EQ(pr.bottom, overflow.top - 4);
  EXPECT_LE(pr.right, tr.right) << "the panel stays inside the toolbar's right edge";
  // The panel's stamp names the toolbar's chosen member, as the toolbar's
  // own button does; its rank button goes to the toolbar.
  TUserData chosen;
  chosen.userId = 20002;
  chosen.idText = L"20002";
  chosen.nickname = L"小波";
  toolbar.UpdateChatTarget(chosen, true, true);
  ASSERT_EQ(toolbar.GetChatTarget(), 20002);
  room.posts.clear();
  panel.SendMessage(WM_COMMAND, 1517, 0);
  panel.SendMessage(WM_COMMAND, 1518, 0);
  Pump();
  ASSERT_FALSE(room.posts.empty());
  EXPECT_EQ(room.posts[0], std::make_tuple(WM_ROOM_SETTINGSMENU, WPARAM{20002}, LPARAM{7}));
  EXPECT_EQ(features.calls.back(), 1518);

  // The review picture: the narrow toolbar with its open panel above it.
  const QImage bar = Grab(toolbar.GetSafeHwnd());
  const QImage strip = Grab(panel.GetSafeHwnd());
  QImage both(bar.width(), bar.height() + strip.height() + 8, QImage::Format_ARGB32);
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawImage(pr.left - tr.left, 0, strip);
  p.drawImage(0, strip.height() + 8, bar);
  p.end();
  EXPECT_TRUE(both.save(ShotsDir() + "/chat-toolbar-overflow.png", "PNG"));
  toolbar.SendMessage(WM_COMMAND, 1127, 0);
  EXPECT_FALSE(panel.IsWindowVisible());

  // Wide again: everything back on the bar.
  toolbar.MoveWindow(0, 390, 900, 30);
  Pump();
  EXPECT_FALSE(toolbar.Layout().overflowShown);
  EXPECT_EQ(panel.IsInOverflow(1517), 0);
}

TEST_F(ChatWindows, TheCompactToolbarShowsTheTargetBoxCheckBoxFontAndFaces) {
  CToolBarWnd compact;
  compact.SetLayoutKind(3);
  compact.SetRoom(&room);
  ASSERT_TRUE(compact.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 30}, &sink, 81));
  Pump();
  CRect r;
  compact.Button(1503)->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 24);
  compact.Button(1506)->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 24);
  for (int id : {1510, 1509, 1517, 1127}) {
    compact.Button(id)->GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 0) << id;
  }
  compact.DestroyWindow();
}

// ---- quick replies ----

TEST(QuickReplyMenu, EntriesAndChoices) {
  std::map<UINT, CString> commands;
  const std::map<int, CString> phrases = {{0, L"零"}, {2, L"你好"}, {5, L"一二三四五六七八九十一二三四"}};
  const auto menu = BuildQuickReplyMenu(phrases, true, false, &commands);
  std::vector<std::pair<UINT, std::wstring>> got;
  for (const auto& e : menu) got.emplace_back(e.id, e.separator ? L"-" : e.text.str());
  const std::vector<std::pair<UINT, std::wstring>> want = {{1, L"零"},
                                                           {2, L"你好"},
                                                           {3, L"一二三四五六七八九十一二三..."},
                                                           {0, L"-"},
                                                           {kEditPhrasesCommand, L"自定义编辑语句"},
                                                           {0, L"-"},
                                                           {kAutoReplySwitchCommand, L"关闭快速回复功能"},
                                                           {kEditAutoReplyCommand, L"编辑快速回复内容"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(BuildQuickReplyMenu({}, false, true, nullptr).size(), 5u) << "no separator without phrases, and welcome";

  CString phrase;
  EXPECT_EQ(QuickReplyChoice(0, commands, &phrase), QuickReplyAction::Nothing) << "a dismissed menu sends nothing";
  EXPECT_EQ(QuickReplyChoice(3, commands, &phrase), QuickReplyAction::SendPhrase);
  EXPECT_EQ(phrase.str(), L"一二三四五六七八九十一二三四") << "the full text goes out";
  EXPECT_EQ(QuickReplyChoice(kAutoReplySwitchCommand, commands, nullptr), QuickReplyAction::ToggleSwitch);
  EXPECT_EQ(QuickReplyChoice(kEditWelcomeCommand, commands, nullptr), QuickReplyAction::EditWelcome);
  EXPECT_EQ(QuickReplyChoice(0xFFFE, commands, nullptr), QuickReplyAction::Nothing);

  TUserData star;
  star.roomRole = 1;
  star.lobbyLevelIndex = 7;
  EXPECT_TRUE(CanEditWelcome(&star));
  star.lobbyLevelIndex = 13;
  EXPECT_FALSE(CanEditWelcome(&star));
  EXPECT_FALSE(CanEditWelcome(nullptr));

  class Host : public IQuickReplyHost {
   public:
    int reads = 0;
    std::vector<bool> saved;
    bool ReadAutoReplyFlag() override { return ++reads, true; }
    void SaveAutoReplyFlag(bool on) override { saved.push_back(on); }
  } host;
  QuickReplySwitch::ResetForTests();
  EXPECT_TRUE(QuickReplySwitch::Get(host));
  QuickReplySwitch::Flip(host);
  EXPECT_FALSE(QuickReplySwitch::Get(host));
  EXPECT_EQ(host.reads, 1) << "read once per process";
  EXPECT_EQ(host.saved, std::vector<bool>{false});
  QuickReplySwitch::ResetForTests();
}

TEST_F(ChatWindows, TheQuickReplyMenuSendsTheChosenPhrase) {
  const QString greet = home.filePath("greet.xml");
  ASSERT_TRUE(QuickReplies::Save(CString(greet), {L"大家好", L"欢迎光临本房间"}));
  bar.SetGreetPaths({CString(greet)});
  QuickReplySwitch::ResetForTests();
  bool shot = false;
  // Pick the second phrase with the keyboard, grabbing the menu first.
  std::function<void()> drive = [&] {
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowFlags().testFlag(Qt::Popup)) top = w;
    if (!top) {
      QTimer::singleShot(5, drive);
      return;
    }
    shot = top->grab().save(ShotsDir() + "/chat-quickreply.png", "PNG");
    const HWND popup = platform::HandleFromWidget(top);
    ::SendMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  };
  QTimer::singleShot(0, drive);
  bar.SendMessage(WM_COMMAND, 1103, 0);
  EXPECT_TRUE(shot);
  ASSERT_EQ(room.sent.size(), 1u);
  const std::wstring sent = platform::FromU16(room.sent[0].record.message);
  EXPECT_NE(sent.find(L"欢迎光临本房间"), std::wstring::npos);

  // Dismissing the menu sends nothing.
  std::function<void()> dismiss = [&] {
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowFlags().testFlag(Qt::Popup)) top = w;
    if (!top) {
      QTimer::singleShot(5, dismiss);
      return;
    }
    ::SendMessageW(platform::HandleFromWidget(top), WM_KEYDOWN, VK_ESCAPE, 0);
  };
  QTimer::singleShot(0, dismiss);
  bar.SendMessage(WM_COMMAND, 1103, 0);
  EXPECT_EQ(room.sent.size(), 1u);
  QuickReplySwitch::ResetForTests();
}

TEST_F(ChatWindows, ThePhraseEditorSavesGreetXmlAndSaysWhenItCannot) {
  const QString user = home.filePath("user/greet.xml");  // its folder does not exist yet
  const QString site = home.filePath("site/greet.xml");
  QDir().mkpath(home.filePath("site"));
  ASSERT_TRUE(QuickReplies::Save(CString(site), {L"站点的话一", L"站点的话二"}));
  CEditChatDlg editor(&sink);
  editor.SetPaths({CString(user), CString(site)});
  std::vector<CString> answers = {L"新的一句"};
  editor.m_askText = [&](const CString&, CString* text) {
    if (answers.empty()) return false;
    *text = answers.front();
    answers.erase(answers.begin());
    return true;
  };
  ASSERT_TRUE(editor.Create(2007, &sink));
  editor.ShowWindow(SW_SHOW);
  // Its caption is its window's title too (the task bar's), not the program's name.
  EXPECT_EQ(editor.GetWindowText(), CString(L"自定义语句编辑"));
  ASSERT_EQ(editor.List().Texts().size(), 2u) << "the site's file is read";
  EXPECT_FALSE(editor.Button(3903).IsWindowEnabled());
  {
    // The list by the keys: Tab reaches it, the keys choose a line as a
    // click does (修改 follows), and the choice shows.
    QWidget* window = editor.GetWidget();
    window->activateWindow();
    for (int i = 0; i < 200 && !window->isActiveWindow(); ++i) Pump();
    auto press = [](Qt::Key key, const QString& text = QString()) {
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr) << "no control has the keyboard";
      QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
      QApplication::sendEvent(at, &down);
      QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
      QApplication::sendEvent(QApplication::focusWidget(), &up);
      Pump();
    };
    QWidget* list = editor.List().GetWidget();
    for (int i = 0; i < 12 && QApplication::focusWidget() != list; ++i) press(Qt::Key_Tab, QStringLiteral("\t"));
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab never reached the list";
    const QImage unchosen = list->grab().toImage();
    const struct Case {
      Qt::Key key;
      int line;
    } cases[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Home, 0},
                 {Qt::Key_End, 1},  {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
    for (const Case& c : cases) {
      press(c.key);
      EXPECT_EQ(editor.List().GetSelected(), c.line) << "after key " << c.key;
    }
    EXPECT_EQ(QApplication::focusWidget(), list) << "the keys took the keyboard away from the list";
    EXPECT_TRUE(editor.Button(3903).IsWindowEnabled()) << "a line chosen by the keys left 修改 greyed";
    EXPECT_NE(list->grab().toImage(), unchosen) << "the line chosen by the keys does not show";
    editor.List().Select(-1);
  }
  editor.SendMessage(WM_COMMAND, 3902, 0);
  ASSERT_EQ(editor.List().Texts().size(), 3u);
  editor.List().Select(1);
  EXPECT_TRUE(editor.Button(3903).IsWindowEnabled());
  answers = {L"改过的话"};
  editor.SendMessage(WM_COMMAND, 3903, 0);
  EXPECT_EQ(editor.List().Texts()[1].str(), L"改过的话");
  editor.SendMessage(WM_COMMAND, 3905, 0);
  EXPECT_TRUE(editor.Status().IsEmpty());
  Pump();
  EXPECT_TRUE(Grab(editor.GetSafeHwnd()).save(ShotsDir() + "/chat-greet-editor.png", "PNG"));

  // The per-user file now comes first; the bar reads it in index order.
  QuickReplies read;
  ASSERT_TRUE(read.Load(GreetPaths(CString(home.filePath("user/")), CString(home.filePath("site/")), L"")));
  ASSERT_EQ(read.Phrases().size(), 3u);
  EXPECT_EQ(read.Phrases().at(1).str(), L"站点的话一");
  EXPECT_EQ(read.Phrases().at(2).str(), L"改过的话");
  EXPECT_EQ(read.Phrases().at(3).str(), L"新的一句");

  // An empty list cannot be saved: the file keeps its phrases.
  for (int i = 0; i < 3; ++i) {
    editor.List().Select(0);
    editor.SendMessage(WM_COMMAND, 3904, 0);
  }
  EXPECT_TRUE(editor.List().Texts().empty());
  EXPECT_FALSE(editor.Button(3905).IsWindowEnabled());
  EXPECT_FALSE(editor.Button(3904).IsWindowEnabled());
  EXPECT_FALSE(editor.SaveGreets());
  EXPECT_EQ(QuickReplies::ReadList({CString(user)}).size(), 3u);

  // A write that fails is said in the dialog, and the phrases stay listed.
  QFile blocker(home.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  editor.SetPaths({CString(home.filePath("blocked/greet.xml"))});
  editor.List().Append(L"留在列表里");
  EXPECT_FALSE(editor.SaveGreets());
  EXPECT_FALSE(editor.Status().IsEmpty());
  EXPECT_EQ(editor.List().Texts().size(), 1u);
  editor.DestroyWindow();
}

// ---- the link dialog ----

TEST(LinkDialog, OnlyHttpAndHttpsAddressesPass) {
  struct Case {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"", true},
      {L"http://example.com", true},
      {L"HTTPS://example.com/a?b=1&c=2#x", true},
      {L"https://例子.中国/页", true},
      {L"http://", false},
      {L"https:///path", false},
      {L"javascript:alert(1)", false},
      {L"JavaScript://example.com/%0aalert(1)", false},
      {L"data:text/html,<script>alert(1)</script>", false},
      {L"file:///etc/passwd", false},
      {L"ftp://example.com", false},
      {L"example.com", false},
      {L"http://a.com/\" onmouseover=\"alert(1)", false},
      {L"http://a.com/<script>", false},
      {L"http://a.com/x y", false},
      {L"http://a.com/\tx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptableLink(c.text), c.ok) << platform::ToUtf8(c.text);
}

TEST_F(ChatWindows, TheLinkDialogRefusesOtherSchemesAndKeepsTheTextAsTyped) {
  CInsertLinkDlg dlg(&sink, L"插入链接");
  ASSERT_TRUE(dlg.Create(2007, &sink));
  dlg.ShowWindow(SW_SHOW);
  dlg.Edit().SetWindowText(L"javascript:alert(1)");
  dlg.SendMessage(WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(dlg.GetLink().IsEmpty());
  EXPECT_EQ(dlg.Hint().str(), kBadLinkText);
  Pump();
  EXPECT_TRUE(Grab(dlg.GetSafeHwnd()).save(ShotsDir() + "/chat-link.png", "PNG"));
  dlg.Edit().SetWindowText(L"https://example.com/room?id=5");
  EXPECT_TRUE(dlg.Accept());
  EXPECT_EQ(dlg.GetLink().str(), L"https://example.com/room?id=5");
  EXPECT_TRUE(dlg.Hint().IsEmpty());

  CInsertLinkDlg empty(&sink, L"插入链接");
  ASSERT_TRUE(empty.Create(2007, &sink));
  EXPECT_TRUE(empty.Accept()) << "an empty link is returned empty";
  EXPECT_TRUE(empty.GetLink().IsEmpty());
  empty.DestroyWindow();
  dlg.DestroyWindow();
}

TEST(ChatPanelCreators, MakeThePanelObjectsWithTheirLayoutKind) {
  std::unique_ptr<CWnd> toolbar(MakeToolBar(8, 3, 0));
  ASSERT_NE(dynamic_cast<CToolBarWnd*>(toolbar.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CToolBarWnd*>(toolbar.get())->GetLayoutKind(), 3);
  std::unique_ptr<CWnd> input(MakeChatInputBar(9, 1, 0));
  EXPECT_NE(dynamic_cast<CChatWnd*>(input.get()), nullptr);
  std::unique_ptr<CWnd> font(MakeFontBar(11, 1, 0));
  EXPECT_NE(dynamic_cast<CFontWnd*>(font.get()), nullptr);
  EXPECT_EQ(toolbar->GetSafeHwnd(), nullptr) << "the store makes the windows";
}

// The horn strip (slot 7) as the room's line delivery uses it: lines are
// written into its view under its page head; the 51st horn line over all
// rooms disables and clears the view, writes the head again and asks the
// room to enable it; the send button asks the room for the composer.
TEST(HornStrip, TakesHornLinesAndResetsAsTheDeliveryAsks) {
  CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
  RecordingRoom room;
  struct Parent : CWnd {
    std::vector<UINT> got;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      got.push_back(m);
      return CWnd::WindowProc(m, w, l);
    }
  } parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0));
  auto* strip = static_cast<CBroadWnd*>(MakeHornStrip(7, 1, 0));
  strip->SetOwner(parent.GetSafeHwnd());
  strip->SetClockOffsetSource([] { return std::int64_t{3600}; });
  ASSERT_TRUE(strip->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 249, 134}, &parent, 7));
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(strip->View().GetSurface());
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->Lines().size(), 1u) << "the page head";
  EXPECT_NE(surface->Lines()[0].indexOf("scrollbar-face-color"), -1);
  RECT view;
  strip->View().GetWindowRect(&view);
  EXPECT_EQ(view.right - view.left, 245);
  EXPECT_EQ(view.bottom - view.top, 105);

  struct Panels : IChatPanels {
    IHornStrip* strip = nullptr;
    IHornStrip* HornStrip() override { return strip; }
    IPublicView* PublicView() override { return nullptr; }
    ISecondaryPane* SecondaryPane() override { return nullptr; }
    IChatView* ChatView() override { return nullptr; }
    bool AppendToWebPage(const CString&, bool) override { return false; }
  } panels;
  panels.strip = strip;
  ChatDelivery delivery(room, panels);
  ChatDelivery::HornCounter() = 0;
  for (int i = 0; i < 50; ++i) delivery.AddChatLine(L"<b>horn</b>", CHATLINE_HORN);
  EXPECT_EQ(surface->Lines().size(), 51u);
  EXPECT_TRUE(strip->View().IsWindowEnabled());
  delivery.AddChatLine(L"<b>the 51st</b>", CHATLINE_HORN);
  ASSERT_EQ(surface->Lines().size(), 2u) << "head and the line that reset it";
  EXPECT_NE(surface->Lines()[1].indexOf("the 51st"), -1);
  EXPECT_FALSE(strip->View().IsWindowEnabled()) << "until the room enables it again";
  ASSERT_EQ(room.posts.size(), 1u);
  EXPECT_EQ(std::get<0>(room.posts[0]), WM_ROOM_REENABLE);
  EXPECT_EQ(std::get<1>(room.posts[0]), strip->Handle());

  // The send button opens the composer through the room.
  strip->SendMessage(WM_COMMAND, CBroadWnd::kSendId, 0);
  platform::DeliverPostedMessages();
  EXPECT_NE(std::find(parent.got.begin(), parent.got.end(), WM_ROOM_OPENHORN), parent.got.end());

  strip->DestroyWindow();
  delete strip;
  parent.DestroyWindow();
  CHtmlCtrl::SetSurfaceFactory(nullptr);
}

// The horn composer's choice picture is the skin's shared radio picture (the
// login dialog's network choices draw it too): a composer that goes with
// its room leaves it to the others.
TEST(HornComposer, LeavesTheSharedChoicePictureToOthers) {
  CAppConfig config;
  config.m_strSkinFolder = CString(OutDir() + "/resources/skin/skin_blue/");
  g_pAppConfig = &config;
  CBitmapEx other;
  ASSERT_TRUE(LoadPooledBitmap(GetSkinFolder() + L"checkFlower.bmp", &other));
  {
    chat::CBroadOptionDlg composer;
    ASSERT_TRUE(composer.Create(2007, nullptr));
    composer.DestroyWindow();
  }
  EXPECT_EQ(::GetObjectType(other.GetSafeHandle()), DWORD(OBJ_BITMAP));
  g_pAppConfig = nullptr;
}

TEST(HornStrip, ClockAndGeometry) {
  // Local minus server seconds: a server an hour behind shows an hour less.
  const std::time_t now = 1700000000;
  EXPECT_EQ(HornStripClock(now, 3600), HornStripClock(now - 3600, 0));
  EXPECT_EQ(HornStripClock(now, 0).GetLength(), 8);
  struct Case {
    int w, h;
    RECT view;
  } cases[] = {{249, 134, {2, 27, 247, 132}}, {245, 180, {2, 27, 243, 178}}, {3, 10, {2, 27, 2, 27}}};
  for (const Case& c : cases) {
    const HornStripGeometry g = LayoutHornStrip(c.w, c.h, 238);
    EXPECT_EQ(g.view.left, c.view.left);
    EXPECT_EQ(g.view.top, c.view.top);
    EXPECT_EQ(g.view.right, c.view.right) << c.w;
    EXPECT_EQ(g.view.bottom, c.view.bottom) << c.h;
    EXPECT_EQ(g.sendButton.left, 78);
    EXPECT_EQ(g.sendButton.right - g.sendButton.left, 70);
  }
  // The scroll button never covers the clock (text from 188 to 238 with the
  // 16-pixel picture): in the title bar when it fits after the clock, else
  // over the view's top right corner, in every layout's strip width.
  struct Place {
    int w;
    bool overView;
  } places[] = {{245, true}, {249, true}, {266, true}, {296, true}, {297, false}, {400, false}};
  for (const Place& p : places) {
    const HornStripGeometry g = LayoutHornStrip(p.w, 134, 238);
    EXPECT_EQ(g.scrollOverView, p.overView) << p.w;
    EXPECT_EQ(g.scrollButton.right - g.scrollButton.left, 51) << p.w;
    EXPECT_LE(g.scrollButton.right, p.w - 4) << p.w;
    const bool coversClock = g.scrollButton.top < 21 && g.scrollButton.right > 188 && g.scrollButton.left < 238;
    EXPECT_FALSE(coversClock) << p.w;
    if (p.overView) EXPECT_GE(g.scrollButton.top, g.view.top) << p.w;
  }
}

// The member list's level badges made at build time: one readable GIF per
// level code, drawn opaque with a transparent corner.
TEST(LevelBadges, EveryLevelCodeHasAReadableBadge) {
  const int codes[] = {0,    100,  150,  200,  210,  230,  260,  300,  400,  500,  600,  700,  800,  900,
                       1000, 1010, 1020, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1750, 1800, 1820, 1850};
  for (int code : codes) {
    const QImage badge(KtvRes() + QStringLiteral("head/%1.gif").arg(code));
    ASSERT_FALSE(badge.isNull()) << code;
    EXPECT_EQ(badge.size(), QSize(20, 16)) << code;
    EXPECT_EQ(qAlpha(badge.pixel(10, 3)), 255) << code;
    EXPECT_EQ(qAlpha(badge.pixel(0, 0)), 0) << code << ": the corner is transparent";
  }
}

// The registration tip steps its animation every tick and wraps; hovering
// its picture shows "点我注册" once and a tick outside takes it away; a
// click asks its receiver, and without one does nothing.
TEST_F(ChatWindows, TheRegistrationTipAnimatesHintsAndAsksItsReceiver) {
  chat::CRegistTipWnd tip;
  ASSERT_TRUE(tip.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 700, 300, chat::CRegistTipWnd::kWidth,
                           chat::CRegistTipWnd::kHeight, sink.GetSafeHwnd(), 77));
  EXPECT_EQ(tip.HotRect(), CRect(0, 0, 65, 69));
  const int first = tip.CurrentFrame();
  ::SendMessageW(tip.GetSafeHwnd(), WM_TIMER, chat::CRegistTipWnd::kTimerFrame, 0);
  EXPECT_NE(tip.CurrentFrame(), first) << "the skin's picture has several frames";
  for (int i = 0; i < 12; ++i) ::SendMessageW(tip.GetSafeHwnd(), WM_TIMER, chat::CRegistTipWnd::kTimerFrame, 0);
  EXPECT_GE(tip.CurrentFrame(), 0);
  EXPECT_LT(tip.CurrentFrame(), 12);

  ::SendMessageW(tip.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
  EXPECT_TRUE(tip.TipShown());
  EXPECT_EQ(tip.GetWidget()->toolTip(), QStringLiteral("点我注册"));
  QCursor::setPos(0, 0);  // the cursor leaves: the next tick takes the hint away
  ::SendMessageW(tip.GetSafeHwnd(), WM_TIMER, chat::CRegistTipWnd::kTimerFrame, 0);
  EXPECT_FALSE(tip.TipShown());

  sink.got.clear();
  ::SendMessageW(tip.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  Pump();
  EXPECT_EQ(sink.Count(chat::WM_ROOM_PROMPTREG), 0) << "no receiver yet";
  tip.SetReceiver(sink.GetSafeHwnd());
  ::SendMessageW(tip.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  ::SendMessageW(tip.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 80));  // below the picture
  Pump();
  EXPECT_EQ(sink.Count(chat::WM_ROOM_PROMPTREG), 1);
  tip.DestroyWindow();
}
