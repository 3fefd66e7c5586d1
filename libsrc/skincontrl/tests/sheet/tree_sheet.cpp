/*
 * Builds two sample trees in a temporary host window, drives them with mouse, focus and scroll
 * changes, and returns captioned pictures. Both trees get the same items; one is walked through
 * selection, loss of focus, dragging and scrolling, the other shows a different style, background
 * mode and corner image. The steps build on one another: what was expanded or selected for one
 * picture is still so for the next, so a changed order changes later tiles. The pictures are
 * independent of the windows and outlive them.
 */
#include "tree_sheet.h"

#include <QBitmap>
#include <QPainter>
#include <QWidget>

#include "../controls/support.h"
#include "BitmapPool.h"
#include "TreeCtrl_Plus.h"

using namespace testsupport;

namespace {

// An item of a room list: a picture, the name and a grey count; it marks
// the row under the mouse, as the lobby's room tree does.
class SheetItem : public CTreeItem {
 public:
  // A negative count leaves the third piece empty, as for rooms; zero would still show "(0)".
  SheetItem(const wchar_t* name, bool group, int count) {
    m_nHeight = 24;
    m_vecInscape.resize(3);
    m_vecInscape[0].SetImage(group ? L"controls/tree/Folder.bmp" : L"controls/tree/Room.bmp", 18, 24);
    m_vecInscape[1].SetText(name);
    if (count >= 0) {
      CString c;
      c.Format(L"(%d)", count);
      m_vecInscape[2].SetText(c);
      m_vecInscape[2].m_crText = RGB(0x88, 0x92, 0x9c);
      m_vecInscape[2].m_crSelText = RGB(0x88, 0x92, 0x9c);
    }
    m_vecInscape[1].m_crSelText = RGB(0x15, 0x65, 0xc0);
    if (group) SetExpandSign(L"controls/tree/TreeSign.bmp");
  }
  BOOL WantsHoverRedraw() override { return TRUE; }
  void Draw(CDC* dc, int left, int top, int right, int bottom, ParentStatus* status) override {
    RECT row{m_rcItem.left, top, m_rcItem.right, bottom};
    // The band is painted before the base class draws, so that picture and text lie on top of it.
    // It spans the item's whole row, not just the part from left on. It is left out while dragging
    // and on selected rows, which have a look of their own.
    if (status && !(status->m_uFlags & ParentStatus::kDragging) && ::PtInRect(&row, status->m_ptCursor) &&
        !IsSelected())
      dc->FillSolidRect(&row, RGB(0xe3, 0xf0, 0xfc));
    CTreeItem::Draw(dc, left, top, right, bottom, status);
  }
};

const wchar_t* const kGroups[] = {L"热门推荐", L"音乐大厅", L"交友聊天", L"游戏竞技", L"才艺表演", L"地方频道",
                                  L"新人专区", L"官方活动", L"语音电台", L"情感倾诉", L"影视娱乐", L"教育学习"};

// Returns the number of items made: 12 groups with 3 areas of 7 rooms each, 12 * (1 + 3 * (1 + 7))
// = 300.
int Fill(CTreeCtrl_Plus& tree) {
  int n = 0;
  for (int g = 0; g < 12; ++g) {
    // The 24 shown behind the name is what lies below a group: 3 areas and 21 rooms.
    auto* group = new SheetItem(kGroups[g], true, 24);
    group->m_uStyle |= TIS_SORTCHILDREN;
    tree.InsertItem(group, TPI_ROOT, TPI_LAST);
    ++n;
    for (int s = 0; s < 3; ++s) {
      CString sub;
      sub.Format(L"%s %d区", kGroups[g], s + 1);
      auto* area = new SheetItem(sub.GetString(), true, 7);
      tree.InsertItem(area, group, TPI_LAST);
      ++n;
      for (int r = 0; r < 7; ++r) {
        CString room;
        // Group 0, area 1, room 3 gives 113. Two digits are enough for s * 10 + r, which ends at
        // 26.
        room.Format(L"房间 %d%02d 欢迎光临", g + 1, s * 10 + r);
        tree.InsertItem(new SheetItem(room.GetString(), false, -1), area, TPI_LAST);
        ++n;
      }
    }
  }
  return n;
}

QImage Shot(HWND tree) {
  QImage img = Grab(tree);
  return img;
}

// The drag window as it shows: its drawing inside its shape, on white.
QImage ShapedShot(CWnd& wnd) {
  QWidget* w = platform::WidgetFromHandle(wnd);
  if (!w) return QImage();
  const QImage drawn = w->grab().toImage();
  QImage out(drawn.size(), QImage::Format_RGB32);
  out.setDevicePixelRatio(drawn.devicePixelRatio());
  out.fill(Qt::white);
  QPainter p(&out);
  // An empty mask means that the window has no shape, so its whole rectangle is drawn.
  p.setClipRegion(w->mask().isEmpty() ? QRegion(w->rect()) : w->mask());
  p.drawImage(0, 0, drawn);
  // Painting has to end before the image is read for scaling.
  p.end();
  return out.scaled(out.width() * 2, out.height() * 2);
}

}  // namespace

