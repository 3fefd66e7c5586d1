/*
 * Keeps a tree of linked items and derives from it a flat list of visible rows with their
 * cumulative tops. Insertion, moves and deletion go through Unlink and Link, which carry count
 * changes up the ancestors and mark the layout stale; sorting and expanding mark it stale too. The
 * next row query then rebuilds m_rows and m_tops in NextVisible order, so a row index or top holds
 * only until the next change. The free functions at the end use those rows and links for hit
 * testing, arrow keys and drag decisions.
 */
#include "TreeModel.h"

#include <algorithm>
#include <cwchar>

namespace skin {

TreeModel::TreeModel() : m_pRoot(std::make_unique<CTreeItem>()) {
  // Without this flag AddVisible would stop at the root and NextVisible would not descend from it,
  // so no row would ever appear.
  m_pRoot->m_uState |= TIS_EXPANDED;
  m_pRoot->m_nLevel = 0;
}

// Items hang on raw pointers, so they are deleted here, before m_pRoot frees the root itself. The
// null callback means nobody is told. An unlinked item is not reached and stays with whoever holds
// it.
TreeModel::~TreeModel() { DeleteChildren(m_pRoot.get(), nullptr); }

int TreeModel::CompareNames(CTreeItem* a, CTreeItem* b) {
  // An item without a name sorts as an empty name.
  return std::wcscmp(a->GetTextRef().GetString(), b->GetTextRef().GetString());
}

// Only the sign of the result counts. A custom comparison must order items consistently, since
// std::stable_sort relies on it.
int TreeModel::CompareItems(CTreeItem* a, CTreeItem* b) const {
  return m_compare ? m_compare(a, b) : CompareNames(a, b);
}

// ---- counts and links -------------------------------------------------------------------------

void TreeModel::AddVisible(CTreeItem* from, int delta) {
  // A collapsed item's visible count is 1 whatever lies below it, so the
  // change climbs only through expanded items.
  for (CTreeItem* p = from; p && (p->m_uState & TIS_EXPANDED); p = p->m_pParent) p->m_nVisibleCount += delta;
}

void TreeModel::SetLevels(CTreeItem* item, int level) {
  item->m_nLevel = level;
  if (!item->m_pChild) return;  // the common case: a new leaf
  // An explicit stack keeps a very deep tree from exhausting the call stack. The visiting order is
  // irrelevant because each entry carries its own level.
  std::vector<std::pair<CTreeItem*, int>> stack{{item, level}};
  while (!stack.empty()) {
    auto [x, l] = stack.back();
    stack.pop_back();
    x->m_nLevel = l;
    for (CTreeItem* c = x->m_pChild; c; c = c->m_pNext) stack.emplace_back(c, l + 1);
  }
}

// The item must be detached, and prev must be null (first place) or a child of parent; neither is
// checked here. Linking an attached item would count it twice in its ancestors.
void TreeModel::Link(CTreeItem* item, CTreeItem* parent, CTreeItem* prev) {
  item->m_pParent = parent;
  item->m_pPrev = prev;
  item->m_pNext = prev ? prev->m_pNext : parent->m_pChild;
  if (item->m_pNext)
    item->m_pNext->m_pPrev = item;
  else
    parent->m_pLastChild = item;
  if (prev)
    prev->m_pNext = item;
  else
    parent->m_pChild = item;
  // The total count climbs through every ancestor, collapsed or not, while the visible count on
  // the next line stops at the first collapsed one.
  for (CTreeItem* a = parent; a; a = a->m_pParent) a->m_nCount += item->m_nCount;
  AddVisible(parent, item->m_nVisibleCount);
  SetLevels(item, parent->m_nLevel + 1);
  InvalidateLayout();
}

void TreeModel::Unlink(CTreeItem* item) {
  CTreeItem* parent = item ? item->m_pParent : nullptr;
  // The root and detached items have no parent, so unlinking them changes nothing.
  if (!parent) return;
  if (item->m_pPrev)
    item->m_pPrev->m_pNext = item->m_pNext;
  else
    parent->m_pChild = item->m_pNext;
  if (item->m_pNext)
    item->m_pNext->m_pPrev = item->m_pPrev;
  else
    parent->m_pLastChild = item->m_pPrev;
  // The item keeps its own counts and its subtree, so a later Link can add the same amounts
  // elsewhere.
  for (CTreeItem* a = parent; a; a = a->m_pParent) a->m_nCount -= item->m_nCount;
  AddVisible(parent, -item->m_nVisibleCount);
  item->m_pParent = item->m_pPrev = item->m_pNext = nullptr;
  InvalidateLayout();
}

CTreeItem* TreeModel::SortedPrev(CTreeItem* item, CTreeItem* parent) const {
  // Before the first child that the item does not follow (so before an
  // equal one); after the last when there is none.
  CTreeItem* prev = nullptr;
  // The scan stops at the first match, so the result is in order only if the children already are.
  for (CTreeItem* c = parent->m_pChild; c; c = c->m_pNext) {
    if (CompareItems(item, c) < 1) return prev;
    prev = c;
  }
  return prev;
}

CTreeItem* TreeModel::Insert(CTreeItem* item, CTreeItem* parent, CTreeItem* position) {
  if (!item) return nullptr;
  // The special values are not real addresses and must be replaced before anything follows the
  // parent pointer.
  if (!parent || parent == TPI_ROOT) parent = m_pRoot.get();
  // Tested before unlinking, so a refused item keeps the links it had.
  if (IsInSubtree(parent, item)) return item;
  if (item->m_pParent) Unlink(item);
  if (!parent->m_pChild) {
    Link(item, parent, nullptr);
  } else if (parent->m_uStyle & TIS_SORTCHILDREN) {
    Link(item, parent, SortedPrev(item, parent));
  } else if (position == TPI_FIRST) {
    Link(item, parent, nullptr);
  } else if (position == TPI_LAST) {
    Link(item, parent, parent->m_pLastChild);
  } else if (position && position != TPI_ROOT) {
    // A sibling given as the place: the item follows it. Found by address
    // only, so a stale or foreign pointer is never read.
    for (CTreeItem* c = parent->m_pChild; c; c = c->m_pNext)
      if (c == position) {
        Link(item, parent, c);
        break;
      }
  }
  // The item comes back even when no place was found; its m_pParent tells whether it was linked.
  return item;
}

bool TreeModel::Move(CTreeItem* item, CTreeItem* newParent) {
  if (!item || !newParent || item == m_pRoot.get()) return false;
  if (newParent == TPI_ROOT) newParent = m_pRoot.get();
  if (IsInSubtree(newParent, item)) return false;
  // Unlinking comes first so that, under the same parent, the item is not compared with itself and
  // an only child leaves an empty list.
  Unlink(item);
  const bool sorted = (newParent->m_uStyle & TIS_SORTCHILDREN) && newParent->m_pChild;
  Link(item, newParent, sorted ? SortedPrev(item, newParent) : nullptr);
  return true;
}

void TreeModel::DeleteChildren(CTreeItem* item, const BeforeDelete& before) {
  while (item && item->m_pChild) DeleteSubtree(item->m_pChild, before);
}

void TreeModel::DeleteSubtree(CTreeItem* item, const BeforeDelete& before) {
  // The root belongs to m_pRoot, and deleting it here would free it twice.
  if (!item || item == m_pRoot.get()) return;
  Unlink(item);
  // Bottom-up without recursion: a long chain of single children must not
  // run the stack out.
  std::vector<CTreeItem*> order{item};
  // Goes by index because push_back may move the vector's storage. Parents land before their
  // children: A with children B and C, and D under B, gives A B C D, deleted as D C B A.
  for (size_t i = 0; i < order.size(); ++i)
    for (CTreeItem* c = order[i]->m_pChild; c; c = c->m_pNext) order.push_back(c);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // By now the item's children and later siblings are already deleted, so the callback must not
    // follow m_pChild or m_pNext.
    if (before) before(*it);
    delete *it;
  }
}

