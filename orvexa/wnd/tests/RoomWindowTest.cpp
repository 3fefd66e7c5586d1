// The room module's frames, the room window with its layout and panel store,
// and chat-line routing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <QDir>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QWidget>

#include "BMPButton.h"
#include "BaseDlg.h"
#include "BottomWnd.h"
#include "GuideWnd.h"
#include "MemberWnd.h"
#include "MenuXP.h"
#include "PlaceholderPanel.h"
#include "PropsMessages.h"
#include "RoomConfig.h"
#include "RoomTestHome.h"
#include "RoomWnd.h"
#include "SearchWnd.h"
#include "SplitterControl.h"
#include "core/AppConfig.h"
#include "proto/UserData.h"
#include "core/ModuleLog.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

#include <platform/profile.h>
#include <platform/shell.h>

namespace {

std::vector<std::pair<std::wstring, int>> g_hostCalls;
void RecordHost(CString command, std::intptr_t, int roomId) { g_hostCalls.emplace_back(command.GetString(), roomId); }

class RoomWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roomtest::EnsureApp();
    g_hostCalls.clear();
    m_host = std::make_unique<CWnd>();
    ASSERT_TRUE(m_host->CreateEx(0, nullptr, L"host", WS_POPUP, 0, 0, 1280, 800, nullptr, 0));
  }
  void TearDown() override {
    m_host.reset();
    platform::DeliverPostedMessages();
  }
  std::unique_ptr<CWnd> m_host;
};

// The installed client's folders (the skin and the room resources the
// build makes) for a test's duration.
class BuildFolders {
 public:
  BuildFolders() : m_before(g_pAppConfig) {
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
    m_config.m_strSkinFolder = CString(out + "/resources/skin/skin_blue/");
    m_config.m_strKtvResFolder = CString(out + "/resources/ktvres");
    g_pAppConfig = &m_config;
  }
  ~BuildFolders() { g_pAppConfig = m_before; }

 private:
  CAppConfig m_config;
  CAppConfig* m_before;
};

const std::vector<std::wstring>& LinesOf(UIStore* store, int slot) {
  static std::vector<std::wstring> lines;
  lines.clear();
  if (auto* p = dynamic_cast<CPlaceholderPanel*>(store->GetPanel(slot)))
    for (const CString& l : p->Lines()) lines.push_back(l.GetString());
  return lines;
}

}  // namespace

TEST(ChatLineRouting, TableByTypeAndMode) {
  using R = RouteTarget;
  const R P = R::PublicView, S = R::SecondaryPane, N = R::None;
  const R on[17] = {P, S, S, P, S, P, S, S, N, P, S, P, P, S, S, N, S};
  const R off[17] = {S, S, P, S, P, P, S, S, N, P, S, P, S, S, S, N, S};
  for (int type = 0; type <= 16; ++type) {
    EXPECT_EQ(RouteChatLineTarget(type, true, false), on[type]) << type;
    EXPECT_EQ(RouteChatLineTarget(type, false, false), off[type]) << type;
  }
  EXPECT_EQ(RouteChatLineTarget(14, true, true), R::WebPage);
  EXPECT_EQ(RouteChatLineTarget(13, true, true), R::SecondaryPane);
  EXPECT_EQ(RouteChatLineTarget(17, true, false), R::None);
  EXPECT_EQ(RouteChatLineTarget(-1, true, false), R::None);  // unsigned comparison
}

TEST_F(RoomWindowTest, EveryStyleBuildsItsLayoutAndPanels) {
  struct Row {
    int style;
    int videos;
    bool chatView, webPage, memberPanel;
  };
  for (const Row& r : {Row{0, 3, false, false, true}, Row{1, 3, false, false, true}, Row{2, 4, true, true, true},
                       Row{4, 3, false, true, true}, Row{5, 1, false, true, true}}) {
    IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), r.style);
    ASSERT_NE(frame, nullptr) << r.style;
    auto* room = dynamic_cast<CChatRoomWnd*>(frame);
    ASSERT_NE(room, nullptr);
    UIStore* store = room->GetUIStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetVideoCount(), r.videos) << r.style;
    EXPECT_EQ(store->GetVideoWnd(-1), nullptr);
    EXPECT_EQ(store->GetVideoWnd(r.videos), nullptr);
    EXPECT_EQ(store->GetPanel(kSlotChatView) != nullptr, r.chatView) << r.style;
    EXPECT_EQ(store->GetPanel(kSlotWebPage) != nullptr, r.webPage) << r.style;
    EXPECT_NE(store->GetMemberPanel(), nullptr) << r.style;
    EXPECT_EQ(store->GetPanel(kSlotReserved), nullptr);
    // The layout follows the room's size.
    room->MoveWindow(0, 0, 1366, 768, TRUE);
    const LayoutPlacement p = room->GetLayoutWnd()->ComputePlacement();
    if (const PanelBox* box = p.Find(kSlotMemberPanel)) {
      CRect rc;
      ::GetWindowRect(store->GetPanel(kSlotMemberPanel)->GetSafeHwnd(), &rc);
      EXPECT_EQ(rc.Width(), box->cx) << r.style;
      EXPECT_EQ(rc.Height(), box->cy) << r.style;
    }
    RoomDestroyAppFrame(frame);
  }
  EXPECT_EQ(RoomFrameCount(), 0);
}

