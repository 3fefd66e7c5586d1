// Pictures for review, drawn offscreen into build/shots/: the lobby column
// with a filled room tree beside the tab strip with a room tab, the exit
// prompt and the about box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "FrameTestSupport.h"
#include "frame/ExitSettingDlg.h"
#include "frame/FrameLogic.h"
#include "frame/LobbyListWnd.h"
#include "frame/MainFrameCore.h"
#include "frame/VersionDlg.h"

namespace {

using namespace frametest;

using testsupport::ShotsFolder;

void Pump() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

class PaintedHost : public CWnd {
 public:
  // The main frame's own messages (tabs' show and close) go here when set.
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> route;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    LRESULT result = 0;
    if (route && route(message, wParam, lParam, &result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  void OnPaint() override {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0x3A, 0x8E, 0xE6));
  }
};

RoomTreeNode DemoList() {
  RoomTreeNode root;
  const char16_t* categories[] = {u"返回大厅", u"热点推荐", u"游戏专区", u"热点活动", u"最近访问", u"音乐"};
  int id = 100;
  for (const char16_t* name : categories) {
    RoomCategoryNode c;
    c.id = id;
    c.name = name;
    c.kind = name == std::u16string(u"返回大厅") ? 1 : 0;
    c.flags = id == 200 ? 2 : 0;
    for (int i = 0; i < (id == 200 ? 6 : 3); ++i) {
      RoomListNode r;
      r.id = id * 10 + i;
      r.kind = 1;
      r.name = std::u16string(u"房间 ") + char16_t(u'A' + i);
      r.onlineCount = 3 * i + 1;
      r.flags = i == 1 ? 1 : 0;
      c.children.push_back(r);
      c.onlineCount += r.onlineCount;
    }
    root.children.push_back(c);
    id += 100;
  }
  return root;
}

// A main frame with its lobby and caption tab strip, one room open in a tab.
class FrameWithRoomTab : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(frame.CreateEx(0, nullptr, L"墨维娅", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 680, nullptr, 0));
    ASSERT_TRUE(lobby.CreateEx(0, nullptr, L"appHallWnd", WS_CHILD | WS_VISIBLE, 2, 32, 996, 646, frame.m_hWnd, 1));
    core = std::make_unique<MainFrameCore>(&frame, lobby.m_hWnd, link, prompt, module.Resolver());
    core->CreateTabStrip();
    core->TabStrip().m_nStripWidth = 840;
    core->TabStrip().LayoutItems();
  }
  void OpenRoom() {
    core->RoomEntry().EnterRoomByLink(L"roomid=2001&visable=1&");
    core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(link.sent.back().cookie, 2001, 0, u"127.0.0.1"));
  }
  PaintedHost frame;
  PaintedHost lobby;
  FakeLobby link;
  ScriptedPrompt prompt;
  RecordingModule module;
  std::unique_ptr<MainFrameCore> core;
};

TEST_F(FrameWithRoomTab, ShotOfTheLobbyTreeAndATab) {
  CLobbyListWnd list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 646, lobby.m_hWnd, 3002));
  list.FillTree(DemoList());
  // One room open in its tab, then the lobby shown again.
  OpenRoom();
  // A scrolling notice beside it, its badge over the title's left end.
  core->TabStrip().AddItem(lobby.m_hWnd, L"今晚八点，大厅歌会不见不散", 0, 0, 1);
  // Its title scrolled in part of the way (two pixels a tick of timer 2).
  for (int tick = 0; tick < 110; ++tick) ::SendMessageW(core->TabStrip().Items().back()->m_hWnd, WM_TIMER, 2, 0);
  core->ShowAppFrame(lobby.m_hWnd);
  Pump();
  const QImage image = platform::WidgetFromHandle(frame.m_hWnd)->grab().toImage();
  EXPECT_TRUE(image.save(ShotsFolder() + "/frame-tabs.png", "PNG"));
  // The tree is drawn: the hall list's column is not one flat colour.
  const QImage column = platform::WidgetFromHandle(list.m_hWnd)->grab().toImage();
  EXPECT_TRUE(column.save(ShotsFolder() + "/lobby-tree.png", "PNG"));
  std::set<QRgb> colours;
  for (int y = 80; y < column.height(); y += 3) colours.insert(column.pixel(60, y));
  EXPECT_GT(colours.size(), 3u);
}

