// Window hooks, the leave poll of CWndEx, and the owner-drawn menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QTimer>

#include "MenuXP.h"
#include "SubclassWnd.h"
#include "WndEx.h"
#include "support.h"

using namespace testsupport;

namespace {

constexpr UINT kProbe = WM_USER + 900;

class TagHook : public CSubclassWnd {
 public:
  explicit TagHook(LRESULT tag, std::vector<LRESULT>* seen) : m_tag(tag), m_seen(seen) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kProbe) {
      m_seen->push_back(m_tag);
      if (wParam == static_cast<WPARAM>(m_tag)) return m_tag;  // answers its own
    }
    return CSubclassWnd::WindowProc(message, wParam, lParam);
  }

 private:
  LRESULT m_tag;
  std::vector<LRESULT>* m_seen;
};

class Target : public CWnd {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kProbe) return 1000;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(Subclass, NewestHookFirstAndTheWindowGetsItsProcedureBack) {
  EnsureApp();
  Target wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"t", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  const LONG_PTR original = ::GetWindowLongPtrW(wnd, GWLP_WNDPROC);
  std::vector<LRESULT> seen;
  TagHook a(1, &seen), b(2, &seen);
  EXPECT_TRUE(a.HookWindow(wnd));
  EXPECT_TRUE(b.HookWindow(wnd));
  EXPECT_EQ(wnd.SendMessage(kProbe, 0, 0), 1000);
  EXPECT_EQ(seen, (std::vector<LRESULT>{2, 1}));
  EXPECT_EQ(wnd.SendMessage(kProbe, 1, 0), 1);
  // Removing the older keeps the newer working.
  a.HookWindow(nullptr);
  seen.clear();
  EXPECT_EQ(wnd.SendMessage(kProbe, 2, 0), 2);
  EXPECT_EQ(wnd.SendMessage(kProbe, 1, 0), 1000);
  EXPECT_EQ(seen, (std::vector<LRESULT>{2, 2}));
  b.HookWindow(nullptr);
  EXPECT_EQ(::GetWindowLongPtrW(wnd, GWLP_WNDPROC), original);
  EXPECT_TRUE(a.HookWindow(nullptr));  // not hooked: nothing changes
  wnd.DestroyWindow();
}

TEST(Subclass, DestroyingTheWindowOrTheHookUnhooks) {
  EnsureApp();
  std::vector<LRESULT> seen;
  TagHook a(1, &seen);
  {
    Target wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"t", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    auto b = std::make_unique<TagHook>(2, &seen);
    a.HookWindow(wnd);
    b->HookWindow(wnd);
    b.reset();  // destroyed while hooked: takes itself out
    EXPECT_EQ(wnd.SendMessage(kProbe, 1, 0), 1);
    EXPECT_EQ(seen, (std::vector<LRESULT>{1}));
    wnd.DestroyWindow();
  }
  EXPECT_FALSE(a.IsHooked());
}

class LeaveWnd : public CWndEx {
 public:
  std::vector<WPARAM> codes;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MOUSELEAVE) codes.push_back(wParam);
    return CWndEx::WindowProc(message, wParam, lParam);
  }
};

TEST(LeavePoll, ReportsWhereTheCursorIsAndStopsOutside) {
  EnsureApp();
  LeaveWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"t", WS_POPUP | WS_VISIBLE, 500, 500, 40, 40, nullptr, 0));
  Pump();
  ::SetCursorPos(520, 520);
  Mouse(wnd, WM_MOUSEMOVE, 20, 20);
  EXPECT_TRUE(wnd.IsLeavePollRunning());
  EXPECT_TRUE(PumpUntil([&] { return !wnd.codes.empty(); }));
  EXPECT_EQ(wnd.codes.front(), kMouseInside);
  ::SetCursorPos(5, 5);
  EXPECT_TRUE(PumpUntil([&] { return wnd.codes.back() == kMouseOutside; }));
  const size_t n = wnd.codes.size();
  Pump();
  ::Sleep(30);
  Pump();
  EXPECT_EQ(wnd.codes.size(), n);  // the poll has stopped
  wnd.DestroyWindow();
}

TEST(Menu, MeasuresAndBuilds) {
  EnsureApp();
  CMenuXP menu;
  menu.AppendText(10, L"A");
  menu.AppendSeparator();
  menu.m_bBreak = TRUE;
  menu.AppendText(11, L"Copy\tCtrl+C");
  EXPECT_EQ(menu.GetMenuItemCount(), 3);
  EXPECT_TRUE(menu.GetMenuState(2) & MF_MENUBREAK);
  EXPECT_FALSE(menu.m_bBreak);
  MEASUREITEMSTRUCT mis{};
  mis.itemData = reinterpret_cast<ULONG_PTR>(menu.GetItem(0));
  menu.MeasureItem(&mis);
  EXPECT_EQ(mis.itemWidth, 130u - (CMenuXP::kMenuCheck - 1));
  EXPECT_EQ(mis.itemHeight, 26u);
  EXPECT_TRUE(menu.SetItemText(11, L"Paste"));
  EXPECT_FALSE(menu.SetItemText(99, L"x"));
  // A popup is always asked for at position 5: on a short menu it goes last.
  auto* sub = new CMenuXP;
  sub->AppendText(20, L"Sub");
  EXPECT_TRUE(menu.InsertPopup(sub, new CMenuXPText(0, L"More")));
  EXPECT_EQ(menu.GetSubMenu(3), sub);
  EXPECT_FALSE(menu.InsertPopup(nullptr, static_cast<CMenuXPItem*>(nullptr)));
  EXPECT_FALSE(menu.InsertPopup(nullptr, L"x"));
}

