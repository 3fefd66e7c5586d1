// The tree's logic without a window: sorted insertion, counts and levels
// through inserts, moves, deletions and expansion, the visible order, row
// geometry with rows of mixed heights, key targets, click timing, drag
// decisions, and a tree of 10,000 nodes.
#include <gtest/gtest.h>

#include <random>

#include "TreeModel.h"

namespace {

using skin::TreeModel;

CTreeItem* Named(const wchar_t* name, int height = 20, int tag = 0) {
  auto* item = new CTreeItem;
  item->SetText(name);
  item->m_nHeight = height;
  item->m_vecInscape[1].m_nUserValue = tag;
  return item;
}

std::vector<CTreeItem*> Children(CTreeItem* parent) {
  std::vector<CTreeItem*> out;
  for (CTreeItem* c = parent->m_pChild; c; c = c->m_pNext) out.push_back(c);
  return out;
}

std::wstring Names(CTreeItem* parent) {
  std::wstring s;
  for (CTreeItem* c : Children(parent)) s += std::wstring(c->GetText().GetString()) + L" ";
  return s;
}

// Recomputes every count, level and link from the structure alone and
// compares it with what the model keeps.
void ExpectConsistent(CTreeItem* item, int level = 0) {
  EXPECT_EQ(item->m_nLevel, level);
  int count = 1, visible = 0;
  CTreeItem* prev = nullptr;
  for (CTreeItem* c = item->m_pChild; c; c = c->m_pNext) {
    EXPECT_EQ(c->m_pParent, item);
    EXPECT_EQ(c->m_pPrev, prev);
    ExpectConsistent(c, level + 1);
    count += c->m_nCount;
    visible += c->m_nVisibleCount;
    prev = c;
  }
  EXPECT_EQ(item->m_pLastChild, prev);
  EXPECT_EQ(item->m_nCount, count);
  EXPECT_EQ(item->m_nVisibleCount, 1 + (item->IsExpanded() ? visible : 0));
}

TEST(TreeModel, SortedInsertKeepsCompareOrderAndPutsEqualNamesNewestFirst) {
  TreeModel m;
  CTreeItem* group = m.Insert(Named(L"group"), TPI_ROOT, TPI_LAST);
  group->m_uStyle |= TIS_SORTCHILDREN;
  // The place asked for does not matter under a sorting parent.
  m.Insert(Named(L"b", 20, 1), group, TPI_LAST);
  m.Insert(Named(L"c", 20, 2), group, TPI_LAST);
  m.Insert(Named(L"a", 20, 3), group, TPI_FIRST);
  m.Insert(Named(L"b", 20, 4), group, TPI_LAST);
  EXPECT_EQ(Names(group), L"a b b c ");
  const auto kids = Children(group);
  EXPECT_EQ(kids[1]->m_vecInscape[1].m_nUserValue, 4) << "the newer of two equal names goes first";
  EXPECT_EQ(kids[2]->m_vecInscape[1].m_nUserValue, 1);
  // A comparison of the owner's replaces the names.
  m.SetCompare(
      [](CTreeItem* a, CTreeItem* b) { return b->m_vecInscape[1].m_nUserValue - a->m_vecInscape[1].m_nUserValue; });
  m.SortChildren(group);
  std::vector<int> tags;
  for (CTreeItem* c : Children(group)) tags.push_back(c->m_vecInscape[1].m_nUserValue);
  EXPECT_EQ(tags, (std::vector<int>{4, 3, 2, 1}));
  ExpectConsistent(m.Root());
}

TEST(TreeModel, SortingAllChildrenMatchesReinsertingThemOneByOne) {
  // Re-sorting must give what sorted insertion in the old order gives,
  // equal names included.
  std::mt19937 rng(7);
  TreeModel sorted, inserted;
  CTreeItem* a = sorted.Insert(Named(L"p"), TPI_ROOT, TPI_LAST);
  CTreeItem* b = inserted.Insert(Named(L"p"), TPI_ROOT, TPI_LAST);
  b->m_uStyle |= TIS_SORTCHILDREN;
  for (int i = 0; i < 200; ++i) {
    const std::wstring name(1, static_cast<wchar_t>(L'a' + rng() % 6));
    sorted.Insert(Named(name.c_str(), 20, i), a, TPI_LAST);
    inserted.Insert(Named(name.c_str(), 20, i), b, TPI_LAST);
  }
  sorted.SortChildren(a);
  const auto x = Children(a), y = Children(b);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(x[i]->m_vecInscape[1].m_nUserValue, y[i]->m_vecInscape[1].m_nUserValue) << i;
  ExpectConsistent(sorted.Root());
}

TEST(TreeModel, PlacesOfUnsortedInsertion) {
  TreeModel m;
  CTreeItem* p = m.Insert(Named(L"p"), TPI_ROOT, TPI_LAST);
  m.Insert(Named(L"x"), p, reinterpret_cast<CTreeItem*>(0x1234));  // only child: any place will do
  m.Insert(Named(L"y"), p, TPI_LAST);
  m.Insert(Named(L"w"), p, TPI_FIRST);
  CTreeItem* x = Children(p)[1];
  m.Insert(Named(L"x2"), p, x);  // after a sibling given as place
  EXPECT_EQ(Names(p), L"w x x2 y ");
  // A place that is no child of the parent links nothing.
  CTreeItem* stray = Named(L"stray");
  EXPECT_EQ(m.Insert(stray, p, m.Root()->m_pChild), stray);
  EXPECT_EQ(stray->m_pParent, nullptr);
  EXPECT_EQ(p->m_nCount, 5);
  delete stray;
  ExpectConsistent(m.Root());
}

TEST(TreeModel, CountsFollowInsertMoveDeleteAndExpand) {
  TreeModel m;
  std::mt19937 rng(42);
  std::vector<CTreeItem*> live;
  int deleted = 0;
  auto pick = [&]() -> CTreeItem* { return live.empty() ? nullptr : live[rng() % live.size()]; };
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || live.size() < 5) {
      CTreeItem* parent = rng() % 4 == 0 ? nullptr : pick();
      CTreeItem* item = Named(L"n", 10 + static_cast<int>(rng() % 20));
      if (rng() % 3 == 0) item->m_uState |= TIS_EXPANDED;
      if (parent && rng() % 5 == 0) parent->m_uStyle |= TIS_SORTCHILDREN;
      m.Insert(item, parent, rng() % 2 ? TPI_FIRST : TPI_LAST);
      live.push_back(item);
    } else if (op < 7) {
      // Expanding an item below a collapsed ancestor must not change the
      // ancestor's visible count.
      m.Expand(pick(), 1 + rng() % 3);
    } else if (op < 9) {
      CTreeItem* item = pick();
      CTreeItem* target = rng() % 4 == 0 ? m.Root() : pick();
      const bool cycle = TreeModel::IsInSubtree(target, item);
      EXPECT_EQ(m.Move(item, target), !cycle);
    } else {
      CTreeItem* item = pick();
      m.DeleteSubtree(item, [&](CTreeItem* x) {
        live.erase(std::find(live.begin(), live.end(), x));
        ++deleted;
      });
    }
    if (step % 100 == 0) {
      ExpectConsistent(m.Root());
      if (HasFailure()) FAIL() << "step " << step;
    }
  }
  ExpectConsistent(m.Root());
  EXPECT_EQ(m.Root()->m_nCount, static_cast<int>(live.size()) + 1);
  EXPECT_GT(deleted, 0);
  // The rows are the visible sequence, root's visible count - 1 long.
  EXPECT_EQ(m.RowCount(), m.Root()->m_nVisibleCount - 1);
}

