// The member panel and its pages with fake users.
#include <gtest/gtest.h>

#include "FakeMembers.h"
#include <QImage>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

#include <functional>

#include "HtmlCtrl.h"
#include "IconDlg.h"
#include "web/HtmlSurface.h"
#include "MemberWnd.h"
#include "RoomTestHome.h"
#include "members/MemberBmpMgr.h"

using roomtest::FakeRoom;
using roomtest::FakeUser;

namespace {

std::vector<std::wstring> Ids(const MemberPageModel& m) {
  std::vector<std::wstring> out;
  for (int row = 0; row < m.RowCount(); ++row) out.push_back(m.RowRecord(row)->idText.GetString());
  return out;
}

}  // namespace

TEST(MemberPageModel, SortedPageOrdersAndReplacesItsRecords) {
  MemberPageModel page(true);
  page.AddOrUpdate(MakeMemberInfo(FakeUser(3, L"c", 5)));
  page.AddOrUpdate(MakeMemberInfo(FakeUser(2, L"b", 5)));
  page.AddOrUpdate(MakeMemberInfo(FakeUser(1, L"a", 1)));
  EXPECT_EQ(Ids(page), (std::vector<std::wstring>{L"2", L"3", L"1"}));  // equal rank: smaller id first
  page.AddOrUpdate(MakeMemberInfo(FakeUser(1, L"a", 9)));               // the level rose: moves up, listed once
  EXPECT_EQ(Ids(page), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  EXPECT_TRUE(page.Remove(L"2"));
  EXPECT_FALSE(page.Remove(L"2"));
  EXPECT_EQ(page.CopySet(0).size(), 2u);
  EXPECT_EQ(page.CopySet(2).size(), 1u);  // room level index 7 and above
}

TEST(MemberPageModel, MayorMarkMovesAndArrivalOrderPageMovesToTheEnd) {
  MemberPageModel queue(false);
  TUserData a = FakeUser(1, L"a", 1, 0, 6), b = FakeUser(2, L"b", 1, 0, 6);
  a.titleMark = 2;
  queue.AddOrUpdate(MakeMemberInfo(a));
  queue.AddOrUpdate(MakeMemberInfo(b));
  b.titleMark = 2;
  queue.AddOrUpdate(MakeMemberInfo(b));
  EXPECT_EQ(Ids(queue), (std::vector<std::wstring>{L"1", L"2"}));  // adding again moves it to the end
  EXPECT_EQ(queue.RowRecord(0)->titleMark, 0);                     // the earlier mayor lost the mark
  EXPECT_EQ(queue.RowRecord(1)->titleMark, 2);
  TUserData changed = FakeUser(1, L"a-new", 4, 0, 6);
  EXPECT_TRUE(queue.UpdateEntry(MakeMemberInfo(changed)));  // in place
  EXPECT_EQ(queue.RowRecord(0)->nickname, CString(L"a-new"));
  EXPECT_FALSE(queue.UpdateEntry(MakeMemberInfo(FakeUser(9, L"x", 1))));
}

TEST(MemberPageModel, FilterIsACaseInsensitiveSubstringOfNameOrId) {
  MemberPageModel page(true);
  for (const TUserData& u : FakeRoom()) page.AddOrUpdate(MakeMemberInfo(u));
  page.SetFilter(L"ab");
  ASSERT_EQ(page.RowCount(), 1);
  EXPECT_EQ(page.RowRecord(0)->nickname, CString(L"ABC小号"));
  page.SetFilter(L"2000");
  EXPECT_EQ(page.RowCount(), 9);
  // With a filter, row 0 is the first match, not record 0.
  page.SetFilter(L"alpha");
  EXPECT_EQ(page.SelectRow(0), 0);
  EXPECT_EQ(page.SelectedId(), CString(L"20005"));
  // Selecting a record the filter hides keeps the id but shows no row.
  EXPECT_EQ(page.SelectById(20001), -1);
  page.SetFilter(L"");
  EXPECT_EQ(page.RowCount(), 10);
  EXPECT_EQ(page.SelectedRow(), 0);  // 20001 ranks first
}

TEST(MemberPageModel, RowTips) {
  MemberInfo m = MakeMemberInfo(FakeUser(42, L"Bob", 1, 0, 0, 2));
  m.tip1 = L"level";
  EXPECT_EQ(MemberRowTip(m, 10, false), CString(L"level"));
  EXPECT_EQ(MemberRowTip(m, 50, false), CString(L"美女"));
  m.roomLevelIndex = 27;
  EXPECT_EQ(MemberRowTip(m, 50, false), CString(L"巡管"));
  EXPECT_EQ(MemberRowTip(m, 100, false), CString(L"Bob(42)"));
}

class MemberWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roomtest::EnsureApp();
    m_host = std::make_unique<CWnd>();
    ASSERT_TRUE(m_host->CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 300, 600, nullptr, 0));
  }
  std::unique_ptr<CMemberWnd> Make(int kind) {
    auto wnd = std::make_unique<CMemberWnd>();
    wnd->SetLayoutKind(kind);
    EXPECT_TRUE(wnd->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 249, 600, m_host->GetSafeHwnd(), 1));
    return wnd;
  }
  // A window listing <count> members: more than its rows show.
  std::unique_ptr<CMemberWnd> MakeWithMany(int count) {
    auto wnd = Make(1);
    m_many.clear();
    for (int i = 0; i < count; ++i) m_many.push_back(FakeUser(50000 + i, L"成员", i % 12));
    std::vector<const TUserData*> list;
    for (const TUserData& u : m_many) list.push_back(&u);
    EXPECT_EQ(wnd->SetUsers(list), 0);
    return wnd;
  }
  std::unique_ptr<CWnd> m_host;
  std::vector<TUserData> m_many;
};