TEST_F(RoomWindowTest, ChatLinesReachThePanesOfTheRoutingTable) {
  IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 2);  // ten-room: it has a chat view too
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  UIStore* store = room->GetUIStore();
  CRoomConfig::Instance()->bTwoChatWndMode = 0;
  store->RouteChatLine(L"public", 0, FALSE);
  store->RouteChatLine(L"bulletin", 2, FALSE);
  store->RouteChatLine(L"dropped", 8, FALSE);
  store->RouteChatLine(L"beyond", 17, FALSE);
  EXPECT_EQ(LinesOf(store, kSlotSecondaryPane), (std::vector<std::wstring>{L"public"}));
  EXPECT_EQ(LinesOf(store, kSlotPublicView), (std::vector<std::wstring>{L"bulletin"}));
  // The chat view takes every line, dropped types and types above 16 too.
  EXPECT_EQ(LinesOf(store, kSlotChatView).size(), 4u);
  CRoomConfig::Instance()->bTwoChatWndMode = 1;
  store->RouteChatLine(L"public2", 0, FALSE);
  EXPECT_EQ(LinesOf(store, kSlotPublicView).back(), L"public2");
  // Type 14 in the ten-room goes to the secondary pane (the web page only in H2).
  store->RouteChatLine(L"fourteen", 14, FALSE);
  EXPECT_EQ(LinesOf(store, kSlotSecondaryPane).back(), L"fourteen");
  RoomDestroyAppFrame(frame);

  frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 4);
  store = dynamic_cast<CChatRoomWnd*>(frame)->GetUIStore();
  store->RouteChatLine(L"h2-fourteen", 14, TRUE);
  EXPECT_EQ(LinesOf(store, kSlotWebPage), (std::vector<std::wstring>{L"h2-fourteen"}));
  EXPECT_TRUE(LinesOf(store, kSlotSecondaryPane).empty());
  RoomDestroyAppFrame(frame);
}

TEST_F(RoomWindowTest, AddChatLineWrapsTheLineAndEscapedNicknames) {
  IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  room->AddChatLine(L"hello " + MakeNickHtml(L"  <b>Mallory</b>&co  "), 13);
  const auto& lines = LinesOf(room->GetUIStore(), kSlotSecondaryPane);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"<span class=\"STYLE1\">hello &lt;b&gt;Mallory</span></body>"), std::wstring::npos);
  RoomDestroyAppFrame(frame);
}

TEST_F(RoomWindowTest, TwoRoomsAtOnceClosingOneLeavesTheOther) {
  IAppFrame* first = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  IAppFrame* second = RoomCreateAppFrame(m_host->GetSafeHwnd(), 5);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(RoomFrameCount(), 2);
  first->SetHostCallback(&RecordHost);
  second->SetHostCallback(&RecordHost);
  first->SetData(L"ROOM_ID", reinterpret_cast<void*>(std::intptr_t{5001}));
  second->SetData(L"ROOM_ID", reinterpret_cast<void*>(std::intptr_t{5002}));
  HWND secondHwnd = second->GetHwnd();
  CRoomConfig* config = CRoomConfig::Instance();

  RoomDestroyAppFrame(first);
  EXPECT_EQ(RoomFrameCount(), 1);
  ASSERT_EQ(g_hostCalls.size(), 1u);
  EXPECT_EQ(g_hostCalls[0], (std::pair<std::wstring, int>{L"ROOM_CLOSE", 5001}));
  // The other room still has its window, its panels and the shared settings.
  EXPECT_TRUE(::IsWindow(secondHwnd));
  EXPECT_EQ(CRoomConfig::Peek(), config);
  auto* room = dynamic_cast<CChatRoomWnd*>(second);
  room->AddChatLine(L"still here", 5);
  EXPECT_EQ(LinesOf(room->GetUIStore(), kSlotPublicView).size(), 1u);

  RoomDestroyAppFrame(second);
  EXPECT_EQ(RoomFrameCount(), 0);
  EXPECT_EQ(CRoomConfig::Peek(), nullptr);  // the last frame takes the shared settings with it
  EXPECT_EQ(g_hostCalls.back(), (std::pair<std::wstring, int>{L"ROOM_CLOSE", 5002}));
  RoomDestroyAppFrame(nullptr);  // nothing alive: only the singletons are tested again
  EXPECT_EQ(RoomFrameCount(), 0);
}