void TreeModel::ResortChild(CTreeItem* child) {
  CTreeItem* parent = child ? child->m_pParent : nullptr;
  if (!parent) return;
  Unlink(child);
  Link(child, parent, parent->m_pChild ? SortedPrev(child, parent) : nullptr);
}

void TreeModel::SortChildren(CTreeItem* item) {
  if (!item || !item->m_pChild) return;
  // Re-inserting each child in turn before the first one it does not
  // follow gives the children in order, equal ones in reverse of their old
  // order: the same as a stable sort of the reversed list.
  std::vector<CTreeItem*> children;
  for (CTreeItem* c = item->m_pChild; c; c = c->m_pNext) children.push_back(c);
  // For example b1, a, b2 is reversed to b2, a, b1 and then sorted to a, b2, b1. Counts and levels
  // need no change, as the parent keeps the same children.
  std::reverse(children.begin(), children.end());
  std::stable_sort(children.begin(), children.end(),
                   [this](CTreeItem* a, CTreeItem* b) { return CompareItems(a, b) < 0; });
  CTreeItem* prev = nullptr;
  for (CTreeItem* c : children) {
    c->m_pPrev = prev;
    c->m_pNext = nullptr;
    if (prev)
      prev->m_pNext = c;
    else
      item->m_pChild = c;
    prev = c;
  }
  item->m_pLastChild = prev;
  InvalidateLayout();
}