TEST_F(MemberWndTest, PagesFollowTheUsersAndTabsCountThem) {
  auto wnd = Make(1);
  std::vector<TUserData> users = FakeRoom();
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);
  ASSERT_EQ(wnd->SetUsers(list), 0);
  EXPECT_EQ(wnd->SetUsers({}), -1);
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/10"));
  EXPECT_EQ(wnd->TabCaption(kTabManagers), CString(L"管理/3"));
  EXPECT_EQ(wnd->TabCaption(kTabQueue), CString(L"麦序/2"));
  // The queue keeps list order; SetUsers leaves the microphone-users page.
  const auto queue = wnd->GetQueueList();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].idText, CString(L"20004"));
  EXPECT_EQ(wnd->TabCaption(kTabMicUsers), CString(L"私麦/0"));

  // A queued user whose level changes stays in place; leaving the queue removes it.
  TUserData night = users[3];
  night.roomLevelIndex = 12;
  wnd->AddOrUpdateUser(night);
  EXPECT_EQ(wnd->GetQueueList()[0].roomLevelIndex, 12);
  night.micState = 0;
  wnd->AddOrUpdateUser(night);
  EXPECT_EQ(wnd->GetQueueList().size(), 1u);

  // The panel keeps copies: the caller's record may go away.
  {
    TUserData temp = FakeUser(30000, L"temp", 2, 0, 6);
    wnd->AddUser(temp);
  }
  EXPECT_EQ(wnd->GetQueueList().back().nickname, CString(L"temp"));
  wnd->RemoveUser(FakeUser(30000, L"", 0));
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/10"));
  EXPECT_EQ(wnd->GetUserSet(3).size(), 2u);  // room level index 14 and above

  wnd->SetUserPicture(20006, L"pic/vip.gif", L"VIP");
  EXPECT_EQ(wnd->GetUserPicture(20006), CString(L"pic/vip.gif"));
  wnd->AddOrUpdateUser(users[5]);
  bool found = false;
  for (const MemberInfo& m : wnd->GetUserSet(0))
    if (m.userId == 20006) found = m.specialAnimation == L"pic/vip.gif";
  EXPECT_TRUE(found);

  wnd->ClearUsers();
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/0"));
}

TEST_F(MemberWndTest, TabsAndLayoutByKind) {
  auto wnd = Make(1);
  EXPECT_EQ(wnd->GetCurrentTab(), kTabAll);
  wnd->ShowTab(kTabQueue);
  EXPECT_TRUE(wnd->Page(kTabQueue).IsWindowVisible());
  for (int other : {kTabAll, kTabManagers, kTabMicUsers})
    EXPECT_FALSE(wnd->Page(other).IsWindowVisible()) << other;  // one page shows at a time
  auto four = Make(4);
  EXPECT_EQ(four->TabCaption(kTabAll), CString(L"用户/0"));
  const MemberWndLayout l4 = ComputeMemberWndLayout(4, 249, 700, true);
  EXPECT_EQ(l4.searchBox.y, 700 - 281);
  EXPECT_EQ(l4.queueTab.y, 700 - 281 + 33);
  EXPECT_EQ(l4.lowerList.y + l4.lowerList.cy, 699);
  const MemberWndLayout l3 = ComputeMemberWndLayout(3, 266, 364, false);
  EXPECT_EQ(l3.micButton, (PanelBox{22, 328, 222, 36}));
  EXPECT_EQ(l3.managersTab.cx, 0);
  const MemberWndLayout l1 = ComputeMemberWndLayout(1, 249, 600, true);
  EXPECT_EQ(l1.upperList.y, 57);
  auto three = Make(3);
  three->SetMicButtonState(false);
  EXPECT_EQ(three->MicButtonState(), 1);
  three->SetMicButtonState(true);
  EXPECT_EQ(three->MicButtonState(), 0);
}

