// The tree window: notifications of clicks, double clicks and long clicks
// with a test clock, toggling, keys, scrolling, pointers of deleted items,
// dragging (threshold, shaped window, drops, refused drops), a tree that
// its parent destroys from a notification, and the release of everything
// the tree made.
#include <gtest/gtest.h>

#include "../controls/support.h"
#include "BitmapPool.h"
#include "KeyedImage.h"
#include "TreeCtrl_Plus.h"

using namespace testsupport;

namespace {

// A copy of one notification's fields. The item may have been deleted since, so the pointer is
// good for comparing, not for reading.
struct Note {
  UINT code;
  UINT flags;
  CTreeItem* item;
};

// The parent of the trees. It records what they send and can act on a notification while the tree
// is still in the middle of sending it.
class NotifyHost : public CWnd {
 public:
  BOOL CreateAt(int x, int y, int w, int h) {
    return CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, 0);
  }
  std::vector<Note> notes;
  std::function<void(const TreePlusNotify&)> onNotify;
  // An event of 0 matches every flag. Otherwise one common bit is enough, so a click that also
  // carries hit flags still counts as a click.
  int Count(UINT code, UINT event) const {
    int n = 0;
    for (const Note& x : notes)
      if (x.code == code && (event == 0 || (x.flags & event))) ++n;
    return n;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const auto* n = reinterpret_cast<const TreePlusNotify*>(lParam);
      // Mouse moves are left out of the record, so that the last note and the counts speak about
      // clicks and selections. The callback still gets them.
      if (n->code != TPN_MOUSEACTION || !(n->flags & TPE_MOUSEMOVE)) notes.push_back({n->code, n->flags, n->item});
      if (onNotify) onNotify(*n);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Made with new and handed to a tree through InsertItem. The state is added with OR, so bits the
// constructor has set remain.
CTreeItem* Item(const wchar_t* name, int height = 20, UINT state = 0) {
  auto* item = new CTreeItem;
  item->SetText(name);
  item->m_nHeight = height;
  item->m_uState |= state;
  return item;
}

// Gives each test a fresh host and a clock that moves only when the test moves it. Press lengths
// are therefore exact and need no waiting.
class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(host.CreateAt(300, 200, 300, 300));
    ::SetCursorPos(0, 0);
  }
  void TearDown() override {
    host.DestroyWindow();
    Singleton<BitmapPool>::Destroy();
  }
  // A tree 200 x 100 at (10, 10) of the host, with its clock.
  std::unique_ptr<CTreeCtrl_Plus> MakeTree(DWORD exStyle = 0) {
    auto tree = std::make_unique<CTreeCtrl_Plus>();
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(tree->Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 110), &host, 7, exStyle));
    // The function reads the member at every call, so a later now += 600 is seen by the tree at
    // once.
    tree->SetClock([this] { return now; });
    return tree;
  }
  // The time between press and release decides the kind of click: in these tests 120 is a short
  // one and 600 a long one.
  void Click(CTreeCtrl_Plus& t, int x, int y, DWORD held) {
    Mouse(t, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    now += held;
    Mouse(t, WM_LBUTTONUP, x, y);
  }
  NotifyHost host;
  DWORD now = 100000;
};

TEST_F(TreeFixture, ShortClickOnAFolderSelectsExpandsAndClicksLater) {
  auto tree = MakeTree();
  CTreeItem* folder = tree->InsertItem(Item(L"folder"));
  tree->InsertItem(Item(L"child"), folder);
  tree->InsertItem(Item(L"other"));
  // The root counts as visible too: root, folder and other make 3. The child is added when the
  // folder opens, which makes 4.
  EXPECT_EQ(tree->GetRootItem()->m_nVisibleCount, 3);
  Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
  ASSERT_EQ(host.Count(TPN_SELCHANGED, 0), 1);
  EXPECT_EQ(host.notes[0].item, folder);
  EXPECT_EQ(host.notes[0].flags & kHitHasChildren, kHitHasChildren);
  EXPECT_FALSE(folder->IsExpanded()) << "toggled at the release";
  now += 120;
  Mouse(*tree, WM_LBUTTONUP, 30, 5);
  EXPECT_TRUE(folder->IsExpanded());
  EXPECT_EQ(tree->GetRootItem()->m_nVisibleCount, 4);
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_CLICK), 0) << "the click comes 100 ms later";
  // The delayed click comes from a real timer, not from the test's clock, so messages have to be
  // processed until it arrives.
  EXPECT_TRUE(PumpUntil([&] { return host.Count(TPN_MOUSEACTION, TPE_CLICK) == 1; }));
  EXPECT_EQ(host.notes.back().item, folder);
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_LONGCLICK), 0);
}