// The caption's tab strip takes the mouse: its tabs and their buttons are
// what a click on them reaches, not the caption underneath (which would
// start moving the window).
TEST_F(FrameWithRoomTab, TabsAndTheirButtonsTakeTheClicks) {
  OpenRoom();
  Pump();
  ASSERT_FALSE(core->TabStrip().Items().empty());
  CAppTabItemWnd* tab = core->TabStrip().Items().front();
  tab->ShowBackButton(1);
  Pump();
  QWidget* top = platform::WidgetFromHandle(frame.m_hWnd);
  QWidget* tabWidget = platform::WidgetFromHandle(tab->m_hWnd);
  ASSERT_TRUE(top && tabWidget);
  // What a click at the middle of the tab, and at its back button, hits.
  const QPoint middle = tabWidget->mapTo(top, tabWidget->rect().center());
  QWidget* hit = top->childAt(middle);
  ASSERT_NE(hit, nullptr) << "the click falls through to the caption";
  EXPECT_TRUE(hit == tabWidget || tabWidget->isAncestorOf(hit));
  CRect back;
  ::GetWindowRect(::GetDlgItem(tab->m_hWnd, CAppTabItemWnd::kBackId), &back);
  ASSERT_GT(back.Width(), 0);
  POINT centre{back.CenterPoint().x, back.CenterPoint().y};
  ::ScreenToClient(frame.m_hWnd, &centre);
  QWidget* button = top->childAt(QPoint(centre.x, centre.y));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button, platform::WidgetFromHandle(::GetDlgItem(tab->m_hWnd, CAppTabItemWnd::kBackId)));
}

// Pixels of a tab's title area that are ink, not background.
int DarkPixels(HWND tab) {
  const QImage image = platform::WidgetFromHandle(tab)->grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height() - CAppTabItemWnd::kSelectedBar; ++y)
    for (int x = 40; x < image.width() - 70; ++x)
      if (qGray(image.pixel(x, y)) < 170) ++dark;
  return dark;
}

TEST_F(FrameWithRoomTab, TabsShowWhichIsShownKeepTheirBackButtonAndTitlesAsGiven) {
  CAppTabWnd& strip = core->TabStrip();
  frame.route = [this](UINT m, WPARAM w, LPARAM l, LRESULT* r) { return core->HandleMessage(m, w, l, r); };
  PaintedHost room1, room2;
  ASSERT_TRUE(room1.CreateEx(0, nullptr, L"r1", WS_CHILD, 2, 32, 996, 646, frame.m_hWnd, 11));
  ASSERT_TRUE(room2.CreateEx(0, nullptr, L"r2", WS_CHILD, 2, 32, 996, 646, frame.m_hWnd, 12));
  // Two rooms: two tabs, each with its back and close buttons.
  strip.AddItem(room1.m_hWnd, L"R&B(3001)", 0, 1, 0);
  strip.AddItem(room2.m_hWnd, L"RB(3002)", 0, 1, 0);
  ASSERT_EQ(strip.Items().size(), 2u);
  CAppTabItemWnd* first = strip.Items().front();
  CAppTabItemWnd* second = strip.Items().back();
  for (CAppTabItemWnd* tab : {first, second}) {
    EXPECT_TRUE(tab->IsBackShown());
    ASSERT_TRUE(tab->CloseButton().m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(tab->CloseButton().m_hWnd));
  }
  // The shown frame's tab is marked; the other is not.
  core->ShowAppFrame(room2.m_hWnd);
  Pump();
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(first->IsSelected());
  const QImage marked = platform::WidgetFromHandle(second->m_hWnd)->grab().toImage();
  EXPECT_EQ(marked.pixel(marked.width() / 2, marked.height() - 1) & 0xFFFFFF, 0x1E88E5u);
  // The back button: the lobby shows, the tab's buttons keep their places
  // (its WM_SIZE (0, 0) included); the tab brings the room back.
  const CRect backBefore = [&] {
    CRect r;
    second->BackButton().GetWindowRect(&r);
    return r;
  }();
  second->SendMessage(WM_COMMAND, CAppTabItemWnd::kBackId, 0);
  Pump();
  EXPECT_FALSE(second->IsSelected());
  core->ShowAppFrame(room2.m_hWnd);
  Pump();
  CRect backAfter;
  second->BackButton().GetWindowRect(&backAfter);
  EXPECT_EQ(backAfter, backBefore);
  EXPECT_TRUE(::IsWindowVisible(second->BackButton().m_hWnd));
  EXPECT_GT(backAfter.Width(), 0);
  // "R&B" shows its "&": more ink than "RB", not an underlined B.
  core->ShowAppFrame(lobby.m_hWnd);
  Pump();
  EXPECT_GT(DarkPixels(first->m_hWnd), DarkPixels(second->m_hWnd) + 15);
  // The close button closes its room's tab.
  first->SendMessage(WM_COMMAND, CAppTabItemWnd::kCloseId, 0);
  Pump();
  EXPECT_EQ(strip.Items().size(), 1u);
  frame.route = nullptr;
}