std::vector<SheetRow> TreeSheetRows() {
  std::vector<SheetRow> rows;
  HostWnd host;
  // The caller gets an empty list and simply adds no rows.
  if (!host.CreateAt(120, 120, 560, 320)) return rows;
  CTreeCtrl_Plus tree, quiet;
  // The extended style is what lets this tree start drags.
  tree.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 270, 310), &host, 20, WS_EX_ACCEPTFILES);
  quiet.Create(WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS, CRect(290, 10, 550, 310), &host, 21);
  // Time stands still for this tree, so no press counts as a long one.
  tree.SetClock([] { return DWORD{0}; });
  const int count = Fill(tree);
  Fill(quiet);
  CTreeItem* music = tree.GetRootItem()->m_pChild->m_pNext;  // sorted: the second group
  tree.Expand(tree.GetRootItem()->m_pChild, 2);
  tree.Expand(music, 2);
  tree.Expand(music->m_pChild, 2);
  quiet.Expand(quiet.GetRootItem()->m_pChild, 2);
  quiet.m_nBkMode = 0;
  LoadPooledBitmap(ResolveSkinPath(L"controls/tree/Corner.bmp"), &quiet.m_bmpCorner);
  Pump();

  SheetRow states{QString("CTreeCtrl_Plus / CTreeItem  (%1 items, 3 levels, 24-pixel rows, sorted groups)").arg(count),
                  {}};
  ::SetCursorPos(0, 0);
  Pump();
  states.tiles.push_back({"collapsed and expanded", Shot(tree)});
  // Selected with the focus: the frame; the hover band on another row.
  ::SetActiveWindow(host);
  tree.SetFocus();
  tree.SelectItem(music->m_pChild->m_pChild);
  // Row 8, counted from 0, at 192 to 215. The selected room is row 6, so the hover band and the
  // selection frame appear on different rows.
  const POINT hover = ScreenPoint(tree, 60, 24 * 8 + 10);
  ::SetCursorPos(hover.x, hover.y);
  Mouse(tree, WM_MOUSEMOVE, 60, 24 * 8 + 10);
  Pump();
  states.tiles.push_back({"selected with focus, hover", Shot(tree)});
  // Without the focus: nothing, unless the tree shows its selection always.
  quiet.SelectItem(quiet.GetRootItem()->m_pChild->m_pChild);
  host.SetFocus();
  ::SetCursorPos(0, 0);
  Pump();
  states.tiles.push_back({"no focus", Shot(tree)});
  states.tiles.push_back({"no focus, TVS_SHOWSELALWAYS, corner image", Shot(quiet)});
  rows.push_back(states);

  SheetRow drag{"CTreeCtrl_Plus dragging (drop target under the cursor) and CTransDragWnd, scrolled", {}};
  tree.SetFocus();
  tree.SelectItem(music->m_pChild->m_pChild->m_pNext);
  // Offsets count from the top of the content. Subtracting the scroll position gives the y in the
  // window, and 5 goes into the row.
  const int from = tree.GetItemOffset(tree.GetFirstSelectedItem()) - skin::GetScrollPos(tree, SB_VERT) + 5;
  Mouse(tree, WM_LBUTTONDOWN, 80, from, MK_LBUTTON);
  CTreeItem* target = tree.GetRootItem()->m_pChild->m_pChild;  // the first area, a folder
  const int to = tree.GetItemOffset(target) - skin::GetScrollPos(tree, SB_VERT) + 12;
  const POINT over = ScreenPoint(tree, 80, to);
  ::SetCursorPos(over.x, over.y);
  Mouse(tree, WM_MOUSEMOVE, 80, to, MK_LBUTTON);
  Pump();
  // The offscreen platform activates every window it shows, the drag
  // window too (a real desktop leaves the activation where it is).
  ::SetActiveWindow(host);
  tree.SetFocus();
  Pump();
  // Taken before the button is released, since the release ends the drag and removes its window.
  drag.tiles.push_back({"drop target", Shot(tree)});
  if (CTransDragWnd* wnd = tree.GetDragWnd()) drag.tiles.push_back({"drag window (2x)", ShapedShot(*wnd)});
  Mouse(tree, WM_LBUTTONUP, 80, to);
  ::SetCursorPos(0, 0);
  for (CTreeItem* g = tree.GetRootItem()->m_pChild; g; g = g->m_pNext) tree.Expand(g, 2);
  tree.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  tree.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  tree.VerticalBar().UpdateThumbPos();
  Pump();
  const QImage all = Grab(host);
  const qreal k = all.devicePixelRatio();
  // The tree covers 10 to 270 by 10 to 310; the piece adds a margin of 5 on every side.
  drag.tiles.push_back(
      {"all groups open, two pages down", all.copy(qRound(5 * k), qRound(5 * k), qRound(270 * k), qRound(310 * k))});
  rows.push_back(drag);
  host.DestroyWindow();
  return rows;
}