TEST_F(TreeFixture, LongPressSendsALongClickAndTogglesNothing) {
  auto tree = MakeTree();
  CTreeItem* folder = tree->InsertItem(Item(L"folder"));
  tree->InsertItem(Item(L"child"), folder);
  Click(*tree, 30, 5, 600);
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_LONGCLICK), 1);
  EXPECT_FALSE(folder->IsExpanded());
  // Waits 150 real milliseconds, longer than the delay of a click, so that a click queued by
  // mistake would show up.
  Pump();
  ::Sleep(150);
  Pump();
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_CLICK), 0);
}

TEST_F(TreeFixture, DoubleClickOnTheSelectedItem) {
  auto tree = MakeTree();
  CTreeItem* leaf = tree->InsertItem(Item(L"leaf"));
  // On the test's clock the press is at 0, the release at 80, the double click at 230 and its
  // release at 290.
  Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
  now += 80;
  Mouse(*tree, WM_LBUTTONUP, 30, 5);
  now += 150;
  Mouse(*tree, WM_LBUTTONDBLCLK, 30, 5, MK_LBUTTON);
  now += 60;
  Mouse(*tree, WM_LBUTTONUP, 30, 5);
  ASSERT_EQ(host.Count(TPN_MOUSEACTION, TPE_DBLCLK), 1);
  EXPECT_EQ(host.notes.back().item, leaf);
  Pump();
  ::Sleep(150);
  Pump();
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_CLICK), 0) << "the double click came 230 ms after the press";
  // A double click on another item is a press there.
  CTreeItem* second = tree->InsertItem(Item(L"second"));
  // With rows of 20, y = 25 is in the second one, which is not selected.
  Mouse(*tree, WM_LBUTTONDBLCLK, 30, 25, MK_LBUTTON);
  EXPECT_EQ(tree->GetFirstSelectedItem(), second);
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_DBLCLK), 1);
  Mouse(*tree, WM_LBUTTONUP, 30, 25);
}

TEST_F(TreeFixture, RightButtonAndClicksOnEmptySpace) {
  auto tree = MakeTree();
  CTreeItem* a = tree->InsertItem(Item(L"a"));
  Mouse(*tree, WM_RBUTTONDOWN, 30, 5);
  Mouse(*tree, WM_RBUTTONUP, 30, 5);
  EXPECT_EQ(tree->GetFirstSelectedItem(), a);
  EXPECT_EQ(host.Count(TPN_MOUSEACTION, TPE_RBUTTONUP), 1);
  // The only row ends at 20, so y = 90 hits no item.
  Mouse(*tree, WM_RBUTTONUP, 30, 90);
  EXPECT_EQ(host.notes.back().flags, TPE_RBUTTONUP | kTreeNoItem);
  Mouse(*tree, WM_LBUTTONDOWN, 30, 90, MK_LBUTTON);
  EXPECT_EQ(tree->GetFirstSelectedItem(), nullptr) << "a press on empty space clears the selection";
  EXPECT_FALSE(a->IsSelected());
  EXPECT_EQ(host.notes.back().code, TPN_SELCHANGED);
  EXPECT_EQ(host.notes.back().item, nullptr);
  Mouse(*tree, WM_LBUTTONUP, 30, 90);
}

