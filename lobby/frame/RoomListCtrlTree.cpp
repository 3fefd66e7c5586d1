/*
 * Shows the service's room nodes as rows and keeps m_nodes beside the base tree as a lookup from
 * node id to row. AddOrUpdateNode fills both, and a list that arrives again finds its rows through
 * the lookup instead of inserting them twice. A category must be added before its rooms, because
 * they are placed by its row pointer. The lookup holds plain pointers, so wherever the tree is
 * emptied the lookup is cleared first. Clicks and Enter leave here as posted messages that carry a
 * node id.
 */
#include "frame/RoomListCtrlTree.h"

#include <platform/unicode.h>

#include "BitmapEx.h"
#include "BitmapPool.h"
#include "FontCreator.h"
#include "DrawHelpers.h"
#include "KeyedImage.h"
#include "core/AppConfig.h"

namespace {

// The images every row shares, loaded once per process.
struct RowImages {
  CBitmapEx child, hot, game, event, heart;
  bool loaded = false;
  void Load() {
    // The flag is set before the loads, so an image that fails to load is not tried again at every
    // paint. Draw tests each handle and leaves out a missing image.
    if (loaded) return;
    loaded = true;
    LoadPooledBitmap(ResolveSkinPath(L"controls/scrollbar/child.bmp"), &child);
    LoadPooledBitmap(ResolveSkinPath(L"controls/scrollbar/hot_ico.bmp"), &hot);
    LoadPooledBitmap(ResolveSkinPath(L"controls/scrollbar/game_ico.bmp"), &game);
    LoadPooledBitmap(ResolveSkinPath(L"controls/scrollbar/event_ico.bmp"), &event);
    LoadPooledBitmap(ResolveSkinPath(L"controls/scrollbar/heart_ico.bmp"), &heart);
  }
};
RowImages& Images() {
  static RowImages images;
  return images;
}

CString NodeText(const std::u16string& text) { return CString(platform::FromU16(text)); }

}  // namespace