TEST_F(MemberWndTest, RowsAreDrawn) {
  auto wnd = Make(1);
  std::vector<TUserData> users = FakeRoom();
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);
  wnd->SetUsers(list);
  CMemberPage& page = wnd->Page(kTabAll);
  ASSERT_TRUE(page.IsWindowVisible());
  CRect rc;
  page.GetClientRect(&rc);
  EXPECT_GT(rc.Height(), 200);
  QWidget* widget = platform::WidgetFromHandle(page.GetSafeHwnd());
  ASSERT_NE(widget, nullptr);
  const QImage image = widget->grab().toImage();
  // Odd rows are striped and the names drawn: the first rows are not one colour.
  int dark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100) ++dark;
  EXPECT_GT(dark, 20);

  // A resting mouse shows the card of the part of the row under it; the
  // animated pictures of the visible rows advance on the page's timer.
  const MemberInfo* first = page.Model().RowRecord(0);
  ASSERT_NE(first, nullptr);
  ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(100, 5));
  EXPECT_EQ(page.ShownTip(), CString(first->nickname + L"(" + first->idText + L")"));
  ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(55, 5));
  EXPECT_EQ(page.ShownTip(), MemberRowTip(*first, 55, false));
  ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(100, 590));  // below the rows
  EXPECT_TRUE(page.ShownTip().IsEmpty());
  // Without animated pictures nothing advances (and nothing is redrawn).
  EXPECT_FALSE(page.AdvanceAnimations());
}

// The wheel, or a key that scrolls (Down at the last whole row, Page Down,
// End, Home), brings another row under the resting pointer: the card of the
// row it left goes with the scroll (its text never stands for the new row),
// and a rest of its own brings the new row's card.
TEST_F(MemberWndTest, ScrollingTakesTheOldRowsCardDown) {
  auto wnd = MakeWithMany(80);
  CMemberPage& page = wnd->Page(kTabAll);
  ASSERT_TRUE(page.IsWindowVisible());
  const int height = page.m_nItemHeight;
  CPoint screen(100, height + 5);
  page.ClientToScreen(&screen);
  const auto key = [&](UINT vk) { ::SendMessageW(page.GetSafeHwnd(), WM_KEYDOWN, vk, 0); };
  const struct {
    const char* what;
    std::function<void()> scroll;
  } cases[] = {
      {"the wheel",
       [&] {
         ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                        MAKELPARAM(screen.x, screen.y));
       }},
      {"End", [&] { key(VK_END); }},
      {"Home", [&] { key(VK_HOME); }},
      {"Page Down", [&] { key(VK_NEXT); }},
      {"Down at the last row in sight", [&] { key(VK_DOWN); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(100, height + 5));
    const CString before = page.ShownTip();
    ASSERT_FALSE(before.IsEmpty());
    const int topBefore = page.GetItemRect(0).top;
    const int rowBefore = page.HitTest(100, height + 5);
    c.scroll();
    ASSERT_NE(page.GetItemRect(0).top, topBefore) << "the list did not scroll";
    EXPECT_TRUE(page.ShownTip().IsEmpty()) << "the old row's card stayed";
    // The rest that follows shows the row now under the pointer.
    ::SendMessageW(page.GetSafeHwnd(), WM_MOUSEHOVER, 0, MAKELPARAM(100, height + 5));
    EXPECT_FALSE(page.ShownTip().IsEmpty());
    if (page.HitTest(100, height + 5) != rowBefore) EXPECT_NE(page.ShownTip(), before);
  }
}