TEST(Menu, TrackingReturnsTheClickedCommand) {
  EnsureApp();
  CMenuXP menu;
  menu.AppendText(31, L"First");
  menu.AppendText(32, L"Second");
  menu.AppendText(33, L"Grayed");
  menu.EnableMenuItem(33, MF_GRAYED);
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    // Entries are 26 high below a 1-pixel border: the grayed one ignores the click.
    Mouse(*popup, WM_LBUTTONUP, 30, 1 + 26 * 2 + 10);
    Mouse(*popup, WM_MOUSEMOVE, 30, 1 + 26 + 10);
    Mouse(*popup, WM_LBUTTONUP, 30, 1 + 26 + 10);
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, nullptr), 32u);

  // Keys: down skips the grayed entry and wraps; Enter chooses.
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    for (int i = 0; i < 3; ++i) popup->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    popup->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, nullptr), 31u);
}

// A sub-menu opens by Right (at its first entry) and by the pointer resting
// on its entry; Left closes it back to its entry, Enter chooses in it.
TEST(Menu, SubMenuOpensByRightAndByHover) {
  EnsureApp();
  CMenuXP menu;
  auto* sub = new CMenuXP;
  sub->AppendText(41, L"Inner");
  sub->AppendText(42, L"Other");
  menu.AppendText(31, L"First");
  ASSERT_TRUE(menu.AppendPopup(sub, new CMenuXPText(0, L"More")));
  // Keys: Down to the entry, Right opens the sub-menu at its first entry,
  // Left closes it, Right again, Down, Enter chooses its second entry.
  std::vector<bool> opened;
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    popup->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    popup->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    QTimer::singleShot(0, [&] {
      CWnd* inner = sub->GetPopupWindow();
      opened.push_back(inner != nullptr);
      if (!inner) return menu.GetPopupWindow()->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0), void();
      inner->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
      QTimer::singleShot(0, [&] {
        opened.push_back(sub->GetPopupWindow() != nullptr);
        QTimer::singleShot(0, [&] {
          CWnd* again = sub->GetPopupWindow();
          opened.push_back(again != nullptr);
          if (!again) return menu.GetPopupWindow()->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0), void();
          again->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
          again->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
        });
        menu.GetPopupWindow()->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
      });
    });
    popup->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, nullptr), 42u);
  EXPECT_EQ(opened, (std::vector<bool>{true, false, true}));

  // The pointer resting on the entry opens it; a click inside chooses.
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    Mouse(*popup, WM_MOUSEMOVE, 30, 1 + 26 + 10);
    const auto look = std::make_shared<std::function<void(int)>>();
    *look = [&, look](int tries) {
      if (CWnd* inner = sub->GetPopupWindow()) {
        Mouse(*inner, WM_MOUSEMOVE, 30, 1 + 10);
        Mouse(*inner, WM_LBUTTONUP, 30, 1 + 10);
        return;
      }
      if (tries > 0)
        QTimer::singleShot(50, [look, tries] { (*look)(tries - 1); });
      else if (CWnd* p = menu.GetPopupWindow())
        p->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    };
    QTimer::singleShot(50, [look] { (*look)(40); });
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, nullptr), 41u) << "resting on the entry opened nothing";
}

// Placement within a screen's available area (here 0,30 - 1280,800 as with
// a top panel): a menu that does not fit opens the other way, or is pushed
// back inside the edge when neither way fits (a tall user menu opened low
// on an 800-pixel screen), and never starts above or left of the area.
TEST(Menu, PlacementStaysInsideTheAvailableArea) {
  const CRect area(0, 30, 1280, 800);
  struct Case {
    CPoint at;
    CSize size;
    POINT flipEnd;
    CPoint topLeft;
  } cases[] = {
      {{100, 100}, {150, 300}, {100, 100}, {100, 100}},     // fits as asked
      {{1200, 100}, {150, 300}, {1200, 100}, {1050, 100}},  // leftwards
      {{100, 700}, {150, 300}, {100, 700}, {100, 400}},     // upwards, ending at the point
      {{100, 262}, {150, 620}, {100, 262}, {100, 180}},     // neither way: against the bottom
      {{100, 400}, {150, 900}, {100, 400}, {100, 30}},      // taller than the area: from its top
      {{600, 500}, {150, 400}, {450, 520}, {600, 120}},     // a sub-menu upwards ends at its entry's bottom
      {{1250, 100}, {150, 100}, {1140, 100}, {990, 100}},   // a sub-menu leftwards ends at its parent's left
      {{-50, 10}, {150, 100}, {-50, 10}, {0, 30}},          // above and left of the area
  };
  for (const Case& c : cases) {
    const CRect r = CMenuXP::PlacePopup(c.at, c.size, area, c.flipEnd);
    EXPECT_EQ(r.TopLeft(), c.topLeft) << c.at.x << "," << c.at.y;
    EXPECT_EQ(r.Size(), c.size);
  }
}