TEST_F(TreeFixture, CollapsingShrinksTheScrollRange) {
  auto tree = MakeTree();
  CTreeItem* group = tree->InsertItem(Item(L"group", 24, TIS_EXPANDED));
  for (int i = 0; i < 10; ++i) tree->InsertItem(Item(L"room", 20), group);
  skin::ScrollInfo si;
  skin::GetScrollInfo(*tree, SB_VERT, &si);
  // One group of 24 and ten rooms of 20 make 224, seen through a window 100 high.
  EXPECT_EQ(si.nMax, 224);
  EXPECT_EQ(si.nPage, 100u);
  tree->Expand(group, 1);
  EXPECT_EQ(tree->GetRootItem()->m_nVisibleCount, 2);
  skin::GetScrollInfo(*tree, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 0) << "everything fits";
  // Selecting an item inside the collapsed branch opens it and scrolls to it.
  CTreeItem* last = tree->GetLastChildItem(group);
  tree->SelectItem(last);
  EXPECT_TRUE(group->IsExpanded());
  const int pos = skin::GetScrollPos(*tree, SB_VERT);
  // The range runs from 0 to 224 inclusive, so with a page of 100 the last position is 224 - 100 +
  // 1 = 125. There, y = 95 is 220 in the content, inside the last row (204 to 223).
  EXPECT_EQ(pos, 224 - 99);
  RECT row{};
  EXPECT_EQ(tree->ItemFromPoint(&row, 30, 95), last);
}

TEST_F(TreeFixture, KeysMoveSelectAndToggle) {
  auto tree = MakeTree();
  CTreeItem* a = tree->InsertItem(Item(L"a"));
  CTreeItem* a1 = tree->InsertItem(Item(L"a1"), a);
  CTreeItem* b = tree->InsertItem(Item(L"b"));
  // Together with a and b this makes ten rows, or 200 pixels, even while a is closed, so End and
  // Page Down have to scroll.
  for (int i = 0; i < 8; ++i) tree->InsertItem(Item(L"c"));
  ::SetActiveWindow(host);
  tree->SetFocus();
  Pump();
  ASSERT_TRUE(tree->HasKeyboardFocus()) << "the test needs the focus";
  // Feeds a key to the tree the way a message loop would. The result tells whether the tree used
  // it.
  auto key = [&](int vk) {
    MSG msg{*tree, WM_KEYDOWN, static_cast<WPARAM>(vk), 0, 0, {}};
    return tree->PreTranslateMessage(&msg);
  };
  // Nothing is selected yet, so the first Down takes the first item.
  EXPECT_TRUE(key(VK_DOWN));
  EXPECT_EQ(tree->GetFirstSelectedItem(), a);
  EXPECT_TRUE(key(VK_RIGHT));
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_TRUE(key(VK_DOWN));
  EXPECT_EQ(tree->GetFirstSelectedItem(), a1);
  EXPECT_TRUE(key(VK_DOWN));
  EXPECT_EQ(tree->GetFirstSelectedItem(), b);
  EXPECT_TRUE(key(VK_UP));
  EXPECT_EQ(tree->GetFirstSelectedItem(), a1) << "into the expanded sibling";
  EXPECT_TRUE(key(VK_UP));
  EXPECT_EQ(tree->GetFirstSelectedItem(), a);
  EXPECT_TRUE(key(VK_SUBTRACT));
  EXPECT_FALSE(a->IsExpanded());
  EXPECT_TRUE(key(VK_SPACE));
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_TRUE(key(VK_LEFT));
  EXPECT_TRUE(key(VK_END));
  EXPECT_EQ(tree->GetFirstSelectedItem(), tree->GetVisibleRows().back());
  EXPECT_GT(skin::GetScrollPos(*tree, SB_VERT), 0);
  EXPECT_TRUE(key(VK_HOME));
  EXPECT_EQ(tree->GetFirstSelectedItem(), a);
  EXPECT_EQ(skin::GetScrollPos(*tree, SB_VERT), 0);
  // Page Down: the last visible item, then, from there, a page further.
  EXPECT_TRUE(key(VK_NEXT));
  // The index counts from 0, so 4 is the fifth row.
  int index = -1;
  CTreeItem* lastVisible = tree->GetLastVisibleItem(&index);
  EXPECT_EQ(tree->GetFirstSelectedItem(), lastVisible);
  EXPECT_EQ(index, 4) << "five rows of 20 in 100 pixels";
  EXPECT_TRUE(key(VK_NEXT));
  EXPECT_GT(skin::GetScrollPos(*tree, SB_VERT), 0);
  EXPECT_EQ(tree->GetFirstSelectedItem(), tree->GetLastVisibleItem(nullptr));
  EXPECT_NE(tree->GetFirstSelectedItem(), lastVisible);
  EXPECT_TRUE(key(VK_PRIOR));
  EXPECT_EQ(tree->GetFirstSelectedItem(), tree->GetFirstVisibleItem(nullptr));
  // A key the tree has no use for is passed on.
  EXPECT_FALSE(key('A'));
  const int selections = host.Count(TPN_SELCHANGED, 0);
  // Ten of the keys above move the selection: three Down, two Up, End, Home, two Page Down and one
  // Page Up. The check asks for at least nine.
  EXPECT_GE(selections, 9);
  // Without the focus the keys are not the tree's.
  host.SetFocus();
  Pump();
  EXPECT_FALSE(key(VK_DOWN));
}