TEST(TreeModel, CollapseHidesTheSubtreeAndExpandBelowACollapsedParentStaysHidden) {
  TreeModel m;
  CTreeItem* a = m.Insert(Named(L"a"), TPI_ROOT, TPI_LAST);
  CTreeItem* b = m.Insert(Named(L"b"), a, TPI_LAST);
  m.Insert(Named(L"c"), b, TPI_LAST);
  m.Insert(Named(L"d"), b, TPI_LAST);
  EXPECT_EQ(m.Root()->m_nVisibleCount, 2);
  EXPECT_TRUE(m.Expand(b, 2));  // a is still collapsed
  EXPECT_EQ(a->m_nVisibleCount, 1);
  EXPECT_EQ(m.Root()->m_nVisibleCount, 2);
  EXPECT_TRUE(m.Expand(a, 2));
  EXPECT_EQ(m.Root()->m_nVisibleCount, 5);
  EXPECT_EQ(m.RowCount(), 4);
  EXPECT_FALSE(m.Expand(a, 2)) << "no change, no work";
  b->m_pChild->m_rcItem = RECT{0, 20, 100, 40};
  EXPECT_TRUE(m.Expand(b, 1));
  EXPECT_EQ(m.Root()->m_nVisibleCount, 3);
  EXPECT_TRUE(::IsRectEmpty(&b->m_pChild->m_rcItem));
  ExpectConsistent(m.Root());
}