TEST_F(RoomWindowTest, FrameDialogForwardsAndOnlyAsksTheHostToClose) {
  IAppFrame* frame = RoomCreateAppFrame(nullptr, 3);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->IsFrameDialog(), 1);
  auto* dialog = dynamic_cast<CChatRoomDlg*>(frame);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->GetRoom(), nullptr);
  EXPECT_EQ(frame->GetHwnd(), dialog->GetSafeHwnd());
  frame->SetHostCallback(&RecordHost);
  frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(std::intptr_t{7001}));
  frame->SetData(L"ROOM_TYPE", reinterpret_cast<void*>(std::intptr_t{3}));
  frame->SetData(L"room_title", const_cast<wchar_t*>(L"游戏房间"));
  EXPECT_EQ(frame->GetRoomType(), 3);
  EXPECT_EQ(dialog->GetTitle(), CString(L"游戏房间"));
  EXPECT_EQ(frame->GetEntryTable(), RoomModuleEntry());
  ::SendMessageW(frame->GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(::IsWindow(frame->GetHwnd()));  // closing only asks the host
  ASSERT_FALSE(g_hostCalls.empty());
  EXPECT_EQ(g_hostCalls.back(), (std::pair<std::wstring, int>{L"ROOM_CLOSE_EX", 7001}));
  RoomDestroyAppFrame(frame);
  EXPECT_EQ(RoomFrameCount(), 0);
}

TEST(RoomHelpers, SpecialRoomsAndGameLinks) {
  for (int id : {10000, 19999, 40000, 49999}) EXPECT_FALSE(IsOrdinaryRoomId(id)) << id;
  for (int id : {9999, 20000, 39999, 50000}) EXPECT_TRUE(IsOrdinaryRoomId(id)) << id;
  EXPECT_EQ(ParseGameLinkRoomId(L"game??name=abc&rid=1005"), 1005);
  EXPECT_EQ(ParseGameLinkRoomId(L"game??rid=-1"), -1);
  EXPECT_EQ(ParseGameLinkRoomId(L"game"), 0);
  EXPECT_EQ(ParseGameLinkRoomId(L"game??rid=3&rid=4"), 4);
  EXPECT_EQ(ParseGameLinkRoomId(L"game??name=x"), 0);
}

namespace {
UINT g_choice = 0;
int g_menuItems = 0;
bool g_publicChecked = false;
std::vector<UINT> g_menuIds;  // the entries' ids, 0 for a separator, ~0 for a sub-menu
UINT Choose(CMenuXP& menu) {
  g_menuItems = menu.GetMenuItemCount();
  g_menuIds.clear();
  for (int i = 0; i < menu.GetMenuItemCount(); ++i)
    g_menuIds.push_back(menu.GetSubMenu(i) ? ~0u : (menu.GetMenuState(i) & MF_SEPARATOR) ? 0u : menu.GetMenuItemID(i));
  for (int i = 0; i < menu.GetMenuItemCount(); ++i)
    if (menu.GetMenuItemID(i) == 32806) g_publicChecked = (menu.GetMenuState(i) & MF_CHECKED) != 0;
  return g_choice;
}
}  // namespace

