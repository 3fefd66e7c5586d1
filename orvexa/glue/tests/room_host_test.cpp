// The room module with the lobby's real host side (the main frame's core:
// its host command router, frame registry and tab strip): the tab text a
// room sends, a room in its own frame closed from its close button, and the
// favourite controls against the local service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "BaseDlg.h"
#include "ComBoxEx.h"
#include "WebPageWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/FacePicker.h"
#include "chat/ToolBar.h"
#include "Handshake.h"
#include "HtmlCtrl.h"
#include "HttpGet.h"
#include "IAppFrame.h"
#include "RoomPanels.h"
#include "RoomTestHome.h"
#include "RoomWnd.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "UIStore.h"
#include "chat/ChatPanes.h"
#include "core/AppConfig.h"
#include "frame/AppTabWnd.h"
#include "frame/MainFrameCore.h"
#include "glue/RoomLogic.h"
#include "web/HtmlSurface.h"

extern "C" void* GetAppFrameProc(const char* name);

namespace {

// The lobby side of the host with a signed-in session's key, the own record
// and the site values (set by the tests that reach the service).
class SessionLobby : public NullRoomEntryLobby {
 public:
  CString SessionKeyText() override { return key; }
  SysConfig* Settings() override { return &settings; }
  TUserData* OwnUser() override { return &user; }
  CString key;
  SysConfig settings;
  TUserData user;
};

// The main window as the main frame is: its messages go to the core first
// (the answers of the favourite requests among them).
class CoreWindow : public CWnd {
 public:
  MainFrameCore* core = nullptr;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (core && core->TakeEscape(*msg)) return TRUE;
    return CWnd::PreTranslateMessage(msg);
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    if (core && core->HandleMessage(message, wParam, lParam, &result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Where a test stands. Once started, a watch thread waits the given time
// (under CTest's own limit) and then, if the program still runs, says where
// it stood, prints every thread's stack (with gdb, when there is one) and
// ends the program: a hang, even one in the program's exit after the test,
// says where it was instead of only running into CTest's limit.
class HangWatch {
 public:
  // Under CTest's limit for a case, which a sanitizer build makes four times longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  static constexpr std::chrono::seconds kLimit{400};
#else
  static constexpr std::chrono::seconds kLimit{100};
#endif
  static void At(const char* step) { Step().store(step); }
  static void Start(std::chrono::seconds limit) {
    static std::once_flag once;
    std::call_once(once, [limit] {
      std::thread([limit] {
        std::this_thread::sleep_for(limit);
        std::fprintf(stderr, "still running after %lld s, at: %s\n", static_cast<long long>(limit.count()),
                     Step().load());
        const std::string stacks =
            "gdb -p " + std::to_string(::getpid()) + " -batch -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
        if (std::system("command -v gdb >/dev/null 2>&1") == 0) (void)std::system(stacks.c_str());
        std::_Exit(3);
      }).detach();
    });
  }

 private:
  static std::atomic<const char*>& Step() {
    static std::atomic<const char*> step{"the start"};
    return step;
  }
};

class RoomWithLobbyHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each case takes seconds. One (a case's program after it had passed,
    // in its exit) ran into CTest's 120 s limit on a loaded machine: a
    // hang now says where it was, with every thread's stack.
    HangWatch::Start(HangWatch::kLimit);
    HangWatch::At("setting up");
    roomtest::Home();
    service_test::ensureApplication();
    m_main = std::make_unique<CoreWindow>();
    ASSERT_TRUE(m_main->CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 1280, 800, nullptr, 0));
    m_lobbyWnd = std::make_unique<CWnd>();
    ASSERT_TRUE(m_lobbyWnd->CreateEx(0, nullptr, L"lobby", WS_CHILD, 0, 0, 10, 10, m_main->GetSafeHwnd(), 0));
    m_core = std::make_unique<MainFrameCore>(m_main.get(), m_lobbyWnd->GetSafeHwnd(), m_lobby, m_prompt);
    m_core->CreateTabStrip();
    m_main->core = m_core.get();
  }
  void TearDown() override {
    HangWatch::At("tearing down");
    m_main->core = nullptr;
    m_core.reset();
    m_lobbyWnd.reset();
    m_main.reset();
    platform::DeliverPostedMessages();
    HangWatch::At("after the test: the program's exit");
  }
  IAppFrame* Create(HWND parent, int style, int roomId = kRoom) {
    auto create = reinterpret_cast<IAppFrame* (*)(HWND, int)>(GetAppFrameProc("CreateAppFrame"));
    IAppFrame* frame = create(parent, style);
    if (!frame) return nullptr;
    frame->SetHostCallback(&HostCommandRouter::Callback);
    frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(static_cast<std::intptr_t>(roomId)));
    m_core->AddAppFrame(frame->GetHwnd(), frame);
    m_core->RegisterRoomFrame(roomId, frame->GetHwnd());
    return frame;
  }