// The prompt's three pictures are stops of the Tab key (the caption's close
// is not): Tab reaches each with its mark, and Enter or Space presses the
// one with the keyboard.
TEST(Shots, ExitPromptsPicturesAreReachedByTab) {
  EnsureApp();
  const struct Case {
    UINT target;
    Qt::Key key;
    QString text;
    int result;
  } cases[] = {
      {CExitSettingDlg::kExitHallId, Qt::Key_Return, QStringLiteral("\r"), 0x200},
      {CExitSettingDlg::kExitRoomId, Qt::Key_Space, QStringLiteral(" "), 0x800},
      {CExitSettingDlg::kChangeUserId, Qt::Key_Return, QStringLiteral("\r"), 0x400},
  };
  for (const Case& c : cases) {
    CExitSettingDlg prompt(0);
    std::vector<UINT> reached;
    bool marked = false;
    QTimer::singleShot(0, [&] {
      Pump();
      prompt.GetWidget()->activateWindow();
      for (int i = 0; i < 100 && !prompt.GetWidget()->isActiveWindow(); ++i) Pump();
      for (CBMPButton* b : {&prompt.ChangeUserButton(), &prompt.ExitRoomButton(), &prompt.ExitHallButton()})
        EXPECT_TRUE(b->TakesTab());
      const auto press = [](Qt::Key key, const QString& text) {
        QWidget* at = QApplication::focusWidget();
        if (!at) return;
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(at, &down);
        if ((at = QApplication::focusWidget())) {
          QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
          QApplication::sendEvent(at, &up);
        }
        Pump();
      };
      // Tab round the prompt to the target (at least once: the keyboard
      // comes to it by Tab).
      for (int i = 0; i < 6 && (i == 0 || ::GetDlgCtrlID(::GetFocus()) != static_cast<int>(c.target)); ++i) {
        press(Qt::Key_Tab, QStringLiteral("\t"));
        reached.push_back(static_cast<UINT>(::GetDlgCtrlID(::GetFocus())));
      }
      CWnd* button = CWnd::FromHandle(::GetFocus());
      if (button && ::GetDlgCtrlID(::GetFocus()) == static_cast<int>(c.target)) {
        // The mark: the picture with the keyboard differs from the same
        // picture without it.
        const QImage shown = button->GetWidget()->grab().toImage();
        ::SetFocus(prompt.GetSafeHwnd());
        Pump();
        marked = shown != button->GetWidget()->grab().toImage();
        press(Qt::Key_Tab, QStringLiteral("\t"));
        for (int i = 0; i < 6 && ::GetDlgCtrlID(::GetFocus()) != static_cast<int>(c.target); ++i)
          press(Qt::Key_Tab, QStringLiteral("\t"));
      }
      press(c.key, c.text);
      // Not pressed: the dialog ends here, and the case fails on its result.
      if (prompt.GetSafeHwnd() && prompt.IsWindowVisible()) prompt.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(prompt.DoModal(), c.result) << "target " << c.target;
    EXPECT_TRUE(marked) << "no focus mark on " << c.target;
    EXPECT_EQ(std::count(reached.begin(), reached.end(), CExitSettingDlg::kCloseId), 0)
        << "Tab reached the caption's close";
  }
}

// Five rooms open in the client's default strip (859 pixels): each tab is
// as wide as its title asks, whatever the others take, only the one that
// reaches the strip's end is cut there, and no title runs under a button
// of its tab (tabs-five.png).
TEST_F(FrameWithRoomTab, FiveRoomTabsKeepTheirWidthsAndTitlesClearOfTheirButtons) {
  CAppTabWnd& strip = core->TabStrip();
  strip.m_nStripWidth = 859;
  std::vector<std::unique_ptr<PaintedHost>> rooms;
  const wchar_t* titles[] = {L"星光大道", L"私人包厢(5002)", L"夜色", L"好声音之夜", L"唱响未来"};
  for (int i = 0; i < 5; ++i) {
    rooms.push_back(std::make_unique<PaintedHost>());
    ASSERT_TRUE(rooms.back()->CreateEx(0, nullptr, L"r", WS_CHILD, 2, 32, 996, 646, frame.m_hWnd, 20 + i));
    strip.AddItem(rooms.back()->m_hWnd, titles[i], 0, 1, 0);
  }
  core->ShowAppFrame(rooms[2]->m_hWnd);
  Pump();
  std::vector<TabGeometryInput> input;
  for (const wchar_t* t : titles) input.push_back({static_cast<int>(std::wcslen(t)), false, true});
  const std::vector<TabPlace> places = LayoutTabs(input, 859);
  int i = 0;
  for (CAppTabItemWnd* tab : strip.Items()) {
    SCOPED_TRACE(i);
    const TabPlace& place = places[i++];
    CRect rc;
    tab->GetWindowRect(&rc);
    ::MapWindowPoints(nullptr, strip.m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, place.x);
    EXPECT_EQ(rc.Width(), std::max(0, place.width));
    if (place.width <= 0) continue;
    const CRect title = tab->TitleRect();
    for (CBMPButton* button : {&tab->BackButton(), &tab->FavouriteButton()}) {
      if (!button->m_hWnd || !::IsWindowVisible(button->m_hWnd)) continue;
      CRect b;
      button->GetWindowRect(&b);
      ::MapWindowPoints(nullptr, tab->m_hWnd, reinterpret_cast<POINT*>(&b), 2);
      CRect overlap;
      EXPECT_FALSE(overlap.IntersectRect(&title, &b)) << "a button covers the title";
    }
  }
  EXPECT_EQ(places[0].width, 15 * (4 + 8));
  EXPECT_EQ(places[1].width, 15 * (10 + 8));
  EXPECT_EQ(places[2].width, 859 - places[2].x) << "cut at the strip's end";
  EXPECT_LE(places[3].width, 0);
  const QImage image = platform::WidgetFromHandle(frame.m_hWnd)->grab().toImage();
  EXPECT_TRUE(image.copy(0, 0, 1000, 40).save(ShotsFolder() + "/tabs-five.png", "PNG"));
}

TEST(Shots, ExitPromptAndAboutBox) {
  EnsureApp();
  CExitSettingDlg prompt(1);
  QTimer::singleShot(0, [&prompt] {
    Pump();
    EXPECT_FALSE(prompt.ExitRoomButton().IsWindowEnabled()) << "no room open: exit room is disabled";
    EXPECT_TRUE(prompt.GetWidget()->grab().save(ShotsFolder() + "/exit-prompt.png", "PNG"));
    // The disabled button cannot end the dialog.
    prompt.SendMessage(WM_COMMAND, MAKEWPARAM(CExitSettingDlg::kExitRoomId, BN_CLICKED), 0);
    prompt.SendMessage(WM_COMMAND, MAKEWPARAM(CExitSettingDlg::kChangeUserId, BN_CLICKED), 0);
  });
  EXPECT_EQ(prompt.DoModal(), 0x400);

  CExitSettingDlg withRoom(0);
  QTimer::singleShot(
      0, [&withRoom] { withRoom.SendMessage(WM_COMMAND, MAKEWPARAM(CExitSettingDlg::kExitRoomId, BN_CLICKED), 0); });
  EXPECT_EQ(withRoom.DoModal(), 0x800);
  CExitSettingDlg cancelled(0);
  QTimer::singleShot(
      0, [&cancelled] { cancelled.SendMessage(WM_COMMAND, MAKEWPARAM(CExitSettingDlg::kCloseId, BN_CLICKED), 0); });
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

  std::vector<CString> opened;
  SetBrowserLauncherForTests([&opened](const CString& url) {
    opened.push_back(url);
    return true;
  });
  class Lobby : public CWnd {
   public:
    int homePages = 0;

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == framemsg::WM_LOBBY_HOMEPAGE) ++homePages;
      return CWnd::WindowProc(message, wParam, lParam);
    }
  } lobby;
  ASSERT_TRUE(lobby.CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  CVersionDlg about;
  about.SetAgreementUrl(L"http://web.test/licence.html");
  about.SetLobbyWindow(lobby.m_hWnd);
  ASSERT_TRUE(about.Create(100, nullptr));
  about.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_TRUE(about.GetWidget()->grab().save(ShotsFolder() + "/about-box.png", "PNG"));
  // A click on the link opens the agreement; elsewhere nothing opens.
  const CPoint link = about.LinkRect().CenterPoint();
  about.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(link.x, link.y));
  about.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 100));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], CString(L"http://web.test/licence.html"));
  // The home link asks the lobby for the home page.
  EXPECT_EQ(lobby.homePages, 0);
  const CPoint home = about.HomeLinkRect().CenterPoint();
  about.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(home.x, home.y));
  platform::DeliverPostedMessages();
  EXPECT_EQ(lobby.homePages, 1);
  EXPECT_EQ(opened.size(), 1u);
  about.DestroyWindow();
  lobby.DestroyWindow();
}

TEST(Browser, OnlyWebAddressesGoToTheSystemBrowser) {
  std::vector<CString> opened;
  SetBrowserLauncherForTests([&opened](const CString& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(OpenInSystemBrowser(L" https://a.test/x "));
  EXPECT_TRUE(OpenInSystemBrowser(L"HTTP://b.test/"));
  EXPECT_FALSE(OpenInSystemBrowser(L""));
  EXPECT_FALSE(OpenInSystemBrowser(L"   "));
  EXPECT_FALSE(OpenInSystemBrowser(L"file:///etc/passwd"));
  EXPECT_FALSE(OpenInSystemBrowser(L"javascript:alert(1)"));
  EXPECT_FALSE(OpenInSystemBrowser(L"calc.exe"));
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