TEST(TreeModel, VisibleOrderAndLastVisibleDescendant) {
  TreeModel m;
  CTreeItem* a = m.Insert(Named(L"a"), TPI_ROOT, TPI_LAST);
  CTreeItem* a1 = m.Insert(Named(L"a1"), a, TPI_LAST);
  CTreeItem* a11 = m.Insert(Named(L"a11"), a1, TPI_LAST);
  CTreeItem* b = m.Insert(Named(L"b"), TPI_ROOT, TPI_LAST);
  m.Expand(a, 2);
  EXPECT_EQ(TreeModel::NextVisible(a), a1);
  EXPECT_EQ(TreeModel::NextVisible(a1), b) << "a1 is collapsed";
  m.Expand(a1, 2);
  EXPECT_EQ(TreeModel::NextVisible(a11), b);
  EXPECT_EQ(TreeModel::NextVisible(b), nullptr);
  EXPECT_EQ(TreeModel::LastVisibleDescendant(a), a11);
  EXPECT_EQ(TreeModel::LastVisibleDescendant(b), nullptr);
}

TEST(TreeModel, GeometryWithMixedRowHeights) {
  TreeModel m;
  // Rows: a(20) a1(30) a2(0) a3(24) b(40)
  CTreeItem* a = m.Insert(Named(L"a", 20), TPI_ROOT, TPI_LAST);
  CTreeItem* a1 = m.Insert(Named(L"a1", 30), a, TPI_LAST);
  CTreeItem* a2 = m.Insert(Named(L"a2", 0), a, TPI_LAST);
  CTreeItem* a3 = m.Insert(Named(L"a3", 24), a, TPI_LAST);
  CTreeItem* b = m.Insert(Named(L"b", 40), TPI_ROOT, TPI_LAST);
  CTreeItem* hidden = m.Insert(Named(L"hidden", 25), b, TPI_LAST);
  m.Expand(a, 2);
  EXPECT_EQ(m.TotalHeight(), 114);
  EXPECT_EQ(m.Offset(nullptr), -1);
  EXPECT_EQ(m.Offset(m.Root()), -1);
  EXPECT_EQ(m.Offset(a1), 20);
  EXPECT_EQ(m.Offset(a3), 50);
  EXPECT_EQ(m.Offset(b), 74);
  EXPECT_EQ(m.Offset(hidden), 114) << "not visible: the total height";
  struct {
    int y;
    CTreeItem* item;
  } at[] = {{-1, nullptr}, {0, a}, {19, a}, {20, a1}, {49, a1}, {50, a3}, {73, a3}, {74, b}, {113, b}, {114, nullptr}};
  for (const auto& c : at) EXPECT_EQ(m.ItemAtOffset(c.y), c.item) << c.y;
  (void)a2;

  // The view: scrolled 25 pixels, a client area 200 x 60.
  EXPECT_EQ(skin::FirstVisibleRow(m, 25), 1);
  EXPECT_EQ(skin::LastVisibleRow(m, 1, 60), 3) << "a1 + a2 + a3 = 54 fit, b does not";
  EXPECT_EQ(skin::LastVisibleRow(m, 4, 10), 4) << "the first row counts even when it is too tall";
  EXPECT_EQ(skin::LastVisibleRow(m, 3, 1000), 4) << "the list ends first";
  struct {
    int x, y;
    CTreeItem* item;
    RECT row;
  } hits[] = {
      {5, 0, a1, {0, -5, 200, 25}},   // a1 is scrolled 5 pixels away
      {5, 24, a1, {0, -5, 200, 25}},  //
      {5, 25, a3, {0, 25, 200, 49}},  // a2 has no height
      {199, 48, a3, {0, 25, 200, 49}},
      {5, 49, b, {0, 49, 200, 89}},
      {200, 30, nullptr, {}},  // right of the client area
      {5, 89, nullptr, {}},    // below the last row
  };
  for (const auto& c : hits) {
    RECT r{};
    EXPECT_EQ(skin::ItemFromPoint(m, 25, 200, c.x, c.y, &r), c.item) << c.x << "," << c.y;
    if (c.item) EXPECT_TRUE(::EqualRect(&r, &c.row)) << c.y << ": " << r.top << ".." << r.bottom;
  }
  EXPECT_EQ(m.ContentWidth(0, 18), 18) << "deepest visible level 2";
  m.Expand(b, 2);
  EXPECT_EQ(m.TotalHeight(), 139);
  m.Expand(a, 1);
  EXPECT_EQ(m.TotalHeight(), 85);
  EXPECT_EQ(m.Offset(hidden), 60);
}