  static constexpr int kRoom = 5001;
  SessionLobby m_lobby;
  RoomPwdPrompt m_prompt;
  std::unique_ptr<CoreWindow> m_main;
  std::unique_ptr<CWnd> m_lobbyWnd;
  std::unique_ptr<MainFrameCore> m_core;
};

}  // namespace

// The room's "ADD_APP_TAB_ITEM" carries the text and the room window's
// handle; the lobby shows it in that frame's scrolling tab.
TEST_F(RoomWithLobbyHost, TheRoomsTabTextReachesItsTab) {
  IAppFrame* frame = Create(m_main->GetSafeHwnd(), 0);
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetHwnd();
  m_core->AddAppTab(hwnd, L"星光大道(5001)", 1, 1, 0);
  ASSERT_EQ(m_core->TabStrip().Items().size(), 1u);

  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  auto* logic = room ? dynamic_cast<glue::RoomLogic*>(room->GetLogic()) : nullptr;
  ASSERT_NE(logic, nullptr);
  logic->Core().OnMajorNotice(L"name=majorActivity;text=市长竞选开始;time=0", true);
  // The room's scrolling tab beside its own, for the same frame.
  ASSERT_EQ(m_core->TabStrip().Items().size(), 2u);
  const CAppTabItemWnd* news = m_core->TabStrip().Items().back();
  EXPECT_EQ(news->GetFrame(), hwnd);
  EXPECT_EQ(news->GetTitle().Left(6), CString(L"市长竞选开始"));
  // The next text re-titles it.
  logic->Core().OnMajorNotice(L"name=majorActivity;text=市长已选出;time=0", true);
  ASSERT_EQ(m_core->TabStrip().Items().size(), 2u);
  EXPECT_EQ(m_core->TabStrip().Items().back()->GetTitle().Left(5), CString(L"市长已选出"));
  m_core->CloseFrame(hwnd);
  EXPECT_TRUE(m_core->Registry().Frames().empty());
}

// A room in its own frame (style 3): its close button asks the host, whose
// answer ends the frame from inside the button's handler; the frame goes
// once the handler has returned.
TEST_F(RoomWithLobbyHost, AFrameDialogClosedFromItsOwnButton) {
  const int before = RoomFrameCount();
  IAppFrame* frame = Create(nullptr, 3);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->IsFrameDialog(), 1);
  EXPECT_EQ(RoomFrameCount(), before + 1);
  const HWND hwnd = frame->GetHwnd();
  ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(CBaseDlg::kCloseCommand, BN_CLICKED), 0);
  ASSERT_TRUE(service_test::pumpUntil([&] { return !::IsWindow(hwnd); }));
  EXPECT_TRUE(m_core->Registry().Frames().empty());
  EXPECT_EQ(RoomFrameCount(), before);
  // Escape and Enter never close it.
  IAppFrame* again = Create(nullptr, 3);
  ASSERT_NE(again, nullptr);
  MSG escape{again->GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(static_cast<CWnd*>(dynamic_cast<CChatRoomDlg*>(again))->PreTranslateMessage(&escape));
  m_core->CloseFrame(again->GetHwnd());
}

// A room window's web pages (its chat panes, its web page) go with the
// window when it is closed, before anything else can end the engine's
// profile they were made on: none of them waits for a later turn of the
// event loop, which the test (as a closing program) never gives them.
TEST_F(RoomWithLobbyHost, AClosedRoomLeavesNoPageOfItsOwnAlive) {
  for (const int style : {0, 3}) {
    SCOPED_TRACE(style);
    HangWatch::At(style == 3 ? "making the room in its own frame" : "making the room in the main window");
    IAppFrame* frame = Create(style == 3 ? nullptr : m_main->GetSafeHwnd(), style);
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetHwnd();
    QWidget* window = platform::WidgetFromHandle(hwnd);
    ASSERT_NE(window, nullptr);
    std::vector<QPointer<QObject>> pages;
    for (QObject* o : window->findChildren<QObject*>())
      if (o->inherits("QWebEnginePage")) pages.emplace_back(o);
    ASSERT_FALSE(pages.empty());
    HangWatch::At(style == 3 ? "closing the room's own frame" : "closing the room in the main window");
    m_core->CloseFrame(hwnd);
    HangWatch::At(style == 3 ? "waiting for the room's own frame to go" : "waiting for the room's window to go");
    ASSERT_TRUE(service_test::pumpUntil([&] { return !::IsWindow(hwnd); }));
    int alive = 0;
    for (const QPointer<QObject>& page : pages) alive += page ? 1 : 0;
    EXPECT_EQ(alive, 0) << "of " << pages.size() << " pages";
  }
}