TEST_F(RoomWindowTest, ChatSettingsMenuFlipsAndSavesOnlyOnAChoice) {
  IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  TUserData own;
  own.userId = 20001;
  own.idText = L"20001";
  frame->SetData(L"INIT_USERDATA", &own);
  room->SetMenuChooser(&Choose);
  CRoomConfig* config = CRoomConfig::Instance();
  config->bChatPublic = 1;
  const std::filesystem::path file(std::wstring(RoomConfigPath(L"20001").GetString()));
  std::filesystem::remove(file);
  g_choice = 0;
  EXPECT_EQ(room->ShowChatSettingsMenu(), 0u);
  EXPECT_TRUE(g_publicChecked);
  EXPECT_EQ(g_menuItems, 10);  // 7 items, 2 separators, the props sub-menu
  // In the menu's order: the props sub-menu last, after its separator.
  const std::vector<UINT> order{32805, 32811, 0, 32806, 32807, 32808, 32930, 32953, 0, ~0u};
  EXPECT_EQ(g_menuIds, order);
  EXPECT_FALSE(std::filesystem::exists(file));  // closed without a choice: nothing saved
  g_choice = 32806;
  ::SendMessageW(room->GetSafeHwnd(), WM_ROOM_TOOLMENU, 0, 1);
  EXPECT_EQ(config->bChatPublic, 0);
  EXPECT_TRUE(std::filesystem::exists(file));
  RoomDestroyAppFrame(frame);
}

TEST_F(RoomWindowTest, GameRoomPageIsAddressedOnceRoomAndSessionAreSet) {
  CAppConfig config;
  config.SetValue(L"roomgame", L"http://web.test/game.html?rid=");
  g_pAppConfig = &config;
  IAppFrame* frame = RoomCreateAppFrame(nullptr, 3);
  auto* room = dynamic_cast<CChatRoomDlg*>(frame)->GetRoom();
  ASSERT_NE(room, nullptr);
  frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(std::intptr_t{6001}));
  frame->SetData(L"Session_ID", const_cast<wchar_t*>(L"00ff"));
  EXPECT_EQ(room->GameRoomPageUrl(), CString(L"http://web.test/game.html?rid=6001&sessionId=00ff"));
  frame->Connect();
  RoomDestroyAppFrame(frame);
  g_pAppConfig = nullptr;
}

// The exchange rule reads the second level (raw code and index), the
// official rule the first raw code and the effective room level.
TEST_F(RoomWindowTest, ExchangeAndOfficialRulesReadTheirLevels) {
  auto* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 0);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  TUserData own;
  own.userId = 31;
  own.idText = L"31";
  frame->SetData(L"INIT_USERDATA", &own);
  frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(std::intptr_t{10001}));  // a special room
  own.lobbyLevelCode = 210;
  own.roomLevelCode = 310;
  EXPECT_TRUE(room->CanExchangeScore());
  own.lobbyLevelCode = 310;
  own.roomLevelCode = 210;
  EXPECT_FALSE(room->CanExchangeScore());
  own.lobbyLevelCode = 0;
  own.lobbyLevelIndex = 8;
  own.roomLevelIndex = 2;
  EXPECT_TRUE(room->CanExchangeScore());
  own.lobbyLevelIndex = 2;
  own.roomLevelIndex = 8;
  EXPECT_FALSE(room->CanExchangeScore());

  TUserData user;
  user.roomLevelCode = 1830;
  EXPECT_TRUE(CChatRoomWnd::IsOfficialUser(&user));
  user.roomLevelCode = 0;
  user.lobbyLevelCode = 1830;
  EXPECT_FALSE(CChatRoomWnd::IsOfficialUser(&user));
  user.roomLevelIndex = 27;
  EXPECT_TRUE(CChatRoomWnd::IsOfficialUser(&user));
  RoomDestroyAppFrame(frame);
}