TEST_F(TreeFixture, DeletingClearsHotFocusAndDraggedPointers) {
  auto tree = MakeTree(WS_EX_ACCEPTFILES);
  CTreeItem* a = tree->InsertItem(Item(L"a"));
  tree->InsertItem(Item(L"b"));
  Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
  // One pixel is too little to start a drag, but the pressed item is already remembered as the one
  // to be dragged.
  Mouse(*tree, WM_MOUSEMOVE, 31, 6, MK_LBUTTON);
  EXPECT_EQ(tree->GetHotItem(), a);
  EXPECT_EQ(tree->GetFocusItem(), a);
  EXPECT_EQ(tree->GetDraggedItem(), a);
  tree->DeleteItem(a);
  EXPECT_EQ(tree->GetHotItem(), nullptr);
  EXPECT_EQ(tree->GetFocusItem(), nullptr);
  EXPECT_EQ(tree->GetDraggedItem(), nullptr);
  EXPECT_EQ(tree->GetFirstSelectedItem(), nullptr);
  EXPECT_FALSE(tree->IsDragging());
  // The button still counts as down when its item is gone. The move and the release must cope with
  // that and start no drag.
  Mouse(*tree, WM_MOUSEMOVE, 80, 50, MK_LBUTTON);
  Mouse(*tree, WM_LBUTTONUP, 80, 50);
  // The root and b.
  EXPECT_EQ(tree->GetRootItem()->m_nCount, 2);
}

TEST_F(TreeFixture, DragThresholdShapedWindowAndDrops) {
  auto tree = MakeTree(WS_EX_ACCEPTFILES);
  CTreeItem* a = tree->InsertItem(Item(L"a", 20, TIS_EXPANDED));
  CTreeItem* a1 = tree->InsertItem(Item(L"a1", 20, TIS_HASCHILDREN), a);
  CTreeItem* b = tree->InsertItem(Item(L"b", 20, TIS_HASCHILDREN));
  CTreeItem* c = tree->InsertItem(Item(L"c"));
  Pump();
  // Presses at one height, first moves a single pixel and then far enough to start a drag, and
  // drops at the other height. The rows start at 0 (a), 20 (a1), 40 (b) and 60 (c).
  auto drag = [&](int fromY, int toY) {
    Mouse(*tree, WM_LBUTTONDOWN, 30, fromY, MK_LBUTTON);
    Mouse(*tree, WM_MOUSEMOVE, 31, fromY + 1, MK_LBUTTON);
    EXPECT_EQ(tree->GetDragWnd(), nullptr) << "inside the system drag rectangle";
    Mouse(*tree, WM_MOUSEMOVE, 40, toY, MK_LBUTTON);
    EXPECT_NE(tree->GetDragWnd(), nullptr);
    const POINT p = ScreenPoint(*tree, 40, toY);
    ::SetCursorPos(p.x, p.y);
    // The clock belongs to the fixture and keeps growing over the three drags.
    now += 600;  // a long press: the release toggles nothing
    Mouse(*tree, WM_LBUTTONUP, 40, toY);
    EXPECT_EQ(tree->GetDragWnd(), nullptr);
    EXPECT_FALSE(tree->IsDragging());
  };
  // c onto b (a folder by its flag).
  drag(65, 45);
  EXPECT_EQ(c->m_pParent, b);
  // a onto its own child a1: refused, the tree stays whole.
  drag(5, 25);
  EXPECT_EQ(a->m_pParent, tree->GetRootItem());
  EXPECT_EQ(a1->m_pParent, a);
  // The root and the four items: a refused drop neither loses nor doubles one.
  EXPECT_EQ(tree->GetRootItem()->m_nCount, 5);
  // a1 onto empty space below the rows: to the top level.
  drag(25, 95);
  // At most four rows of 20 are shown, so y = 95 is below the last one.
  EXPECT_EQ(a1->m_pParent, tree->GetRootItem());
  EXPECT_EQ(tree->GetRootItem()->m_nCount, 5);
}