void CRoomListCtrlTree::CCommonItem::Draw(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status) {
  RowImages& images = Images();
  images.Load();
  const int depth = m_nLevelMark + 1;  // 1 for a row under the root, 2 for a row under another row
  const bool selected = IsSelected();
  // Without a status no row is hot. The bottom and right edges are exclusive, so a cursor on the
  // border of two rows lights only the lower one.
  const bool hot = status && status->m_ptCursor.y >= top && status->m_ptCursor.y < bottom &&
                   status->m_ptCursor.x >= left && status->m_ptCursor.x < right;
  const int height = bottom - top;
  if (selected) {
    dc->FillSolidRect(left, top, right - left, height, RGB(73, 181, 254));
  } else if (hot) {
    dc->FillSolidRect(left, top, right - left, height, RGB(233, 248, 255));
  } else if (depth == 1) {
    // Only the two edge lines are painted, so what is already on the dc stays visible between
    // them.
    dc->FillSolidRect(left, bottom - 1, right - left, 1, RGB(213, 212, 217));
    dc->FillSolidRect(left, top, right - left, 1, RGB(255, 255, 255));
  } else {
    dc->FillSolidRect(left, top, right - left, height, RGB(255, 255, 255));
    // The line starts 18 pixels in and ends 20 before the right edge (18 + 20 = 38): in a row 240
    // wide it runs from 18 to 220.
    dc->FillSolidRect(left + 18, bottom - 1, right - left - 38, 1, RGB(242, 241, 246));
  }
  const bool hasChildren = HasChildrenMark();
  HGDIOBJ oldFont = nullptr;
  // oldFont stays null when the font is left alone, and the restore at the end depends on that.
  if (depth == 1 || hasChildren) oldFont = dc->SelectObject(CFontCreator::Instance()->Bold12());
  dc->SetBkMode(TRANSPARENT);

  int x = left;
  // Slot 0: the room mark of a leaf under a category.
  if (!hasChildren && m_nLevelMark == 1 && images.child.GetSafeHandle()) {
    const CSize s = images.child.GetSize();
    skin::DrawKeyed(dc, static_cast<HBITMAP>(images.child.GetSafeHandle()), left + 19, top + (height - s.cy) / 2, s.cx,
                    s.cy, kSkinKeyColor, 0);
  }
  x += 31;
  // Slot 4: the count, ending 19 pixels before the right edge.
  if (m_nCount != -1 && m_nCount != 0) {
    CString count;
    count.Format(L"%d", m_nCount);
    dc->SetTextColor(selected ? RGB(255, 255, 255) : RGB(0x89, 0x88, 0x87));
    CRect r(left, top, right - 19, bottom);
    dc->DrawText(count, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  // Slot 2: the category icon, then the name.
  const CString& name = GetTextRef();
  if (depth == 1) {
    CBitmapEx* icon = nullptr;
    // The flag is tested together with the first name, so a highlighted category gets the hot
    // image whatever it is called. A name that matches none of these has no icon.
    if (name == L"热点推荐" || (m_uFlags & 1))
      icon = &images.hot;
    else if (name == L"游戏专区")
      icon = &images.game;
    else if (name == L"热点活动")
      icon = &images.event;
    else if (name == L"最近访问")
      icon = &images.heart;
    if (icon && icon->GetSafeHandle()) {
      const CSize s = icon->GetSize();
      // The image holds two states side by side: one 40 wide is drawn 20 wide, from x 0 normally
      // and from x 20 when selected.
      const int w = s.cx / 2;
      skin::DrawKeyed(dc, static_cast<HBITMAP>(icon->GetSafeHandle()), left + 7, top + (height - s.cy) / 2, w, s.cy,
                      kSkinKeyColor, selected ? w : 0);
    }
  }
  COLORREF colour = selected ? RGB(0, 0, 0) : hasChildren ? RGB(116, 131, 162) : RGB(0x44, 0x44, 0x44);
  // Red replaces the selected colour too. A highlighted category shows its flag by the icon
  // instead.
  if ((m_uFlags & 1) && depth > 1) colour = RGB(255, 0, 0);
  dc->SetTextColor(colour);
  // With a left of 0 and a right of 240 the name gets 36 to 180 and the count ends at 221. A
  // longer name is cut with an ellipsis before it reaches the count's last 41 pixels.
  CRect text(x + 5, top, right - 60, bottom);
  dc->DrawText(name, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (oldFont) dc->SelectObject(oldFont);
}

CRoomListCtrlTree::CRoomListCtrlTree() {
  const COLORREF back = g_pAppConfig ? g_pAppConfig->m_clrLobbyBack : RGB(0xEB, 0xEA, 0xEF);
  m_crBackground = back;
  m_crBackground2 = back;
  // Rows span the whole width; each row draws its own left margin.
  m_nIndent = 0;
}

CRoomListCtrlTree::~CRoomListCtrlTree() {
  m_nodes.clear();
  m_pTopParent = TPI_ROOT;
}

CRoomListCtrlTree::CCommonItem* CRoomListCtrlTree::AddOrUpdateNode(const RoomListNode& node, int order,
                                                                   CTreeItem* parent) {
  // For a known id the parent is not used: the row keeps its place, level and height. Bit 1 of the
  // flags does not open it again, so a category the user closed stays closed.
  if (const auto it = m_nodes.find(node.id); it != m_nodes.end()) {
    CCommonItem* row = it->second;
    row->SetName(NodeText(node.name));
    row->m_nKind = node.kind;
    row->m_nCount = node.onlineCount;
    row->m_uOrder = static_cast<unsigned>(order);
    row->m_uFlags = node.flags;
    return row;
  }
  auto* row = new CCommonItem;
  const bool underRoot = parent == nullptr || parent == TPI_ROOT || parent == GetRootItem();
  if (underRoot) {
    row->m_nLevelMark = 0;
    row->m_nHeight = 35;
  } else {
    parent->m_uState |= TIS_HASCHILDREN;
    // The mark does not count levels: it is 1 under any row, however deep.
    row->m_nLevelMark = 1;
    row->m_nHeight = 30;
  }
  row->m_nNodeId = node.id;
  row->SetName(NodeText(node.name));
  row->m_nKind = node.kind;
  row->m_nCount = node.onlineCount;
  row->m_uOrder = static_cast<unsigned>(order);
  row->m_uFlags = node.flags;
  // A row the tree refused is deleted here. The lookup is filled only after success, so FindNode
  // cannot return that row.
  if (!InsertItem(row, underRoot ? TPI_ROOT : parent, TPI_LAST)) {
    delete row;
    return nullptr;
  }
  m_nodes.emplace(node.id, row);
  // The row has no children yet at this point, since adding them needs the pointer returned below.
  if (node.flags & 2) Expand(row, 2);
  return row;
}

int CRoomListCtrlTree::TotalCount() const {
  // Only the top-level rows count: a walk along them, not over every node
  // (the hall list asks at every paint).
  int total = 0;
  // Counts of 120, -1 and 30 give 150.
  for (const CTreeItem* x = GetRootItem()->m_pChild; x; x = x->m_pNext)
    if (const auto* row = dynamic_cast<const CCommonItem*>(x); row && row->m_nLevelMark == 0 && row->m_nCount != -1)
      total += row->m_nCount;
  return total;
}

CRoomListCtrlTree::CCommonItem* CRoomListCtrlTree::FindNode(int id) const {
  const auto it = m_nodes.find(id);
  return it == m_nodes.end() ? nullptr : it->second;
}

void CRoomListCtrlTree::ResetNodes() {
  // The lookup goes first, so it never points at rows the next call removes.
  m_nodes.clear();
  DeleteAllItems();
  m_bFlag = 0;
  m_pTopParent = TPI_ROOT;
}

int CRoomListCtrlTree::CompareItems(CTreeItem* a, CTreeItem* b) {
  const auto* x = dynamic_cast<CCommonItem*>(a);
  const auto* y = dynamic_cast<CCommonItem*>(b);
  if (!x || !y) return CTreeCtrl_Plus::CompareItems(a, b);
  // The orders are compared, not subtracted, because they are unsigned: 1 - 2 would wrap to a huge
  // positive value. Orders 3 and 5 give -1, so the first row stays ahead.
  if (y->m_uOrder < x->m_uOrder) return 1;
  if (x->m_uOrder < y->m_uOrder) return -1;
  return 0;
}

void CRoomListCtrlTree::OnLButtonDown(UINT flags, CPoint point) {
  RECT row;
  // A click beside the rows gives a null item, and the cast passes null through. The message is
  // posted, so the parent handles it after this click is finished.
  if (auto* item = dynamic_cast<CCommonItem*>(ItemFromPoint(&row, point.x, point.y)); item && item->m_nKind != 0)
    if (HWND parent = ::GetParent(m_hWnd))
      ::PostMessageW(parent, WM_LOBBYLIST_NODECLICK, static_cast<WPARAM>(item->m_nKind), item->m_nNodeId);
  CTreeCtrl_Plus::OnLButtonDown(flags, point);
}

namespace {
// A room row: one under a category that opens something.
CRoomListCtrlTree::CCommonItem* RoomRow(CTreeItem* row) {
  auto* item = dynamic_cast<CRoomListCtrlTree::CCommonItem*>(row);
  // The level test keeps out a category even when it has a kind and a positive id.
  return item && item->m_nKind != 0 && item->m_nLevelMark == 1 && item->m_nNodeId > 0 ? item : nullptr;
}
}  // namespace

bool CRoomListCtrlTree::EnterRoomOf(CTreeItem* row) {
  CCommonItem* item = RoomRow(row);
  if (!item) return false;
  if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, WM_LOBBYLIST_ROOMENTER, 0, item->m_nNodeId);
  return true;
}

void CRoomListCtrlTree::OnLButtonDblClk(UINT flags, CPoint point) {
  RECT row;
  // The first press of a double click arrives as an ordinary one, so the parent has already been
  // posted WM_LOBBYLIST_NODECLICK for it.
  EnterRoomOf(ItemFromPoint(&row, point.x, point.y));
  CTreeCtrl_Plus::OnLButtonDblClk(flags, point);
}

BOOL CRoomListCtrlTree::OnKeyDown(MSG* msg) {
  // Enter on the room row that has the keyboard enters it, as a double
  // click on it does (a held Enter once); on another row it does nothing.
  if (msg && msg->wParam == VK_RETURN && HasKeyboardFocus()) {
    // The focused row wins over the selection, which serves only when no row has the focus.
    CTreeItem* row = GetFocusItem() ? GetFocusItem() : GetFirstSelectedItem();
    if (!RoomRow(row)) return FALSE;
    // Bit 30 is set when the key was already down, which marks a repeat. The repeat still returns
    // TRUE but posts nothing.
    if ((msg->lParam & (1 << 30)) == 0) EnterRoomOf(row);
    return TRUE;
  }
  return CTreeCtrl_Plus::OnKeyDown(msg);
}

void CRoomListCtrlTree::OnDestroy() {
  m_nodes.clear();
  CTreeCtrl_Plus::DeleteAllItems();
  m_bFlag = 0;
  m_pTopParent = TPI_ROOT;
  CTreeCtrl_Plus::OnDestroy();
}