// A room dialog comes up centred on its parent's window, at its size, with
// its close button; a body colour draws the body's frame.
TEST_F(RoomWindowTest, RoomDialogIsCentredOnItsParent) {
  BuildFolders folders;
  ::MoveWindow(m_host->GetSafeHwnd(), 100, 50, 1000, 700, TRUE);
  CBaseDlg dialog(m_host.get(), 300, 200);
  dialog.m_bodyColor = RGB(240, 240, 250);
  ASSERT_TRUE(dialog.Create(2007, m_host.get()));
  CRect host, rc;
  ::GetWindowRect(m_host->GetSafeHwnd(), &host);
  dialog.GetWindowRect(&rc);
  EXPECT_EQ(rc.Width(), 300);
  EXPECT_EQ(rc.Height(), 200);
  EXPECT_EQ(rc.left, host.left + (host.Width() - 300) / 2);
  EXPECT_EQ(rc.top, host.top + (host.Height() - 200) / 2);
  // The close button is in its place from the creation on, before any
  // later size change would place it.
  ASSERT_NE(dialog.CloseButton(), nullptr);
  ASSERT_TRUE(dialog.CloseButton()->GetSafeHwnd());
  CRect button;
  ::GetWindowRect(dialog.CloseButton()->GetSafeHwnd(), &button);
  EXPECT_EQ(button.Width(), 31);
  EXPECT_EQ(button.Height(), 30);
  EXPECT_EQ(button.right, rc.right - 2);
  EXPECT_EQ(button.top, rc.top + 2);
  EXPECT_TRUE(dialog.CloseButton()->IsWindowVisible() || !dialog.IsWindowVisible());
  dialog.ShowWindow(SW_SHOW);
  dialog.UpdateWindow();
  EXPECT_TRUE(dialog.CloseButton()->IsWindowVisible());
  // The skin's magenta corners are cut out of the window.
  CRgn region;
  region.CreateRectRgn(0, 0, 0, 0);
  // The region is set by the first paint.
  testsupport::PumpUntil([&] { return ::GetWindowRgn(dialog.GetSafeHwnd(), region) != ERROR; },
                         std::chrono::seconds(5));
  ASSERT_NE(::GetWindowRgn(dialog.GetSafeHwnd(), region), ERROR) << "no region: the corners show their key colour";
  EXPECT_FALSE(region.PtInRegion(0, 0));
  EXPECT_TRUE(region.PtInRegion(150, 100));
  // Escape closes it, as the close button does.
  MSG escape{dialog.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(dialog.PreTranslateMessage(&escape));
  platform::DeliverPostedMessages();
  EXPECT_FALSE(dialog.GetSafeHwnd() && dialog.IsWindowVisible());
}

// A room's dialogs leave with its tab (the lobby or another room taken) and
// come back with it; a dialog of another room stays. The main frame leaves
// a tab as ShowAppFrame does: the room hidden and shrunk, then told.
TEST_F(RoomWindowTest, RoomDialogsFollowTheirRoomsTab) {
  auto* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  ::MoveWindow(room->GetSafeHwnd(), 0, 0, 800, 600, TRUE);
  m_host->ShowWindow(SW_SHOWNOACTIVATE);
  room->ShowWindow(SW_SHOW);
  CBaseDlg own(room, 300, 200), other(m_host.get(), 300, 200);
  ASSERT_TRUE(own.Create(2007, room));
  ASSERT_TRUE(other.Create(2007, m_host.get()));
  own.ShowWindow(SW_SHOW);
  other.ShowWindow(SW_SHOW);
  ::SetWindowPos(room->GetSafeHwnd(), nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE);  // the tab is left
  ::SendMessageW(room->GetSafeHwnd(), WM_USER + 114, 0, 0);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return !own.IsWindowVisible(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(other.IsWindowVisible());
  ::SetWindowPos(room->GetSafeHwnd(), nullptr, 0, 0, 800, 600, SWP_SHOWWINDOW | SWP_NOACTIVATE);  // and taken again
  ::SendMessageW(room->GetSafeHwnd(), WM_USER + 114, 5, 0);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return own.IsWindowVisible() != FALSE; }, std::chrono::seconds(5)));
  own.DestroyWindow();
  RoomDestroyAppFrame(frame);
}