bool TreeModel::Expand(CTreeItem* item, UINT code) {
  if (!item) return false;
  const bool was = item->IsExpanded();
  item->Expand(code);
  const bool now = item->IsExpanded();
  // The item itself decides what the code does, so the states before and after are compared
  // instead of the code being interpreted here.
  if (was == now) return false;
  int sum = 0;
  for (CTreeItem* c = item->m_pChild; c; c = c->m_pNext) {
    sum += c->m_nVisibleCount;
    if (!now) c->m_rcItem = RECT{0, 0, 0, 0};
  }
  if (sum) {
    // The item's own count is set directly, because AddVisible would stop at an item that has just
    // collapsed. With children counting 1 and 3, expanding takes it from 1 to 5 and collapsing
    // takes it back.
    item->m_nVisibleCount += now ? sum : -sum;
    AddVisible(item->m_pParent, now ? sum : -sum);
  }
  InvalidateLayout();
  return true;
}

// ---- visible order ------------------------------------------------------------------------------

CTreeItem* TreeModel::NextVisible(const CTreeItem* item) {
  if (!item) return nullptr;
  if (item->IsExpanded() && item->m_pChild) return item->m_pChild;
  // Climbs until an ancestor has a next sibling and stops at the root. Collapsed ancestors are not
  // checked, so the item passed in should itself be visible.
  for (const CTreeItem* x = item; x && x->m_pParent; x = x->m_pParent)
    if (x->m_pNext) return x->m_pNext;
  return nullptr;
}

// Does not check that the item itself is expanded; KeyUpTarget does so before calling.
CTreeItem* TreeModel::LastVisibleDescendant(CTreeItem* item) {
  CTreeItem* x = item ? item->m_pLastChild : nullptr;
  while (x && x->IsExpanded() && x->m_pLastChild) x = x->m_pLastChild;
  return x;
}

bool TreeModel::IsInSubtree(const CTreeItem* item, const CTreeItem* top) {
  for (const CTreeItem* x = item; x; x = x->m_pParent)
    if (x == top) return true;
  return false;
}

// ---- rows ------------------------------------------------------------------------------------------

void TreeModel::Rebuild() {
  m_rows.clear();
  m_tops.clear();
  // A new stamp makes the row indexes of all earlier builds invalid without visiting the items
  // that hold them.
  ++m_uStamp;
  m_nMaxLevel = 0;
  // The root counts itself but is not drawn, hence the minus one.
  const int expected = m_pRoot->m_nVisibleCount - 1;
  m_rows.reserve(expected > 0 ? static_cast<size_t>(expected) : 0);
  m_tops.reserve(m_rows.capacity() + 1);
  int top = 0;
  for (CTreeItem* x = m_pRoot->m_pChild; x && static_cast<int>(m_rows.size()) < expected; x = NextVisible(x)) {
    x->m_nRowIndex = static_cast<int>(m_rows.size());
    x->m_uRowStamp = m_uStamp;
    m_rows.push_back(x);
    // Stored before the height is added: heights 20, 30, 20 give tops 0, 20, 50 and the closing
    // total 70.
    m_tops.push_back(top);
    top += x->m_nHeight;
    m_nMaxLevel = std::max(m_nMaxLevel, x->m_nLevel);
  }
  m_tops.push_back(top);
  m_bLayoutValid = true;
}

const std::vector<CTreeItem*>& TreeModel::Rows() {
  if (!m_bLayoutValid) Rebuild();
  return m_rows;
}

int TreeModel::RowIndex(CTreeItem* item) {
  // The rebuild must come first, as it changes the stamp compared on the next line.
  Rows();
  if (!item || item->m_uRowStamp != m_uStamp) return -1;
  const int i = item->m_nRowIndex;
  return i >= 0 && i < static_cast<int>(m_rows.size()) && m_rows[i] == item ? i : -1;
}

int TreeModel::RowTop(int index) {
  Rows();
  if (index < 0) return 0;
  // An index past the last row gives the total height, the final entry of m_tops.
  return m_tops[std::min<size_t>(static_cast<size_t>(index), m_tops.size() - 1)];
}

int TreeModel::TotalHeight() {
  Rows();
  return m_tops.back();
}

int TreeModel::Offset(CTreeItem* item) {
  if (!item || item == m_pRoot.get() || !m_pRoot->m_pChild) return -1;
  const int i = RowIndex(item);
  return i < 0 ? TotalHeight() : m_tops[i];
}