TEST(TreeModel, KeyTargets) {
  TreeModel m;
  CTreeItem* a = m.Insert(Named(L"a"), TPI_ROOT, TPI_LAST);
  CTreeItem* a1 = m.Insert(Named(L"a1"), a, TPI_LAST);
  CTreeItem* a2 = m.Insert(Named(L"a2"), a, TPI_LAST);
  CTreeItem* a21 = m.Insert(Named(L"a21"), a2, TPI_LAST);
  CTreeItem* b = m.Insert(Named(L"b"), TPI_ROOT, TPI_LAST);
  m.Expand(a, 2);
  m.Expand(a2, 2);
  struct {
    CTreeItem* focus;
    CTreeItem* up;
    CTreeItem* down;
  } cases[] = {
      {nullptr, a1, a},   // without focus: up = the first visible item (given), down = the first item
      {a, nullptr, a1},   // top item: nothing above (the root is never selected)
      {a1, a, a2},        // first child: up to the parent
      {a2, a1, a21},      //
      {a21, a2, b},       //
      {b, a21, nullptr},  // previous sibling expanded: its last visible descendant
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skin::KeyUpTarget(c.focus, a1), c.up);
    EXPECT_EQ(skin::KeyDownTarget(m, c.focus), c.down);
  }
  m.Expand(a, 1);
  EXPECT_EQ(skin::KeyUpTarget(b, nullptr), a) << "a collapsed: no descent";
}

TEST(TreeModel, ClickTiming) {
  struct {
    DWORD press, dbl, release;
    bool longRelease, clickStands;
  } cases[] = {
      {1000, 0, 1100, false, true},                   // plain click, no double click
      {1000, 0, 1500, false, true},                   // 500 ms is still short
      {1000, 0, 1501, true, true},                    // 501 ms is long
      {1000, 1250, 1300, false, false},               // double click 250 ms after the press
      {1000, 1099, 1150, false, true},                // a double click faster than 100 ms keeps the click
      {0xFFFFFF00u, 0xFFFFFE00u, 0x50, false, true},  // the tick count wraps
  };
  for (const auto& c : cases) {
    skin::TreeClickTiming t;
    t.m_dwPress = c.press;
    t.m_dwDblClk = c.dbl;
    EXPECT_EQ(t.IsLongRelease(c.release), c.longRelease) << c.press << " " << c.release;
    EXPECT_EQ(t.ClickStands(), c.clickStands) << c.press << " " << c.dbl;
  }
}