// A click gives the list the keyboard; the keys of a list then move its
// selection and scroll the least that keeps the selected row whole in sight.
TEST_F(MemberWndTest, KeysMoveTheSelectionAndKeepItInSight) {
  auto wnd = MakeWithMany(80);
  CMemberPage& page = wnd->Page(kTabAll);
  ASSERT_TRUE(page.IsWindowVisible());
  QWidget* widget = platform::WidgetFromHandle(page.GetSafeHwnd());
  ASSERT_NE(widget, nullptr);
  m_host->GetWidget()->activateWindow();
  CRect rc;
  page.GetClientRect(&rc);
  const int rows = page.Model().RowCount(), height = page.m_nItemHeight, shown = rc.Height() / height;
  ASSERT_GT(rows * height, rc.Height() + 2 * height) << "the list must scroll";

  ::SendMessageW(page.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, height + 5));  // the second row
  ::SendMessageW(page.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, height + 5));
  ASSERT_EQ(page.Model().SelectedRow(), 1);
  EXPECT_EQ(widget->window()->focusWidget(), widget) << "a click gives the list the keyboard";
  const auto press = [&](Qt::Key k) {
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(widget, &up);
  };
  const struct Case {
    Qt::Key key;
    int selected;
  } cases[] = {
      {Qt::Key_Down, 2},         {Qt::Key_Up, 1},
      {Qt::Key_Up, 0},           {Qt::Key_Up, 0},  // stays at the first
      {Qt::Key_PageDown, shown}, {Qt::Key_End, rows - 1},
      {Qt::Key_Down, rows - 1},  {Qt::Key_PageUp, rows - 1 - shown},
      {Qt::Key_Home, 0},
  };
  for (const Case& c : cases) {
    press(c.key);
    EXPECT_EQ(page.Model().SelectedRow(), c.selected) << "key " << c.key;
    const CRect item = page.GetItemRect(c.selected);
    EXPECT_GE(item.top, rc.top) << "key " << c.key;
    EXPECT_LE(item.bottom, rc.bottom) << "key " << c.key;
  }
  // Scrolled no more than needed: the last row at the bottom edge.
  press(Qt::Key_End);
  EXPECT_EQ(page.GetItemRect(rows - 1).bottom, rc.bottom);
}

namespace {
int g_headLookups = 0;
bool CountingHeads(int code, MemberHead* out) {
  ++g_headLookups;
  out->picture.Format(L"head/%d.gif", code);
  return code != 1300;  // one code without a picture: remembered as missing too
}
std::vector<std::wstring> PageIds(const CMemberWnd& wnd, int tab) { return Ids(wnd.Page(tab).Model()); }
}  // namespace

// Entering a room sets the whole list at once: the pages come out as from
// adding the users one by one (order, marks, managers, queue), whatever the
// order of the list, and each level picture is looked up once per list.
TEST_F(MemberWndTest, WholeListAtOnceMatchesAddingOneByOne) {
  SetMemberHeadLookup(&CountingHeads);
  std::vector<TUserData> users = FakeRoom();
  users[2].titleMark = 2;  // two records with the mayor mark: the later one keeps it
  users[6].titleMark = 2;
  users[4].titleMark = 4;
  users.push_back(FakeUser(20010, L"主播", 19, 3, 6));  // a room level code of its own (1300)
  users.back().lobbyLevelIndex = 9;
  for (int i = 0; i < 40; ++i) users.push_back(FakeUser(40000 + (i * 7919) % 1000, L"成员", i % 12));
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);

  auto one = Make(1);
  for (const TUserData* u : list) one->AddUser(*u);
  one->AddUsers(list);  // the queue is set from the list, as SetUsers does
  g_headLookups = 0;
  auto whole = Make(1);
  ASSERT_EQ(whole->SetUsers(list), 0);
  for (int tab : {kTabAll, kTabManagers, kTabQueue}) {
    EXPECT_EQ(PageIds(*whole, tab), PageIds(*one, tab)) << tab;
    EXPECT_EQ(whole->TabCaption(tab), one->TabCaption(tab)) << tab;
  }
  const auto& rows = whole->Page(kTabAll).Model().Records();
  const auto& expected = one->Page(kTabAll).Model().Records();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].titleMark, expected[i].titleMark) << i;
    EXPECT_EQ(rows[i].levelImage, expected[i].levelImage) << i;
    EXPECT_EQ(rows[i].avatarImage, expected[i].avatarImage) << i;
  }
  // A few distinct codes for 51 users, each looked up once for the list
  // (when its rows are read, every page's included).
  const int lookups = g_headLookups;
  EXPECT_GT(lookups, 0);
  EXPECT_LE(lookups, 16);

  // In the member order already (as the room hands it): taken as it comes.
  users[2].titleMark = 0;  // the marks as the pages left them
  std::vector<const TUserData*> ordered;
  for (const MemberInfo& r : rows)
    for (const TUserData& u : users)
      if (u.userId == r.userId) ordered.push_back(&u);
  auto third = Make(1);
  third->SetUsers(ordered);
  EXPECT_EQ(PageIds(*third, kTabAll), PageIds(*one, kTabAll));
  SetMemberHeadLookup(nullptr);
}