// The favourites: the room tab's star and the chat pane's favourite button
// reach the room window (command 52829), which passes "Collect_ROOM" to the
// lobby; the lobby asks the service, and the room shows the answer's tip.
// The service then lists the room among the member's favourites.
TEST_F(RoomWithLobbyHost, TheStarAndTheFavouriteButtonKeepTheRoomAtTheService) {
  service_test::ServiceProcess service;
  service_test::SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  const service_test::SignIn signin =
      service_test::signIn(lobby, service_test::kAlice.account, service_test::kAlice.password);
  ASSERT_EQ(signin.result, 0);
  std::string key;
  for (std::uint8_t b : signin.sessionKey) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  m_lobby.key = CString(std::wstring(key.begin(), key.end()).c_str());
  m_lobby.user.idText = L"20001";
  const std::wstring web = L"http://127.0.0.1:" + std::to_wstring(service.port("http"));
  m_lobby.settings.SetValue(L"collectroom", web + L"/collect.html?rid=");
  m_lobby.settings.SetValue(L"del_collectroom", web + L"/collect.html?del=1");

  // The panes keep their lines where the test reads them.
  CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
  IAppFrame* frame = Create(m_main->GetSafeHwnd(), 2);
  CHtmlCtrl::SetSurfaceFactory(nullptr);
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetHwnd();
  m_core->AddAppTab(hwnd, L"星光大道(5001)", 1, 1, 0);
  ASSERT_EQ(m_core->TabStrip().Items().size(), 1u);
  // The room in sight: a hidden room keeps its lines back.
  m_main->ShowWindow(SW_SHOW);
  ::ShowWindow(hwnd, SW_SHOW);
  CAppTabItemWnd* tab = m_core->TabStrip().Items().front();
  auto* room = dynamic_cast<CChatRoomWnd*>(frame);
  ASSERT_NE(room, nullptr);
  auto* pane = dynamic_cast<chat::CHtmlFilterlWndH*>(room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(pane, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(pane->PublicPane().GetSurface());
  ASSERT_NE(surface, nullptr);
  const auto tips = [&](const wchar_t* tip) {
    return static_cast<int>(surface->Lines().join("\n").count(QString::fromWCharArray(tip)));
  };
  const auto favourites = [&] {
    return service_test::httpGet(service.port("http"), "/collect.html?list=1&sessionId=" + key);
  };

  // The star: a favourite now.
  ::SendMessageW(tab->GetSafeHwnd(), WM_COMMAND, CAppTabItemWnd::kFavouriteId, 0);
  ASSERT_TRUE(service_test::pumpUntil([&] { return tips(L"收藏房间成功.") == 1; }))
      << surface->Lines().join("\n").toStdString() << service.log();
  EXPECT_NE(favourites().find("roomid=5001&"), std::string::npos) << favourites();
  // The chat pane's button asks again: a favourite already.
  ::SendMessageW(pane->GetSafeHwnd(), WM_COMMAND, 1125, 0);
  ASSERT_TRUE(service_test::pumpUntil([&] { return tips(L"房间已收藏.") == 1; }))
      << surface->Lines().join("\n").toStdString();
  // The star again: no longer a favourite.
  ::SendMessageW(tab->GetSafeHwnd(), WM_COMMAND, CAppTabItemWnd::kFavouriteId, 0);
  ASSERT_TRUE(service_test::pumpUntil([&] { return tips(L"取消收藏房间成功.") == 1; }))
      << surface->Lines().join("\n").toStdString();
  EXPECT_EQ(favourites().find("roomid=5001&"), std::string::npos) << favourites();
  m_core->CloseFrame(hwnd);
}

namespace {

// A click the way the user makes it: at a point of a widget, delivered to
// the window it is in (which gives the keyboard to what takes it).
void ClickAt(QWidget* widget, QPoint at) {
  ASSERT_NE(widget, nullptr);
  QWidget* top = widget->window();
  ASSERT_NE(top->windowHandle(), nullptr);
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, at));
  QCoreApplication::processEvents();
  platform::DeliverPostedMessages();
}
void ClickInto(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  ClickAt(widget, widget->rect().center());
}
void ClickInto(HWND hwnd) { ClickInto(platform::WidgetFromHandle(hwnd)); }

// Escape the way the user presses it: to the window that has the keyboard
// (none there: the key reaches no window). False when none has it.
bool PressEscape() {
  QWindow* keyboard = QGuiApplication::focusWindow();
  if (!keyboard || !keyboard->isVisible()) return false;
  QTest::keyClick(keyboard, Qt::Key_Escape);
  QCoreApplication::processEvents();
  platform::DeliverPostedMessages();
  return true;
}

// The keyboard is at a shown window (some platforms leave it a moment with
// a window just hidden).
bool KeyboardSomewhere() {
  return service_test::pumpUntil([] {
    QWindow* keyboard = QGuiApplication::focusWindow();
    return keyboard && keyboard->isVisible();
  });
}

}  // namespace