TEST(TreeModel, DropOnItselfOrBelowIsRefused) {
  TreeModel m;
  CTreeItem* a = m.Insert(Named(L"a"), TPI_ROOT, TPI_LAST);
  CTreeItem* a1 = m.Insert(Named(L"a1"), a, TPI_LAST);
  CTreeItem* a11 = m.Insert(Named(L"a11"), a1, TPI_LAST);
  CTreeItem* b = m.Insert(Named(L"b"), TPI_ROOT, TPI_LAST);
  EXPECT_FALSE(skin::CanDropInto(a, a));
  EXPECT_FALSE(skin::CanDropInto(a, a1));
  EXPECT_FALSE(skin::CanDropInto(a, a11));
  EXPECT_TRUE(skin::CanDropInto(a, b));
  EXPECT_TRUE(skin::CanDropInto(a11, a)) << "an ancestor is a fine target";
  EXPECT_TRUE(skin::CanDropInto(a, nullptr)) << "the root";
  EXPECT_FALSE(skin::CanDropInto(nullptr, b));
  // The model refuses such moves as well, and the tree stays whole.
  EXPECT_FALSE(m.Move(a, a11));
  EXPECT_FALSE(m.Move(a, a));
  EXPECT_EQ(a->m_pParent, m.Root());
  EXPECT_EQ(m.Root()->m_nCount, 5);
  // Inserting an item under its own descendant is refused too.
  m.Insert(a1, a11, TPI_LAST);
  EXPECT_EQ(a1->m_pParent, a);
  EXPECT_TRUE(m.Move(a11, b));
  EXPECT_EQ(Names(b), L"a11 ");
  ExpectConsistent(m.Root());
}

TEST(TreeModel, DragAndScrollDecisions) {
  EXPECT_FALSE(skin::LeavesDragRect({10, 10}, {12, 8}, 4, 4));
  EXPECT_TRUE(skin::LeavesDragRect({10, 10}, {15, 10}, 4, 4));
  EXPECT_TRUE(skin::LeavesDragRect({10, 10}, {10, 5}, 4, 4));
  using skin::AutoScroll;
  EXPECT_EQ(skin::DecideAutoScroll(false, 0, 0, 100), AutoScroll::kStop);
  EXPECT_EQ(skin::DecideAutoScroll(true, 0, 40, 100), AutoScroll::kStop) << "the very first item";
  EXPECT_EQ(skin::DecideAutoScroll(true, 40, 40, 100), AutoScroll::kLineUp);
  EXPECT_EQ(skin::DecideAutoScroll(true, 100, 40, 100), AutoScroll::kStop);
  EXPECT_EQ(skin::DecideAutoScroll(true, 139, 40, 100), AutoScroll::kLineDown);
}

TEST(TreeModel, TenThousandNodes) {
  TreeModel m;
  std::mt19937 rng(3);
  std::vector<CTreeItem*> groups;
  m.Root()->m_uStyle |= TIS_SORTCHILDREN;
  for (int g = 0; g < 100; ++g) {
    wchar_t name[16];
    std::swprintf(name, 16, L"g%03d", static_cast<int>(rng() % 1000));
    CTreeItem* group = m.Insert(Named(name, 24), TPI_ROOT, TPI_LAST);
    group->m_uStyle |= TIS_SORTCHILDREN;
    groups.push_back(group);
  }
  for (int i = 0; i < 9900; ++i) {
    wchar_t name[16];
    std::swprintf(name, 16, L"r%05d", static_cast<int>(rng() % 100000));
    m.Insert(Named(name, 20 + static_cast<int>(rng() % 3) * 4), groups[rng() % groups.size()], TPI_LAST);
  }
  EXPECT_EQ(m.Root()->m_nCount, 10001);
  EXPECT_EQ(m.RowCount(), 100);
  for (CTreeItem* g : groups) m.Expand(g, 2);
  ASSERT_EQ(m.RowCount(), 10000);
  ExpectConsistent(m.Root());
  // Every group's children are in order, and every row is found at its offset.
  for (CTreeItem* g : groups)
    for (CTreeItem* c = g->m_pChild; c && c->m_pNext; c = c->m_pNext)
      ASSERT_LE(TreeModel::CompareNames(c, c->m_pNext), 0);
  int top = 0;
  for (CTreeItem* row : m.Rows()) {
    ASSERT_EQ(m.Offset(row), top);
    ASSERT_EQ(m.ItemAtOffset(top + row->m_nHeight - 1), row);
    top += row->m_nHeight;
  }
  EXPECT_EQ(m.TotalHeight(), top);
  // Half the groups go; the rest stays consistent.
  for (size_t i = 0; i < groups.size(); i += 2) m.DeleteSubtree(groups[i], nullptr);
  ExpectConsistent(m.Root());
  EXPECT_EQ(m.RowCount(), m.Root()->m_nVisibleCount - 1);
}

}  // namespace