// The rows of a whole list get their level and state pictures when a row is
// first read; users entering, leaving and changing before that leave every
// row, on every page, with the pictures of its own user.
TEST_F(MemberWndTest, PicturesOfAWholeListFollowTheirRowsThroughChanges) {
  SetMemberHeadLookup(&CountingHeads);
  std::vector<TUserData> users = FakeRoom();
  for (int i = 0; i < 30; ++i) users.push_back(FakeUser(50000 + i, L"成员", i % 12, 0, i % 7 == 0 ? 6 : 0));
  for (std::size_t i = 0; i < users.size(); ++i) users[i].lobbyLevelCode = 100 + static_cast<int>(i) * 10;
  std::vector<const TUserData*> list;
  for (const TUserData& u : users) list.push_back(&u);
  TUserData entering = FakeUser(50100, L"新人", 9, 1, 6);
  entering.lobbyLevelCode = 990;
  TUserData changed = users[12];
  changed.roomLevelIndex = 10;
  changed.lobbyLevelCode = 980;
  changed.micState = 6;

  g_headLookups = 0;
  auto whole = Make(1);
  ASSERT_EQ(whole->SetUsers(list), 0);
  EXPECT_EQ(g_headLookups, 0);  // no row read yet
  auto one = Make(1);
  for (const TUserData& u : users) one->AddUser(u);
  for (auto* panel : {whole.get(), one.get()}) {
    panel->RemoveUser(users[5]);
    panel->AddUser(entering);
    panel->AddOrUpdateUser(changed);
  }
  for (int tab : {kTabAll, kTabManagers, kTabQueue}) {
    const MemberPageModel& got = whole->Page(tab).Model();
    const MemberPageModel& want = one->Page(tab).Model();
    ASSERT_EQ(PageIds(*whole, tab), PageIds(*one, tab)) << tab;
    for (int row = 0; row < got.RowCount(); ++row) {
      EXPECT_EQ(got.RowRecord(row)->levelImage, want.RowRecord(row)->levelImage) << tab << " " << row;
      EXPECT_EQ(got.RowRecord(row)->avatarImage, want.RowRecord(row)->avatarImage) << tab << " " << row;
      EXPECT_EQ(got.RowRecord(row)->iconImage, want.RowRecord(row)->iconImage) << tab << " " << row;
      EXPECT_EQ(got.RowRecord(row)->tip1, want.RowRecord(row)->tip1) << tab << " " << row;
    }
  }
  EXPECT_GT(g_headLookups, 0);

  // Searching and selecting before any row is read find the same rows.
  auto fresh = Make(1);
  ASSERT_EQ(fresh->SetUsers(list), 0);
  auto eager = Make(1);
  for (const TUserData& u : users) eager->AddUser(u);
  for (auto* panel : {fresh.get(), eager.get()}) panel->Page(kTabAll).SetFilter(L"成员");
  ASSERT_EQ(fresh->Page(kTabAll).Model().RowCount(), eager->Page(kTabAll).Model().RowCount());
  EXPECT_GT(fresh->Page(kTabAll).Model().RowCount(), 0);
  EXPECT_EQ(fresh->Page(kTabAll).Model().SelectById(50003), eager->Page(kTabAll).Model().SelectById(50003));
  EXPECT_EQ(fresh->Page(kTabAll).Model().SelectedRow(), eager->Page(kTabAll).Model().SelectedRow());
  EXPECT_GE(fresh->Page(kTabAll).Model().SelectedRow(), 0);
  EXPECT_EQ(PageIds(*fresh, kTabAll), PageIds(*eager, kTabAll));
  SetMemberHeadLookup(nullptr);
}

