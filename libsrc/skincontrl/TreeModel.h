// The logic of the drawn tree, apart from its window: the node store
// (links, subtree and visible counts, levels, sorted insertion, moves,
// deletion), the visible order and the row geometry with rows of their own
// heights, and the small decisions of clicks, keys and dragging. The tree
// window (CTreeCtrl_Plus) draws and forwards input; tests drive these
// classes headless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "TreeItem.h"

// Special item values of the tree's structure calls: the root as parent,
// and the first and last place among the parent's children.
#define TPI_ROOT (reinterpret_cast<CTreeItem*>(static_cast<std::uintptr_t>(0xFFFF0001u)))
#define TPI_FIRST (reinterpret_cast<CTreeItem*>(static_cast<std::uintptr_t>(0xFFFF0002u)))
#define TPI_LAST (reinterpret_cast<CTreeItem*>(static_cast<std::uintptr_t>(0xFFFF0003u)))

namespace skin {

class TreeModel {
 public:
  // < 1 puts the first item before the second.
  using Compare = std::function<int(CTreeItem*, CTreeItem*)>;
  using BeforeDelete = std::function<void(CTreeItem*)>;

  // The hidden root is made here, expanded; it is never drawn.
  TreeModel();
  ~TreeModel();
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;

  CTreeItem* Root() const { return m_pRoot.get(); }
  // The comparison of sorted insertion (by default the names, slot 1).
  void SetCompare(Compare compare) { m_compare = std::move(compare); }
  int CompareItems(CTreeItem* a, CTreeItem* b) const;
  static int CompareNames(CTreeItem* a, CTreeItem* b);

  // Links the item under the parent (TPI_ROOT or null: the root): as the
  // only child, sorted when the parent has TIS_SORTCHILDREN, first for
  // TPI_FIRST, last for TPI_LAST, or right after a child of the parent
  // given as position. Any other position under a parent that has children
  // links nothing. An item that cannot go there (the parent lies inside
  // its own subtree) stays unlinked. Returns the item.
  CTreeItem* Insert(CTreeItem* item, CTreeItem* parent, CTreeItem* position);
  // Re-links the item as the first child of the new parent (sorted there
  // when it keeps its children sorted). Refused (false) for null items and
  // for a new parent inside the item's own subtree, which would cut the
  // subtree off the tree or make a loop.
  bool Move(CTreeItem* item, CTreeItem* newParent);
  // Takes the item out of its parent's children, fixing the counts.
  void Unlink(CTreeItem* item);
  // Unlinks the item and destroys its subtree bottom-up; `before` sees
  // every item just before it is destroyed.
  void DeleteSubtree(CTreeItem* item, const BeforeDelete& before);
  void DeleteChildren(CTreeItem* item, const BeforeDelete& before);

  // Sorted re-insertion of every child, or of one child, of an item.
  void SortChildren(CTreeItem* item);
  void ResortChild(CTreeItem* child);

  // 1 collapse, 2 expand, 3 toggle; false when the state stays. Counts are
  // fixed; a collapse zeroes the children's row rectangles.
  bool Expand(CTreeItem* item, UINT code);

  // ---- visible order ----
  // First child when expanded, else the next sibling of the item or of its
  // nearest ancestor below the root; null at the end.
  static CTreeItem* NextVisible(const CTreeItem* item);
  static CTreeItem* LastVisibleDescendant(CTreeItem* item);
  static bool IsInSubtree(const CTreeItem* item, const CTreeItem* top);

  // ---- the rows (rebuilt on demand after any change) ----
  void InvalidateLayout() { m_bLayoutValid = false; }
  bool IsLayoutValid() const { return m_bLayoutValid; }
  const std::vector<CTreeItem*>& Rows();
  int RowCount() { return static_cast<int>(Rows().size()); }
  // The row of a visible item, -1 when it is not among the rows.
  int RowIndex(CTreeItem* item);
  int RowTop(int index);  // the sum of the heights of the rows before it
  int TotalHeight();
  // -1 for null, the root, or an empty tree; the total height when not visible.
  int Offset(CTreeItem* item);
  // The row whose [top, top + height) holds y, -1 outside.
  int RowAtOffset(int y);
  CTreeItem* ItemAtOffset(int y);
  // max over the rows of (clientLeft + (level - 1) x indent), at least 0.
  int ContentWidth(int clientLeft, int indent);

 private:
  void Link(CTreeItem* item, CTreeItem* parent, CTreeItem* prev);
  CTreeItem* SortedPrev(CTreeItem* item, CTreeItem* parent) const;
  static void AddVisible(CTreeItem* from, int delta);
  static void SetLevels(CTreeItem* item, int level);
  void Rebuild();

  std::unique_ptr<CTreeItem> m_pRoot;
  Compare m_compare;
  bool m_bLayoutValid = false;
  unsigned m_uStamp = 0;
  int m_nMaxLevel = 0;
  std::vector<CTreeItem*> m_rows;
  std::vector<int> m_tops;  // rows + 1 entries; the last is the total height
};

// ---- geometry of the view ----

// The first row at the scroll position (-1 when there is none) and the last
// row that still fits in the client height counting from it.
int FirstVisibleRow(TreeModel& model, int scrollPos);
int LastVisibleRow(TreeModel& model, int firstRow, int clientHeight);
// The row under (x, y) of a client area `clientWidth` wide, with the
// vertical scroll position; its rectangle in client coordinates.
CTreeItem* ItemFromPoint(TreeModel& model, int scrollPos, int clientWidth, int x, int y, RECT* outRow);

// ---- keys ----
// Up: the previous sibling (its last visible descendant when it is
// expanded with children), else the parent below the root; without a focus
// item the first visible one.
CTreeItem* KeyUpTarget(CTreeItem* focus, CTreeItem* firstVisible);
// Down: the item after the focus item (after the root without one).
CTreeItem* KeyDownTarget(TreeModel& model, CTreeItem* focus);

// ---- clicks ----
// A release is long from 501 ms after the press; the delayed single click
// stands unless a double click came 100 ms or more after the press.
struct TreeClickTiming {
  static constexpr DWORD kLongClick = 501;
  static constexpr DWORD kClickDelay = 100;
  DWORD m_dwPress = 0;
  DWORD m_dwDblClk = 0;
  bool IsLongRelease(DWORD now) const { return now - m_dwPress >= kLongClick; }
  bool ClickStands() const { return static_cast<int>(m_dwDblClk - m_dwPress) < static_cast<int>(kClickDelay); }
};

// ---- dragging ----
// Whether a move leaves the system drag rectangle around the press.
bool LeavesDragRect(POINT start, POINT p, int cx, int cy);
// A dragged item may go under the target (null: the root) unless the
// target is the item itself or lies inside its subtree.
bool CanDropInto(const CTreeItem* dragged, const CTreeItem* target);
enum class AutoScroll { kStop, kLineUp, kLineDown };
// The cursor's item offset d (haveItem false when there is none), scroll
// position p and client height h.
AutoScroll DecideAutoScroll(bool haveItem, int d, int p, int h);

}  // namespace skin