int TreeModel::RowAtOffset(int y) {
  if (!m_pRoot->m_pChild) return -1;
  Rows();
  if (y < 0 || y >= m_tops.back()) return -1;
  // The last top not above y.
  auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
  // With tops 0, 20, 50 and total 70, y = 20 finds the entry 50 at index 2, so the row is 1. The
  // search needs tops that never decrease, so heights must not be negative.
  int i = static_cast<int>(it - m_tops.begin()) - 1;
  // Rows of height 0 share their top with the next; the row that holds y
  // is the one whose range is not empty.
  while (i + 1 < static_cast<int>(m_rows.size()) && m_tops[i + 1] <= y) ++i;
  return i;
}

CTreeItem* TreeModel::ItemAtOffset(int y) {
  const int i = RowAtOffset(y);
  return i < 0 ? nullptr : m_rows[i];
}

int TreeModel::ContentWidth(int clientLeft, int indent) {
  Rows();
  if (m_rows.empty()) return 0;
  return std::max(0, clientLeft + (m_nMaxLevel - 1) * indent);
}

// ---- view geometry ------------------------------------------------------------------------------

int FirstVisibleRow(TreeModel& model, int scrollPos) { return model.RowAtOffset(std::max(0, scrollPos)); }

int LastVisibleRow(TreeModel& model, int firstRow, int clientHeight) {
  const auto& rows = model.Rows();
  if (firstRow < 0 || firstRow >= static_cast<int>(rows.size())) return -1;
  int last = firstRow, sum = 0;
  for (int i = firstRow; i < static_cast<int>(rows.size()); ++i) {
    sum += rows[i]->m_nHeight;
    // A first row taller than the client is still returned. Heights 20, 30, 20 in a client of 60
    // sum to 20, 50, 70, so the last row is 1.
    if (sum > clientHeight) return last;
    last = i;
  }
  return static_cast<int>(rows.size()) - 1;
}

CTreeItem* ItemFromPoint(TreeModel& model, int scrollPos, int clientWidth, int x, int y, RECT* outRow) {
  const int first = FirstVisibleRow(model, scrollPos);
  if (first < 0 || x < 0 || x >= clientWidth) return nullptr;
  const auto& rows = model.Rows();
  // The part of the first row above the client edge: at scroll position 30 with tops 0, 20, 50,
  // row 1 starts at -10.
  const int scrolledAway = scrollPos - model.RowTop(first);
  int top = scrolledAway > 0 ? -scrolledAway : 0;
  for (int i = first; i < static_cast<int>(rows.size()) && top <= y; ++i) {
    const int bottom = top + rows[i]->m_nHeight;
    if (y >= top && y < bottom) {
      if (outRow) *outRow = RECT{0, top, clientWidth, bottom};
      return rows[i];
    }
    top = bottom;
  }
  return nullptr;
}

// ---- keys ----------------------------------------------------------------------------------------

CTreeItem* KeyUpTarget(CTreeItem* focus, CTreeItem* firstVisible) {
  if (!focus) return firstVisible;
  if (CTreeItem* prev = focus->m_pPrev) {
    if (prev->IsExpanded() && prev->m_pChild) return TreeModel::LastVisibleDescendant(prev);
    return prev;
  }
  CTreeItem* parent = focus->m_pParent;
  // Only the root has no parent, so the first top-level item gives null instead of the hidden
  // root.
  return parent && parent->m_pParent ? parent : nullptr;
}

CTreeItem* KeyDownTarget(TreeModel& model, CTreeItem* focus) {
  return TreeModel::NextVisible(focus ? focus : model.Root());
}

// ---- dragging ---------------------------------------------------------------------------------------

bool LeavesDragRect(POINT start, POINT p, int cx, int cy) {
  // A distance equal to the limit is still inside: with cx 4, a move of 4 stays and 5 leaves.
  return std::abs(p.x - start.x) > cx || std::abs(p.y - start.y) > cy;
}

bool CanDropInto(const CTreeItem* dragged, const CTreeItem* target) {
  if (!dragged) return false;
  return !target || !TreeModel::IsInSubtree(target, dragged);
}

AutoScroll DecideAutoScroll(bool haveItem, int d, int p, int h) {
  // The zero test precedes the line-up test, so a list already at the top stops. With p = 40 and h
  // = 100, d = 40 scrolls up, 41 to 138 stop, and 139 or more scrolls down.
  if (!haveItem || d == 0) return AutoScroll::kStop;
  if (d == p) return AutoScroll::kLineUp;
  if (d < p + h - 1) return AutoScroll::kStop;
  return AutoScroll::kLineDown;
}

}  // namespace skin