TEST_F(TreeFixture, NoDragWithoutAcceptFiles) {
  auto tree = MakeTree();
  tree->InsertItem(Item(L"a"));
  tree->InsertItem(Item(L"b", 20, TIS_HASCHILDREN));
  Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
  // Moves 25 pixels down onto b, which could take the item as a folder. Only the style missing
  // from MakeTree keeps the drag from starting.
  Mouse(*tree, WM_MOUSEMOVE, 40, 30, MK_LBUTTON);
  EXPECT_FALSE(tree->IsDragging());
  EXPECT_EQ(tree->GetDragWnd(), nullptr);
  Mouse(*tree, WM_LBUTTONUP, 40, 30);
  EXPECT_EQ(tree->GetRootItem()->m_pChild->m_pNext->m_pChild, nullptr);
}

TEST_F(TreeFixture, TheDragWindowIsShapedByTheItemsDrawing) {
  auto tree = MakeTree(WS_EX_ACCEPTFILES);
  tree->InsertItem(Item(L"拖动的项目"));
  tree->InsertItem(Item(L"b", 20, TIS_HASCHILDREN));
  Pump();
  Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
  Mouse(*tree, WM_MOUSEMOVE, 40, 30, MK_LBUTTON);
  CTransDragWnd* wnd = tree->GetDragWnd();
  ASSERT_NE(wnd, nullptr);
  // The shape is not there at once; it comes while messages are processed.
  EXPECT_TRUE(PumpUntil([&] { return wnd->HasShape(); }));
  CRgn rgn;
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first.
  rgn.CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(::GetWindowRgn(*wnd, rgn), ERROR);
  RECT box{};
  rgn.GetRgnBox(&box);
  EXPECT_GT(box.right - box.left, 10) << "the text is kept";
  EXPECT_FALSE(rgn.PtInRegion(0, 0)) << "the magenta background is cut out";
  CRect wr;
  wnd->GetWindowRect(&wr);
  const POINT p = ScreenPoint(*tree, 40, 30);
  // The window hangs 20 to the right of the mouse position and 4 below it.
  EXPECT_EQ(wr.TopLeft(), CPoint(p.x + 20, p.y + 4));
  Mouse(*tree, WM_LBUTTONUP, 40, 30);
}