// WM_USER+113 carries records: a list to set, one record to add, update or
// remove (owned by the panel), records to add.
TEST_F(MemberWndTest, RecordsByMessage) {
  auto wnd = Make(1);
  const HWND hwnd = wnd->GetSafeHwnd();
  std::vector<TUserData> users = FakeRoom();
  ::SendMessageW(hwnd, WM_USER + 113, 0, reinterpret_cast<LPARAM>(&users));
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/10"));
  platform::PostMessageOwned(hwnd, WM_USER + 113, 1, std::make_unique<TUserData>(FakeUser(30001, L"new", 2)));
  platform::DeliverPostedMessages();
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/11"));
  platform::PostMessageOwned(hwnd, WM_USER + 113, 3, std::make_unique<TUserData>(FakeUser(30001, L"", 0)));
  platform::DeliverPostedMessages();
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/10"));
  TUserData extra = FakeUser(30002, L"extra", 2);
  std::vector<const TUserData*> more{&extra};
  ::SendMessageW(hwnd, WM_USER + 113, 4, reinterpret_cast<LPARAM>(&more));
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/11"));
  ::SendMessageW(hwnd, WM_USER + 113, 9, 0);  // unknown: nothing
  EXPECT_EQ(wnd->TabCaption(kTabAll), CString(L"成员/11"));
}

// The legend button opens the icon legend once, on the site's page.
TEST_F(MemberWndTest, TheLegendButtonShowsTheIconLegend) {
  CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
  auto wnd = Make(1);
  const MemberWndLayout l = ComputeMemberWndLayout(1, 249, 600, false);
  ::SendMessageW(wnd->GetSafeHwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(l.legendButton.x + 5, l.legendButton.y + 5));
  ASSERT_NE(wnd->IconLegend(), nullptr);
  EXPECT_TRUE(wnd->IconLegend()->IsWindowVisible());
  CIconDlg* first = wnd->IconLegend();
  wnd->ShowIconLegend();
  EXPECT_EQ(wnd->IconLegend(), first);
  first->SetUrl(L"http://127.0.0.1/levelico.html");
  EXPECT_EQ(first->PageUrl(), CString(L"http://127.0.0.1/levelico.html"));
  EXPECT_EQ(first->GetCaption(), CString(L"图标说明"));
  wnd.reset();
  CHtmlCtrl::SetSurfaceFactory(nullptr);
}

namespace {
bool HeadsOfSpecial(int code, MemberHead* out) {
  if (code != 300) return false;
  out->picture = L"head/300.gif";
  out->special = CString(QDir::tempPath() + "/morvia-special-" + QString::number(getpid()) + ".gif");
  out->specialTip = L"会员";
  return true;
}
}  // namespace

// A member's row takes the small picture of the member's avatar and the
// special picture of the member's gender when the skin has one.
TEST_F(MemberWndTest, AvatarAndGenderedSpecialPicture) {
  const QString stem = QDir::tempPath() + "/morvia-special-" + QString::number(getpid());
  QFile female(stem + "_female.gif");
  ASSERT_TRUE(female.open(QIODevice::WriteOnly));
  female.close();
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkpath("imageheader"));
  QFile xml(folder.filePath("imageheader/imageheader.xml"));
  ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
  xml.write(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><ImageHeaders><ImageHeader type=\"2\">"
      "<Item index=\"103\" pic=\"f3\"/></ImageHeader></ImageHeaders>");
  xml.close();
  CMemberBmpMgr::Instance()->LoadTables({CString(folder.path())});
  SetMemberHeadLookup(&HeadsOfSpecial);

  TUserData her = FakeUser(20050, L"她", 5);
  her.lobbyLevelIndex = 4;
  her.lobbyLevelCode = 300;
  her.gender = 2;
  her.avatar = 103;
  const MemberInfo row = MakeMemberInfo(her, CString(), CString());
  EXPECT_EQ(row.avatarImage, CString(folder.filePath("imageheader/f3-1.bmp")));
  EXPECT_EQ(row.specialAnimation, CString(stem + "_female.gif"));
  EXPECT_EQ(row.specialTip, CString(L"会员"));
  TUserData him = her;
  him.gender = 1;  // no "_male" picture: the shared one
  EXPECT_EQ(MakeMemberInfo(him, CString(), CString()).specialAnimation, CString(stem + ".gif"));

  SetMemberHeadLookup(nullptr);
  CMemberBmpMgr::Instance()->LoadTables({});
  QFile::remove(stem + "_female.gif");
}
