// The lobby's room tree: one row per node of the service's room list, keyed
// by node id and updated in place when the list arrives again; category and
// room rows drawn with their icons, counts and highlight colours; siblings
// kept in the list's order; a click on a node that opens something tells
// the hall list.
#pragma once

#include <unordered_map>

#include "TreeCtrl_Plus.h"
#include "TreeItem.h"
#include "records/Elements.h"

// 1133: wParam kind, lParam the node id (not the row: the row may be gone by
// the time the posted message is handled, when a new list replaced it).
inline constexpr UINT WM_LOBBYLIST_NODECLICK = WM_USER + 109;
// A double click on a room row (a row under a category that opens
// something), or Enter on it: wParam 0, lParam the node id, which is the
// room's id.
inline constexpr UINT WM_LOBBYLIST_ROOMENTER = WM_USER + 1212;

class CRoomListCtrlTree : public CTreeCtrl_Plus {
 public:
  // One row. The node's values are kept as plain fields beside the name
  // (the base's text slot), so a large list costs little memory.
  class CCommonItem : public CTreeItem {
   public:
    CCommonItem() = default;
    ~CCommonItem() override = default;
    void Draw(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status) override;
    // The name slot takes the text over: no copy per row while a list fills.
    void SetName(CString&& name) {
      if (m_vecInscape.size() < 2) m_vecInscape.resize(2);
      m_vecInscape[1].SetText(std::move(name));
    }

    int m_nLevelMark = 0;  // 0 under the root, 1 under another row
    int m_nNodeId = 0;
    int m_nKind = 0;        // 0: a category that only opens and closes
    int m_nCount = 0;       // -1: none
    unsigned m_uOrder = 0;  // among its siblings
    UINT m_uFlags = 0;      // bit 0 highlight, bit 1 open when created
    int m_nExtra = 0;
  };

  CRoomListCtrlTree();
  ~CRoomListCtrlTree() override;

  // Adds the row of the node's id under the parent (null: the root), or
  // updates the existing row of that id in place.
  CCommonItem* AddOrUpdateNode(const RoomListNode& node, int order, CTreeItem* parent);
  // The sum of the counts of the top-level rows, leaving out -1.
  int TotalCount() const;
  CCommonItem* FindNode(int id) const;
  // Empties the rows, the id lookup and the top-level parent.
  void ResetNodes();
  size_t NodeCount() const { return m_nodes.size(); }

  int m_bFlag = 0;
  CTreeItem* m_pTopParent = TPI_ROOT;

 protected:
  int CompareItems(CTreeItem* a, CTreeItem* b) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  BOOL OnKeyDown(MSG* msg) override;
  using CTreeCtrl_Plus::OnKeyDown;
  void OnDestroy() override;

 private:
  // Tells the hall list to enter the room of a room row (one under a
  // category that opens something); false for any other row.
  bool EnterRoomOf(CTreeItem* row);
  std::unordered_map<int, CCommonItem*> m_nodes;
};