// Escape in the main frame, with two rooms open and one shown (or the
// lobby), from wherever the user clicked last: it closes both rooms, one
// after the other, and shows the lobby; a pop-up open over the frame takes
// it first and only the pop-up closes. A window of its own (a page window)
// takes its own Escape; after a dialog closed with Escape, the keyboard is
// back in the frame. In every case the next Escape closes the rooms.
TEST_F(RoomWithLobbyHost, EscapeClosesTheRoomsUnlessAPopupTakesIt) {
  enum class Where { Caption, ChatInput, MemberList, Tab, Lobby };
  enum class Open { Nothing, TargetList, FacePicker, PageWindow, DialogClosedByEscape };
  const struct Case {
    const char* name;
    Where where;
    Open open;
  } cases[] = {
      {"room caption", Where::Caption, Open::Nothing},
      {"chat input", Where::ChatInput, Open::Nothing},
      {"member list", Where::MemberList, Open::Nothing},
      {"tab title", Where::Tab, Open::Nothing},
      {"lobby control", Where::Lobby, Open::Nothing},
      {"chat input, target list", Where::ChatInput, Open::TargetList},
      {"room caption, target list", Where::Caption, Open::TargetList},
      {"chat input, face picker", Where::ChatInput, Open::FacePicker},
      {"member list, face picker", Where::MemberList, Open::FacePicker},
      {"room caption, page window", Where::Caption, Open::PageWindow},
      {"chat input, dialog closed, target list", Where::ChatInput, Open::DialogClosedByEscape},
      {"tab title, dialog closed, target list", Where::Tab, Open::DialogClosedByEscape},
  };
  CEdit lobbyControl;
  ASSERT_TRUE(
      lobbyControl.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, m_lobbyWnd->GetSafeHwnd(), 77));
  QWidget* main = platform::WidgetFromHandle(m_main->GetSafeHwnd());
  main->show();
  main->activateWindow();
  ASSERT_TRUE(service_test::pumpUntil([&] { return main->isActiveWindow(); }));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IAppFrame* first = Create(m_main->GetSafeHwnd(), 0, 5001);
    IAppFrame* second = Create(m_main->GetSafeHwnd(), 0, 5002);
    ASSERT_TRUE(first && second);
    m_core->AddAppTab(first->GetHwnd(), L"星光大道(5001)", 1, 0, 0);
    m_core->AddAppTab(second->GetHwnd(), L"欢乐时光(5002)", 1, 0, 0);
    m_core->ShowAppFrame(c.where == Where::Lobby ? m_lobbyWnd->GetSafeHwnd() : second->GetHwnd());
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
    auto* room = dynamic_cast<CChatRoomWnd*>(second);
    ASSERT_NE(room, nullptr);
    auto* bar = dynamic_cast<chat::CToolBarWnd*>(room->GetUIStore()->GetPanel(kSlotToolBar));
    auto* input = dynamic_cast<chat::CChatWnd*>(room->GetUIStore()->GetPanel(kSlotChatInput));
    CWnd* members = room->GetUIStore()->GetPanel(kSlotMemberPanel);
    ASSERT_TRUE(bar && input && members);

    switch (c.where) {
      case Where::Caption:
        ClickAt(platform::WidgetFromHandle(room->GetHwnd()), QPoint(300, 4));
        break;
      case Where::ChatInput:
        ClickInto(input->Box().GetSafeHwnd());
        break;
      case Where::MemberList:
        ClickInto(members->GetSafeHwnd());
        break;
      case Where::Tab:
        ASSERT_FALSE(m_core->TabStrip().Items().empty());
        ClickInto(m_core->TabStrip().Items().back()->GetSafeHwnd());
        break;
      case Where::Lobby:
        ClickInto(lobbyControl.GetSafeHwnd());
        break;
    }
    ASSERT_TRUE(KeyboardSomewhere());

    // What is open, and whether it closed on the first Escape.
    std::function<bool()> popupClosed = [] { return true; };
    CComBoxEx& targets = bar->TargetBox();
    const auto openTargets = [&] {
      ClickInto(targets.GetSafeHwnd());
      ASSERT_TRUE(targets.GetDroppedState());
      popupClosed = [&targets] { return !targets.GetDroppedState(); };
    };
    QPointer<QWidget> page;
    switch (c.open) {
      case Open::Nothing:
        break;
      case Open::TargetList:
        openTargets();
        break;
      case Open::FacePicker: {
        // The faces as the build installs them.
        const CString faces = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/");
        chat::FaceFiles files;
        files.catalogueFolders = {faces};
        files.resolve = [faces](const CString& pic) { return faces + L"face/" + pic; };
        bar->SetFaceFiles(files, CString(QDir::temp().filePath(QStringLiteral("escape-used-faces.xml"))));
        bar->CreateFaceWindows();
        bar->FacePicker().OnFacesChanged();  // made before with the installation's files
        ASSERT_TRUE(service_test::pumpUntil([&] { return bar->FacePicker().IsLoaded(); }));
        bar->OpenFacePicker();
        ASSERT_TRUE(service_test::pumpUntil([&] { return bar->FacePicker().IsWindowVisible() != FALSE; }));
        popupClosed = [bar] { return !bar->FacePicker().IsWindowVisible() && !bar->FacePicker().m_bShown; };
        break;
      }
      case Open::PageWindow: {
        auto* window = new CWebPageWnd();
        ASSERT_TRUE(window->Open(L"http://127.0.0.1:1/vip.html"));
        page = platform::WidgetFromHandle(window->GetSafeHwnd());
        ASSERT_TRUE(service_test::pumpUntil([&] { return page && page->isActiveWindow(); }));
        popupClosed = [&page] { return page.isNull(); };
        break;
      }
      case Open::DialogClosedByEscape: {
        // A dialog over the frame, closed with Escape; then the list.
        CBaseDlg dialog(m_main.get(), 300, 200);
        ASSERT_TRUE(dialog.Create(0, m_main.get()));
        dialog.ShowWindow(SW_SHOW);
        QPointer<QWidget> d = platform::WidgetFromHandle(dialog.GetSafeHwnd());
        ASSERT_TRUE(d);
        d->activateWindow();
        ASSERT_TRUE(service_test::pumpUntil([&] { return d->isActiveWindow(); }));
        ASSERT_TRUE(PressEscape());
        ASSERT_TRUE(service_test::pumpUntil([&] { return !d || !d->isVisible(); })) << "Escape left the dialog open";
        EXPECT_EQ(m_core->Registry().Rooms().size(), 2u) << "the dialog's Escape reached the frame";
        ASSERT_TRUE(KeyboardSomewhere()) << "after the dialog, the keyboard is at no window";
        targets.ShowDropDown(TRUE);  // opened by the program: no click gives the keyboard back
        ASSERT_TRUE(targets.GetDroppedState());
        popupClosed = [&targets] { return !targets.GetDroppedState(); };
        break;
      }
    }

    ASSERT_TRUE(PressEscape()) << "no window has the keyboard";
    if (c.open == Open::Nothing) {
      EXPECT_TRUE(m_core->Registry().Rooms().empty());
    } else {
      EXPECT_TRUE(service_test::pumpUntil(popupClosed)) << "the pop-up stayed open";
      EXPECT_EQ(m_core->Registry().Rooms().size(), 2u) << "the pop-up's Escape closed rooms";
      // The next Escape is the frame's.
      ASSERT_TRUE(KeyboardSomewhere()) << "after the pop-up, the keyboard is at no window";
      ASSERT_TRUE(PressEscape());
      EXPECT_TRUE(m_core->Registry().Rooms().empty()) << "the Escape after the pop-up closed no room";
    }
    EXPECT_EQ(m_core->Shown(), m_lobbyWnd->GetSafeHwnd());
    EXPECT_TRUE(m_core->TabStrip().Items().empty());
    // Whatever stayed (a failed row) goes before the next row.
    m_core->CloseRoomFrames();
    if (page) ::DestroyWindow(platform::HandleFromWidget(page));
    platform::DeliverPostedMessages();
  }
}