// Runs four cases: the tree object is deleted on a selection change (0), on a mouse move (1) or on
// a long click (2), or only its window is destroyed on a selection change (3). In each, the tree
// is still inside the handler that sent the notification.
TEST_F(TreeFixture, DestroyedByItsParentInsideItsOwnHandlers) {
  for (int when = 0; when < 4; ++when) {
    SCOPED_TRACE(when);
    // Taken out of the unique_ptr because the callback deletes the tree; a second owner would
    // delete it again.
    auto* tree = MakeTree(WS_EX_ACCEPTFILES).release();
    CTreeItem* folder = tree->InsertItem(Item(L"folder"));
    tree->InsertItem(Item(L"child"), folder);
    bool gone = false;
    host.onNotify = [&](const TreePlusNotify& n) {
      if (gone) return;
      // This now is a local flag that hides the fixture's clock of the same name. The clock is
      // advanced further down, outside the callback.
      const bool now = (when == 0 && n.code == TPN_SELCHANGED) ||
                       (when == 1 && n.code == TPN_MOUSEACTION && (n.flags & TPE_MOUSEMOVE)) ||
                       (when == 2 && n.code == TPN_MOUSEACTION && (n.flags & TPE_LONGCLICK));
      if (when == 3 && n.code == TPN_SELCHANGED) {
        gone = true;
        tree->DestroyWindow();  // the window goes, the object stays
        return;
      }
      if (now) {
        // Set before the delete, so that a notification sent while the tree is being destroyed
        // returns at once.
        gone = true;
        delete tree;
      }
    };
    Mouse(*tree, WM_LBUTTONDOWN, 30, 5, MK_LBUTTON);
    if (!gone) Mouse(*tree, WM_MOUSEMOVE, 31, 6, MK_LBUTTON);
    if (!gone) {
      now += 700;
      Mouse(*tree, WM_LBUTTONUP, 31, 6);
    }
    EXPECT_TRUE(gone);
    if (when == 3) {
      EXPECT_EQ(tree->GetSafeHwnd(), nullptr);
      // Only the root is left and counted; the object can still be asked after its window is gone.
      EXPECT_EQ(tree->GetRootItem()->m_nCount, 1) << "the items went with the window";
      delete tree;
    }
    // The callback refers to locals of this round, while the host lives on, so it has to be
    // removed before they go.
    host.onNotify = nullptr;
    Pump();
  }
}

TEST_F(TreeFixture, EverythingTheTreeMadeIsReleased) {
  // Pooled images stay in the pool: load them first.
  HBITMAP pooled = nullptr;
  // Only the loading matters here, so both calls may write to the same handle.
  BitmapPool::Instance()->GetBitmap(ResolveSkinPath(L"controls/tree/TreeSign.bmp"), &pooled);
  BitmapPool::Instance()->GetBitmap(GetSkinFolder() + L"controls/scrollbar/ScrollBar.bmp", &pooled);
  Pump();
  // Widgets waiting for deletion from before are removed now. Otherwise they would go during the
  // test and make the count smaller.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Kept keyed images (the scroll bar's pieces) are shared by every window,
  // as the pool is: counted empty on both sides.
  skin::ClearKeyedImages();
  const size_t before = platform::GdiObjectCount();
  {
    auto tree = MakeTree(WS_EX_ACCEPTFILES);
    for (int g = 0; g < 5; ++g) {
      CTreeItem* group = tree->InsertItem(Item(L"group", 24, TIS_EXPANDED));
      group->SetExpandSign(L"controls/tree/TreeSign.bmp");
      for (int i = 0; i < 5; ++i) tree->InsertItem(Item(L"room"), group);
    }
    Pump();
    tree->SelectItem(tree->GetRootItem()->m_pChild);
    // The move of 55 pixels starts a drag, so the tree is destroyed while its drag window exists.
    Mouse(*tree, WM_LBUTTONDOWN, 40, 5, MK_LBUTTON);
    Mouse(*tree, WM_MOUSEMOVE, 40, 60, MK_LBUTTON);
    ASSERT_NE(tree->GetDragWnd(), nullptr);
    Pump();
    EXPECT_TRUE(tree->m_bBackgroundCached);
    // Shows that the counter does react to the tree; without this, equal counts at the end would
    // prove nothing.
    EXPECT_GT(platform::GdiObjectCount(), before);
    // Gone in the middle of a drag.
  }
  Pump();
  // Widgets (and the regions they own) go once the event loop deletes them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  skin::ClearKeyedImages();
  EXPECT_EQ(platform::GdiObjectCount(), before);
}

}  // namespace