// A guest on a first sign-in gets the room guide once: drawn over the main
// window, and the host hears "SHOW_ROOM_GUIDE"; no room shows it again.
TEST_F(RoomWindowTest, TheRoomGuideIsShownOnceToANewGuest) {
  auto* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  ::MoveWindow(room->GetSafeHwnd(), 0, 0, 1200, 760, TRUE);
  TUserData own;
  own.userId = 900001;
  own.idText = L"900001";
  own.lobbyLevelIndex = 0;
  frame->SetData(L"INIT_USERDATA", &own);
  EXPECT_FALSE(room->ShowRoomGuide()) << "no lobby";
  frame->SetHostCallback(&RecordHost);
  // The lobby counted this sign-in: the first one.
  // In the user's folder the lobby writes it in.
  const CString folder = GetUserDocumentsFolder(own.idText);
  ::WritePrivateProfileStringW(L"LOGIN", L"Count", L"1", PathJoin(folder, L"login.dat"));
  // The skin's pictures by their paths under the skin folder (this test has
  // no site configuration naming it).
  const QString skin = qEnvironmentVariable("MORVIA_OUT_DIR") + QStringLiteral("/resources/skin/skin_blue");
  ASSERT_TRUE(QFileInfo::exists(skin + QStringLiteral("/guide/black_bg.png"))) << skin.toStdString();
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(skin);
  platform::SetCompositingOverride(1);
  const bool shown = room->ShowRoomGuide();
  QDir::setCurrent(cwd);
  ASSERT_TRUE(shown);
  ASSERT_NE(room->GetRoomGuide(), nullptr);
  CRoomGuideWnd& guide = *room->GetRoomGuide();
  EXPECT_TRUE(guide.IsWindowVisible());
  EXPECT_TRUE(guide.CurrentPlaces().draw) << "step 0 points at the first video";
  // The veil darkens the room everywhere, away from the callouts too.
  QWidget* overlay = platform::WidgetFromHandle(guide.GetSafeHwnd());
  ASSERT_NE(overlay, nullptr);
  const QImage drawn = overlay->grab().toImage();
  const QColor corner = drawn.pixelColor(4, drawn.height() - 4);
  EXPECT_GT(corner.alpha(), 100) << "the veil";
  EXPECT_LT(corner.lightness(), 60) << "a dark one";
  platform::SetCompositingOverride(-1);
  // The chat step: the shipped picture stretches over the chat area in its
  // three pieces, each of them drawn.
  guide.m_step = 1;
  const GuidePlaces chat = guide.CurrentPlaces();
  ASSERT_TRUE(chat.draw);
  const std::unique_ptr<platform::Picture> picture =
      platform::Picture::FromFile(CString(skin + QStringLiteral("/guide/chat.png")));
  ASSERT_NE(picture, nullptr);
  const std::vector<GuidePiece> pieces =
      RoomGuidePieces(1, room->GetStyle(), chat.highlight,
                      SIZE{static_cast<LONG>(picture->GetWidth()), static_cast<LONG>(picture->GetHeight())});
  ASSERT_EQ(pieces.size(), 3u);
  for (const GuidePiece& p : pieces) {
    EXPECT_GT(p.target.cx, 0) << "a piece of the chat step is drawn";
    EXPECT_GE(static_cast<int>(picture->GetHeight()), p.source.cy) << "the picture is as high as the chat area";
  }
  guide.m_step = 0;
  EXPECT_NE(std::find(g_hostCalls.begin(), g_hostCalls.end(), std::make_pair(std::wstring(L"SHOW_ROOM_GUIDE"), 0)),
            g_hostCalls.end());
  EXPECT_FALSE(room->ShowRoomGuide()) << "once";
  RoomDestroyAppFrame(frame);
}

// The monitor of a window: its work area lies inside the screen.
TEST_F(RoomWindowTest, TheMonitorOfAWindowHasAWorkArea) {
  EXPECT_EQ(CMonitor(nullptr).GetHandle(), nullptr);
  const CMonitor monitor(m_host->GetSafeHwnd());
  ASSERT_NE(monitor.GetHandle(), nullptr);
  const CRect work = monitor.GetWorkArea();
  EXPECT_GT(work.Width(), 0);
  EXPECT_GT(work.Height(), 0);
  EXPECT_LE(work.Width(), ::GetSystemMetrics(SM_CXSCREEN));
}

// The ten-room layout's tabs: the member list first, the gift tab hides it.
TEST_F(RoomWindowTest, TenRoomTabsSwitchTheRightColumn) {
  auto* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 2);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  room->MoveWindow(0, 0, 1200, 800, TRUE);
  UILayoutWnd* layout = room->GetLayoutWnd();
  CBMPButton* members = layout->GetTabButton(100);
  CBMPButton* gifts = layout->GetTabButton(101);
  ASSERT_TRUE(members && gifts);
  EXPECT_TRUE(members->IsSelected());
  EXPECT_FALSE(gifts->IsSelected());
  CRect rc;
  members->GetWindowRect(&rc);
  EXPECT_EQ(rc.Width(), 133);
  ::SendMessageW(layout->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
  EXPECT_TRUE(gifts->IsSelected());
  EXPECT_FALSE(members->IsSelected());
  EXPECT_FALSE(room->GetUIStore()->GetPanel(kSlotMemberPanel)->IsWindowVisible());
  EXPECT_EQ(layout->GetSelectedTab(), 101);
  RoomDestroyAppFrame(frame);
}