// A real menu with more entries than fit below the point it is opened at,
// near the bottom right corner of the screen: every entry is on the screen.
TEST(Menu, TallMenuOpenedLowStaysOnTheScreen) {
  EnsureApp();
  CMenuXP menu;
  for (UINT id = 1; id <= 20; ++id) menu.AppendText(id, L"Entry");
  const CRect area = CMenuXP::AvailableAreaAt(0, 0);
  ASSERT_GT(area.Height(), 26 * 20);
  CRect placed;
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    popup->GetWindowRect(&placed);
    popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  });
  menu.TrackPopupMenu(TPM_RETURNCMD, area.right - 10, area.bottom - 10 - 26 * 20 / 2, nullptr);
  ASSERT_FALSE(placed.IsRectEmpty());
  EXPECT_GE(placed.Height(), 26 * 20);
  EXPECT_GE(placed.left, area.left);
  EXPECT_GE(placed.top, area.top);
  EXPECT_LE(placed.right, area.right);
  EXPECT_LE(placed.bottom, area.bottom);
}

// The popup as drawn: the check mark is one connected mark, and only the
// entry that opens a sub-menu has an arrow at its right end.
TEST(Menu, CheckMarkIsOneMarkAndSubMenusShowAnArrow) {
  EnsureApp();
  CMenuXP menu;
  menu.AppendText(71, L"Checked");
  menu.CheckMenuItem(71, MF_CHECKED);
  menu.AppendText(72, L"Plain");
  auto* sub = new CMenuXP;
  sub->AppendText(80, L"Inside");
  menu.AppendPopup(sub, new CMenuXPText(0, L"More"));
  QImage shot;
  QImage selectedShot;
  QTimer::singleShot(0, [&] {
    CWnd* popup = menu.GetPopupWindow();
    ASSERT_NE(popup, nullptr);
    Pump();
    shot = Grab(*popup).convertToFormat(QImage::Format_RGB32);
    Mouse(*popup, WM_MOUSEMOVE, 30, 1 + 26 * 2 + 10);
    Pump();
    selectedShot = Grab(*popup).convertToFormat(QImage::Format_RGB32);
    popup->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  });
  menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, nullptr);
  ASSERT_FALSE(shot.isNull());

  // Check mark: every pixel of its colour in the icon column of the first
  // entry, reached from any one of them through 8-connected neighbours.
  const QRgb mark = qRgb(0x6C, 0x79, 0x85);
  std::vector<QPoint> cells;
  for (int y = 1; y < 1 + 26; ++y)
    for (int x = 0; x < 26; ++x)
      if (shot.pixel(x, y) == mark) cells.push_back(QPoint(x, y));
  ASSERT_GE(cells.size(), 15u);
  std::vector<QPoint> reached{cells.front()}, todo{cells.front()};
  while (!todo.empty()) {
    const QPoint p = todo.back();
    todo.pop_back();
    for (const QPoint& c : cells)
      if (std::abs(c.x() - p.x()) <= 1 && std::abs(c.y() - p.y()) <= 1 &&
          std::find(reached.begin(), reached.end(), c) == reached.end()) {
        reached.push_back(c);
        todo.push_back(c);
      }
  }
  EXPECT_EQ(reached.size(), cells.size()) << "the check mark falls apart";

  // Arrow: pixels of the text colour near the right end of the sub-menu
  // entry (also when it is selected), none there on a plain entry.
  auto inkAtRightEnd = [](const QImage& img, int entry, QRgb ink) {
    int n = 0;
    for (int y = 1 + 26 * entry; y < 1 + 26 * (entry + 1); ++y)
      for (int x = img.width() - 16; x < img.width() - 2; ++x)
        if (img.pixel(x, y) == ink) ++n;
    return n;
  };
  auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
  const QRgb text = rgb(menu.m_clrText), selectedText = rgb(menu.m_clrSelectedText);
  EXPECT_GE(inkAtRightEnd(shot, 2, text), 10);
  EXPECT_EQ(inkAtRightEnd(shot, 1, text), 0);
  EXPECT_GE(inkAtRightEnd(selectedShot, 2, selectedText), 10);
}

}  // namespace