// Enter in a room dialog runs its action once: the key reaches the dialog
// from the field that has it and from nowhere else (not again as it travels
// up to the dialog, nor as a click of a button the toolkit made default).
// The point exchange shows it: one exchange asked for one Enter.
namespace {
class ExchangeWatch : public CWnd {
 public:
  int asked = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ROOM_EXCHANGESCORE) ++asked;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};
class CountedChargeDlg : public CChargeDlg {
 public:
  int actions = 0;

 protected:
  void OnEnterKey() override {
    ++actions;
    CChargeDlg::OnEnterKey();
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kExchange) ++actions;
    return CChargeDlg::OnCommand(wParam, lParam);
  }
};
void PressEnterIn(QWidget* window) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &key);
  }
  platform::DeliverPostedMessages();
}
}  // namespace

TEST_F(RoomWindowTest, EnterInARoomDialogRunsItsActionOnce) {
  BuildFolders folders;
  ExchangeWatch watch;
  ASSERT_TRUE(watch.CreateEx(0, nullptr, L"watch", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  struct Case {
    const wchar_t* amount;
    int asked;  // exchanges asked of the room
    bool shown;
  } cases[] = {{L"30000", 0, true}, {L"2000", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.amount).GetString());
    CountedChargeDlg dialog;
    ASSERT_TRUE(dialog.Create(2007, nullptr));
    dialog.SetPoints(5000, watch.GetSafeHwnd());
    dialog.SetAmountText(c.amount);
    dialog.ShowWindow(SW_SHOW);
    QWidget* window = platform::WidgetFromHandle(dialog.GetSafeHwnd());
    ASSERT_NE(window, nullptr);
    // The keyboard in the amount (as after a click into it), on the dialog
    // itself (a click on its body), on its exchange button (a click on it).
    for (UINT at : {CChargeDlg::kAmountEdit, 0u, CChargeDlg::kExchange}) {
      if (!dialog.IsWindowVisible()) break;
      dialog.actions = 0;
      watch.asked = 0;
      QWidget* focus =
          at ? platform::WidgetFromHandle(::GetDlgItem(dialog.GetSafeHwnd(), static_cast<int>(at))) : window;
      ASSERT_NE(focus, nullptr);
      focus->setFocus();
      PressEnterIn(window);
      EXPECT_EQ(dialog.actions, 1) << "the keyboard on " << at;
      EXPECT_EQ(watch.asked, c.asked);
      EXPECT_EQ(dialog.IsWindowVisible() != FALSE, c.shown);
    }
  }
}

// In the game room's own frame Enter reaches its page; anywhere else the
// frame swallows Enter and Escape.
TEST_F(RoomWindowTest, TheGameRoomsPageTakesEnter) {
  IAppFrame* frame = RoomCreateAppFrame(nullptr, 3);
  ASSERT_NE(frame, nullptr);
  auto* dialog = dynamic_cast<CChatRoomDlg*>(frame);
  ASSERT_NE(dialog, nullptr);
  CWnd* page = dialog->GetRoom()->GetUIStore()->GetLivePanel(kSlotWebPage);
  ASSERT_NE(page, nullptr);
  MSG enter{page->GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_FALSE(static_cast<CWnd*>(dialog)->PreTranslateMessage(&enter));
  enter.hwnd = dialog->GetSafeHwnd();
  EXPECT_TRUE(static_cast<CWnd*>(dialog)->PreTranslateMessage(&enter));
  MSG escape{page->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(static_cast<CWnd*>(dialog)->PreTranslateMessage(&escape));
  RoomDestroyAppFrame(frame);
}

// A room that starts makes the log the room's: day files named "chatroom",
// levels from the room's version file shipped in the room-resource folder.
TEST_F(RoomWindowTest, ARoomSwitchesTheLogToItsOwnFileAndLevels) {
  BuildFolders folders;
  Logger& log = Logger::Instance();
  const std::wstring oldName = log.GetModuleName();
  const int oldMask = log.m_mask;
  const CString verXml = GetKtvResFolder() + L"ver.xml";
  ASSERT_TRUE(std::filesystem::exists(std::wstring(verXml.GetString()))) << "the room's ver.xml is not shipped";
  IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(log.GetModuleName(), L"chatroom");
  EXPECT_EQ(log.m_mask, LogLevelFromVerXml(verXml));
  EXPECT_NE(log.m_mask & LOG_LEVEL_INFO, 0) << "the shipped levels write the room's information lines";
  LOGGER_INFO("room log line");
  EXPECT_NE(log.CurrentFilePath().find(L"chatroom"), std::wstring::npos)
      << std::filesystem::path(log.CurrentFilePath()).string();
  RoomDestroyAppFrame(frame);
  log.SetModuleName(oldName);
  log.m_mask = oldMask;
}

// The step pictures round their highlight: the chat step's middle column
// stretched across the tool bar, the first step of style 5 in eight pieces
// round the larger video, the others once at their size.
TEST(RoomGuide, StepPicturesAreLaidRoundTheirHighlight) {
  const PanelBox bar{100, 500, 600, 150};
  const std::vector<GuidePiece> chat = RoomGuidePieces(1, 1, bar, SIZE{450, 150});
  ASSERT_EQ(chat.size(), 3u);
  EXPECT_EQ(chat[0], (GuidePiece{{102, 502, 420, 150}, {0, 0, 420, 150}}));
  EXPECT_EQ(chat[1], (GuidePiece{{522, 502, 160, 150}, {420, 0, 10, 150}}));
  EXPECT_EQ(chat[2], (GuidePiece{{680, 502, 20, 150}, {430, 0, 20, 150}}));
  const PanelBox video{10, 60, 400, 400};
  const std::vector<GuidePiece> c = RoomGuidePieces(0, 5, video, SIZE{300, 320});
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[1], (GuidePiece{{180, 62, 230, 15}, {70, 0, 230, 15}}));
  EXPECT_EQ(c[6], (GuidePiece{{27, 62, 155, 100}, {15, 0, 10, 100}}));
  const std::vector<GuidePiece> plain = RoomGuidePieces(0, 1, video, SIZE{300, 320});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0], (GuidePiece{{12, 62, 300, 320}, {0, 0, 300, 320}}));
  EXPECT_EQ(RoomGuidePieces(2, 5, bar, SIZE{900, 100})[0].target.cx, 600) << "never wider than the highlight";
}

// The divider between the chat panes is dragged: the public view grows by
// the drag and the second pane shrinks by as much.
TEST_F(RoomWindowTest, TheChatPanesDividerIsDragged) {
  BuildFolders folders;
  IAppFrame* frame = RoomCreateAppFrame(m_host->GetSafeHwnd(), 1);
  ASSERT_NE(frame, nullptr);
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  room->MoveWindow(0, 0, 1280, 800, TRUE);
  platform::DeliverPostedMessages();
  UILayoutWnd* layout = room->GetLayoutWnd();
  ASSERT_NE(layout, nullptr);
  auto* splitter = dynamic_cast<CSplitterControl*>(CWnd::FromHandle(::GetDlgItem(layout->GetSafeHwnd(), kCtlSplitter)));
  ASSERT_NE(splitter, nullptr);
  EXPECT_TRUE(splitter->m_bMovable);
  EXPECT_TRUE(splitter->m_bmpGrip.GetSafeHandle()) << "the grip picture controls/spliter/sliderDown.bmp";
  CWnd* publicView = layout->GetStore()->GetLivePanel(kSlotPublicView);
  CWnd* second = layout->GetStore()->GetLivePanel(kSlotSecondaryPane);
  ASSERT_TRUE(publicView && second);
  CRect viewBefore, secondBefore;
  publicView->GetWindowRect(&viewBefore);
  second->GetWindowRect(&secondBefore);
  CRect bar;
  splitter->GetClientRect(&bar);
  const LPARAM middle = MAKELPARAM(bar.Width() / 2, bar.Height() / 2);
  splitter->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, middle);
  splitter->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(bar.Width() / 2, bar.Height() / 2 + 40));
  splitter->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(bar.Width() / 2, bar.Height() / 2 + 40));
  platform::DeliverPostedMessages();
  CRect viewAfter, secondAfter;
  publicView->GetWindowRect(&viewAfter);
  second->GetWindowRect(&secondAfter);
  EXPECT_EQ(viewAfter.Height(), viewBefore.Height() + 40);
  EXPECT_EQ(secondAfter.Height(), secondBefore.Height() - 40);
  RoomDestroyAppFrame(frame);
}
