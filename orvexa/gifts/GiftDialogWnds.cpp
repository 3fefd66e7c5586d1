/*
 * Draws and drives three dialogs that collect a gift, a count and a recipient and hand the result
 * to the room, by an IGiftDialogRoom call or, for the world gift, by a window message. In the
 * group dialog the member page and the dialog share one GroupGiftSelection: the page toggles ids
 * and posts a message, and the dialog answers by working out the total again. The cheque raises
 * its amount by buttons alone. The world gift keeps its gifts and recipient in members, so they
 * can be set before its window exists; it hides after a send, while the other two close.
 */
#include "GiftDialogWnds.h"

#include "BitmapEx.h"
#include "BitmapPool.h"
#include "FontCreator.h"
#include "GiftCatalog.h"
#include "GifImage.h"
#include "members/MemberBmpMgr.h"
#include "proto/LeadingInt.h"
#include "util/TextUtil.h"

#include <platform/dc.h>
#include <platform/image.h>

namespace gifts {

namespace {

constexpr COLORREF kDialogFrame = RGB(83, 165, 206);

// DT_NOPREFIX is added to whatever format is passed, so an ampersand in a nickname or gift name is
// drawn as it stands instead of underlining the next letter.
void DrawLabel(CDC* dc, const std::wstring& text, RECT rc, UINT format = DT_LEFT | DT_SINGLELINE | DT_VCENTER) {
  dc->DrawText(text.c_str(), static_cast<int>(text.size()), &rc, format | DT_NOPREFIX);
}

// The right and bottom edges are exclusive, as in a RECT: a box of 9, 57, 241, 179 paints its last
// column at 240 and its last row at 178.
void FrameBox(CDC* dc, int l, int t, int r, int b, COLORREF color) {
  CBrush brush(color);
  const RECT rc{l, t, r, b};
  dc->FrameRect(&rc, &brush);
}

// The button starts with an empty rectangle and stays invisible in effect until the dialog's
// Layout gives it a place.
void MakeButton(CBMPButton& button, CWnd* parent, UINT id, const wchar_t* text, const wchar_t* picture) {
  button.Create(text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, parent, id);
  button.SetBitmap(picture, 4);
}

// The nickname's colour in the group page: the mayor, the mayoress and the
// highest lobby ranks in purple, hosts in red, managers and the site's
// staff in green.
COLORREF GroupNameColour(const MemberInfo& r) {
  const int lobby = r.memberKind;
  // The first match wins, so the order matters: a mayor of kind 5 is purple and not red, and a
  // member of kind 5 with role 3 is red and not green.
  if (r.titleMark == 2 || r.titleMark == 4 || lobby == 14 || lobby == 17 || lobby == 22 || lobby == 24)
    return RGB(128, 0, 128);
  if (lobby >= 3 && lobby <= 12) return RGB(232, 47, 61);
  // Role 2 by itself earns no colour: with kind 0 and no title mark it falls through to black.
  if ((r.role > 0 && r.role != 2) || lobby == 15 || lobby == 16 || lobby == 27) return RGB(0, 213, 0);
  return RGB(0, 0, 0);
}

// A still picture centred in a cell, at its own size (shrunk to the cell
// when larger), blended by its own transparency.
void DrawBitmapCentred(CDC* dc, HBITMAP bitmap, const CRect& cell) {
  BITMAP info{};
  // A null handle draws nothing, so callers may pass a picture slot that was never filled.
  if (!bitmap || !::GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return;
  // Width and height are limited separately, so the proportions can change: a 40 by 16 picture in
  // a 22 by 20 cell is drawn 22 by 16, starting 2 pixels below the cell's top.
  const int w = std::min<int>(info.bmWidth, cell.Width()), h = std::min<int>(info.bmHeight, cell.Height());
  HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
  // The bitmap stays the caller's. The old object is selected back before the memory DC is
  // deleted, which leaves the bitmap free to be selected into another DC for the next row.
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(dc->GetSafeHdc(), cell.left + (cell.Width() - w) / 2, cell.top + (cell.Height() - h) / 2, w, h, mem, 0,
               0, info.bmWidth, info.bmHeight, blend);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

}  // namespace

// --------------------------------------------------------- quantity box --

void QuantityBox::Create(CWnd* parent, UINT listId, UINT editId, const std::vector<std::wstring>& offers) {
  list.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, parent, listId);
  list.SetArrowBitmap(L"controls/combox/default.bmp");
  for (const std::wstring& offer : offers) list.AddString(offer.c_str());
  // The list and the edit start on the same first offer; with no offers the edit starts empty.
  list.SetCurSel(0);
  edit.Create(nullptr, offers.empty() ? L"" : offers.front().c_str(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, parent,
              editId);
}

// The edit lies over the list's text and leaves the drop arrow uncovered: at a width of 65 it is
// 47 wide from x + 1, so 17 pixels of the list stay clickable on the right.
void QuantityBox::Move(int x, int y, int width, int height) {
  if (list.GetSafeHwnd()) list.MoveWindow(x, y, width, height);
  if (edit.GetSafeHwnd()) edit.MoveWindow(x + 1, y + 1, width - 18, height - 2);
}

void QuantityBox::Show(bool show) {
  if (list.GetSafeHwnd()) list.ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (edit.GetSafeHwnd()) edit.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// The edit is the one source of the quantity, whether it was typed or picked; the list's choice
// counts only once TakeChoice has copied it here.
std::wstring QuantityBox::Text() const {
  if (!edit.GetSafeHwnd()) return std::wstring();
  CString text;
  edit.GetWindowText(text);
  return text.str();
}

// The two controls are separate windows, so a new choice in the list does not reach the edit by
// itself. The dialogs call this on CBN_SELCHANGE.
void QuantityBox::TakeChoice() {
  if (list.GetCurSel() < 0 || !edit.GetSafeHwnd()) return;
  CString text;
  list.GetLBText(list.GetCurSel(), text);
  edit.SetWindowText(text);
}

// Goes back to the first offer and overwrites a typed number with it.
void QuantityBox::Reset() {
  if (list.GetCount() > 0) list.SetCurSel(0);
  TakeChoice();
}

// ----------------------------------------------------------- group page --

void CGroupSendGiftMemberPage::SetMembers(GroupGiftSelection* selection, const RoomMayors& mayors) {
  // The page borrows the selection, so the owner must outlive it; the group dialog declares its
  // selection before its page and therefore destroys it later. A null selection gives an empty
  // page.
  m_selection = selection;
  std::vector<MemberInfo> rows;
  if (selection) {
    MemberHeadMemo heads;
    rows.reserve(selection->Members().size());
    // Each user is a copy, so setting the mark leaves the selection's own record alone. An id of 0
    // names nobody, which is why it is tested before the comparison, and an id named as both gets
    // the mayor's mark 2.
    for (TUserData user : selection->Members()) {
      // The room's notices name the mayors; a mark the record still carries
      // from before is not theirs.
      user.titleMark = mayors.mayorId != 0 && user.userId == mayors.mayorId   ? 2
                       : mayors.madamId != 0 && user.userId == mayors.madamId ? 4
                                                                              : 0;
      rows.push_back(MakeMemberInfo(user, CString(), CString(), &heads));
    }
  }
  m_rows.SetList(std::move(rows));
  // The inherited count is set before UpdateScrollRange, so the new number of rows is in place
  // when the range is worked out.
  m_nItemCount = m_rows.RowCount();
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate();
  }
}

int CGroupSendGiftMemberPage::OnCreate(LPCREATESTRUCTW cs) {
  // A failed base creation is passed on before the timer is set, since -1 makes Windows destroy
  // the window.
  if (CSkinList::OnCreate(cs) == -1) return -1;
  SetTimer(kAnimationTimer, kAnimationMs, nullptr);
  return 0;
}

void CGroupSendGiftMemberPage::OnDestroy() {
  KillTimer(kAnimationTimer);
  // Gives every picture reference of the rows back to the member pictures.
  m_rows.Clear();
  // The count goes to zero together with the rows, so the two stay in step while the base class
  // shuts down.
  m_nItemCount = 0;
  CSkinList::OnDestroy();
}

// Walks from the first visible row and stops at the first one starting at or below the bottom
// edge, or when RowRecord runs out of rows. Rows scrolled out of view keep their frame.
bool CGroupSendGiftMemberPage::AdvanceAnimations() {
  CRect client;
  GetClientRect(&client);
  bool advanced = false;
  // The rows from the first shown down to the page's bottom edge.
  for (int index = GetFirstVisibleIndex(); const MemberInfo* r = m_rows.RowRecord(index); ++index) {
    const CRect item = GetItemRect(index);
    if (item.top >= client.bottom) break;
    CGifImage* gif = r->animations[0];
    // A row without a loaded picture of at least two frames is passed over, not taken as the end,
    // because animated rows may follow it. Such still rows are not repainted.
    if (!gif || !gif->IsLoaded() || gif->GetFrameCount() < 2) continue;
    gif->NextFrame();
    advanced = true;
    // The background need not be erased, as DrawItem fills the whole row itself; erasing first
    // would add flicker.
    InvalidateRect(&item, FALSE);
  }
  return advanced;
}

void CGroupSendGiftMemberPage::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) {
    CSkinList::OnTimer(id);
    return;
  }
  // While the top-level window is minimised the frames stand still, but the timer keeps running,
  // so the animation goes on by itself after a restore.
  const HWND top = ::GetAncestorTopLevel(m_hWnd);
  if (!(top && ::IsIconic(top))) AdvanceAnimations();
}

// Tries three sources in order: the animated picture for members who qualify, then the still level
// picture, then slot 2 for kinds 0 and 27. An animated picture that is not loaded therefore falls
// back to the still one.
void CGroupSendGiftMemberPage::DrawPicture(CDC* dc, MemberInfo& r, const CRect& row) {
  r.LoadIcons();
  // The member list loads the still level picture for its own kinds only;
  // the group page shows it for everybody.
  if (!r.bitmaps[0] && !r.levelImage.IsEmpty())
    if (CMemberBmpMgr* icons = CMemberBmpMgr::Instance()) r.bitmaps[0] = icons->GetBitmap(r.levelImage.GetString());
  const CRect column(row.left + 28, row.top, row.left + 50, row.bottom);
  CGifImage* gif = r.animations[0];
  const bool animated = r.memberKind > 1 || r.titleMark == 2 || r.titleMark == 4 || r.role > 2;
  if (animated && gif && gif->IsLoaded()) {
    // The frame is always 16 by 16 and centred: in the 22 pixel column of a 20 pixel row it sits 3
    // pixels from the left and 2 from the top.
    const int left = column.left + (column.Width() - 16) / 2, top = column.top + (column.Height() - 16) / 2;
    const RECT frame{left, top, left + 16, top + 16};
    gif->DrawFrame(dc->GetSafeHdc(), &frame);
  } else if (r.bitmaps[0]) {
    DrawBitmapCentred(dc, r.bitmaps[0], column);
  } else if (r.memberKind == 0 || r.memberKind == 27) {
    DrawBitmapCentred(dc, r.bitmaps[2], column);
  }
}

void CGroupSendGiftMemberPage::DrawItem(CDC* dc, int index, RECT* itemRect) {
  const MemberInfo* record = m_rows.RowRecord(index);
  if (!m_selection || !record) return;
  // The records are the page's own; a row's pictures load as it is drawn.
  MemberInfo& r = const_cast<MemberInfo&>(*record);
  const CRect row(*itemRect);
  // The highlighted row is the one last clicked: m_hover changes in ClickAt, not when the mouse
  // moves.
  dc->FillSolidRect(&row, index == m_hover ? RGB(51, 153, 255) : RGB(255, 255, 255));
  CBitmapEx marks;
  // The picture holds two marks side by side, the unticked one on the left and the ticked one on
  // the right, so a selected member shifts the source by half the width. Magenta is the
  // transparent colour.
  if (LoadPooledBitmap(GetSkinFolder() + L"checkMulti.bmp", &marks)) {
    const CSize size = marks.GetSize();
    const int half = size.cx / 2;
    const int side = std::min(18, static_cast<int>(row.Height()) - 2);
    marks.DrawTransparentEx(dc, row.left + 2, row.top + 1, side, side, RGB(255, 0, 255),
                            m_selection->IsSelected(r.userId) ? half : 0, 0, half, size.cy);
  } else {
    // Without the picture the mark is drawn by hand: a 12 pixel frame with an 8 pixel square
    // inside when the member is selected.
    FrameBox(dc, row.left + 4, row.top + 4, row.left + 16, row.top + 16, RGB(0, 0, 0));
    if (m_selection->IsSelected(r.userId)) dc->FillSolidRect(row.left + 6, row.top + 6, 8, 8, RGB(0, 0, 0));
  }
  DrawPicture(dc, r, row);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(GroupNameColour(r));
  // The name stops one pixel short of the id column and is cut with an ellipsis: on a 220 pixel
  // row it runs from 53 to 157 and the id starts at 158.
  DrawLabel(dc, r.nickname.str(), RECT{row.left + 53, row.top, row.right - 63, row.bottom},
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  dc->SetTextColor(RGB(0, 0, 0));
  DrawLabel(dc, r.idText.str(), RECT{row.right - 62, row.top, row.right, row.bottom});
  dc->SelectObject(old);
}

// A click anywhere on a row highlights it, but only one on the mark toggles the member. A click
// that finds no row changes nothing, and the old highlight stays.
void CGroupSendGiftMemberPage::ClickAt(CPoint point) {
  const int index = HitTest(point.x, point.y);
  const MemberInfo* record = m_rows.RowRecord(index);
  if (!record || !m_selection) return;
  const CRect row = GetItemRect(index);
  // PtInRect leaves out the right and bottom edges, so in a 20 pixel row the mark answers to x
  // from 2 to 22 and y from 5 to 17.
  const CRect mark(row.left + 2, row.top + 5, row.left + 23, row.bottom - 2);
  if (mark.PtInRect(point)) {
    m_selection->Toggle(record->userId);
    // The message carries no data: the dialog reads the new state from the shared selection. Being
    // posted, it is handled after this click is finished.
    if (CWnd* parent = GetParent()) parent->PostMessage(kWmGroupSelectionChanged, 0, 0);
  }
  m_hover = index;
  Invalidate();
}

void CGroupSendGiftMemberPage::OnLButtonDown(UINT, CPoint point) { ClickAt(point); }

// ----------------------------------------------------------- group gift --

CGroupSendGiftDlg::CGroupSendGiftDlg(CWnd* parent, IGiftDialogRoom& room,
                                     const std::map<std::wstring, std::vector<GiftInfo>>& groups,
                                     const GiftInfo* fixedGift, std::vector<TUserData> members)
    : CBaseDlg(parent, 356, 408), m_room(room), m_groups(groups) {
  SetCaption(L"群刷道具");
  // The fixed gift is copied, so the caller's pointer need only be valid during the constructor.
  // From here on a non-null m_fixed means there are no type and gift lists to choose from.
  if (fixedGift) m_fixed = std::make_unique<GiftInfo>(*fixedGift);
  m_selection.SetMembers(std::move(members));
}

BOOL CGroupSendGiftDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_page.m_nItemHeight = m_page.m_nRowHeight = 20;
  m_page.Create(WS_CHILD | WS_VISIBLE, RECT{10, 61, 230, 361}, this, kPageId);
  m_page.SetMembers(&m_selection, m_room.Mayors());
  static const wchar_t* const kBoxNames[kBoxCount] = {L"全选", L"主持", L"管理", L"VIP及以上"};
  // The filter boxes send no commands through OnCommand: DrawBody paints them and OnLButtonUp
  // tests clicks against their rectangles.
  for (int i = 0; i < kBoxCount; ++i) {
    m_boxes[i].SetHost(this);
    m_boxes[i].SetImage(L"login/ckeckbox.png", 4);
    m_boxes[i].SetCaption(kBoxNames[i]);
  }
  m_type.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, kTypeId);
  m_type.SetArrowBitmap(L"controls/combox/default.bmp");
  m_gift.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, kGiftId);
  m_gift.SetArrowBitmap(L"controls/combox/default.bmp");
  m_quantity.Create(this, kQuantityId, kQuantityEditId, GroupGiftQuantities());
  MakeButton(m_send, this, kSendId, L"发送", L"Common/defaultButton.bmp");
  MakeButton(m_cancel, this, kCancelId, L"取消", L"Common/defaultButton.bmp");
  // With a fixed gift both lists are created but stay hidden and empty, and ChosenGift does not
  // ask them.
  if (m_fixed) {
    m_type.ShowWindow(SW_HIDE);
    m_gift.ShowWindow(SW_HIDE);
  } else {
    for (const auto& group : m_groups) m_type.AddString(group.first.c_str());
    // A type must be selected before FillGifts runs, because FillGifts looks up its group by the
    // selected text.
    if (m_type.GetCount() > 0) m_type.SetCurSel(0);
    FillGifts();
  }
  Layout();
  Recompute();
  return TRUE;
}

void CGroupSendGiftDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CGroupSendGiftDlg::Layout() {
  // A size message can arrive before OnInitDialog has made the controls. OnInitDialog calls Layout
  // itself once they exist, so nothing is lost by returning here.
  if (!m_send.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  m_page.MoveWindow(10, 61, 220, 300);
  int x = 88;
  for (CGdiPlusCheckBox& box : m_boxes) {
    // Captions longer than two characters get the wide box. The four boxes start at 88, 143, 198
    // and 253, and the last ends at 333.
    const int width = box.GetCaption().GetLength() > 2 ? 80 : 50;
    box.SetRect(x, 38, x + width, 53);
    x += width + 5;
  }
  // A fixed gift moves the quantity up to the place of the hidden type list. DrawBody picks the
  // height of the quantity label by the same test, so the two must change together.
  if (m_fixed) {
    m_quantity.Move(275, 200, 65, 20);
  } else {
    m_type.MoveWindow(275, 200, 65, 20);
    m_gift.MoveWindow(275, 240, 65, 20);
    m_quantity.Move(275, 280, 65, 20);
  }
  m_send.MoveWindow(rc.right - 150, rc.bottom - 30, 65, 23);
  m_cancel.MoveWindow(rc.right - 75, rc.bottom - 30, 65, 23);
}

// Fills m_listed and the gift list in step, so that an index in one is the index in the other. The
// list is created without CBS_SORT, which would break that match. Gifts without groupSend are left
// out of both.
void CGroupSendGiftDlg::FillGifts() {
  m_listed.clear();
  m_gift.ResetContent();
  CString name;
  if (m_type.GetCurSel() >= 0) m_type.GetLBText(m_type.GetCurSel(), name);
  const auto group = m_groups.find(name.str());
  if (group != m_groups.end())
    for (const GiftInfo& gift : group->second)
      if (gift.groupSend) {
        m_listed.push_back(gift);
        m_gift.AddString(gift.name.c_str());
      }
  if (m_gift.GetCount() > 0) m_gift.SetCurSel(0);
}

// The result points into m_listed or m_fixed, so a pointer to a listed gift must not be kept
// across FillGifts, which clears the vector. It is null when no gift is selected.
const GiftInfo* CGroupSendGiftDlg::ChosenGift() const {
  if (m_fixed) return m_fixed.get();
  const int sel = m_gift.GetCurSel();
  return sel >= 0 && sel < static_cast<int>(m_listed.size()) ? &m_listed[static_cast<std::size_t>(sel)] : nullptr;
}

int CGroupSendGiftDlg::Quantity() const { return LeadingInt(m_quantity.Text()); }

// The total depends on the selected members, the gift and the quantity. Whatever changes one of
// them has to end here, or DrawBody goes on showing the old sum.
void CGroupSendGiftDlg::Recompute() {
  m_total = GroupGiftTotal(m_selection.Count(), ChosenGift(), Quantity());
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CGroupSendGiftDlg::FlipBox(int box) {
  if (box < 0 || box >= kBoxCount) return;
  m_selection.FlipBox(box);
  // The tick is read back from the selection, not flipped here, so the box shows what the
  // selection actually holds.
  m_boxes[box].SetCheck(m_selection.BoxTicked(box));
  if (m_page.GetSafeHwnd()) m_page.Invalidate();
  Recompute();
}

void CGroupSendGiftDlg::OnLButtonUp(UINT flags, CPoint point) {
  for (int i = 0; i < kBoxCount; ++i)
    if (m_boxes[i].GetRect().PtInRect(point)) {
      FlipBox(i);
      return;
    }
  CBaseDlg::OnLButtonUp(flags, point);
}

// Does nothing without a gift. The gift pointer stays valid across Recompute, which does not
// refill m_listed. The window is hidden at once and its close is posted, so it is not destroyed
// while this method still runs.
void CGroupSendGiftDlg::Send() {
  const GiftInfo* gift = ChosenGift();
  if (!gift) return;
  Recompute();  // the total of the quantity as it stands now
  m_room.QueueGroupGifts(m_selection.Selection(), gift->NumericId(), m_total, Quantity());
  ShowWindow(SW_HIDE);
  PostMessage(WM_CLOSE);
}

BOOL CGroupSendGiftDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case kTypeId:
      if (code == CBN_SELCHANGE) {
        // The gifts of the new type come first, because refilling also selects the first of them
        // and the total needs that gift.
        FillGifts();
        Recompute();
      }
      return TRUE;
    case kGiftId:
      if (code == CBN_SELCHANGE) Recompute();
      return TRUE;
    case kQuantityId:
      // The choice has to be in the edit before Recompute, which reads the quantity from there and
      // not from the list.
      if (code == CBN_SELCHANGE) m_quantity.TakeChoice();
      Recompute();
      return TRUE;
    case kQuantityEditId:
      if (code == EN_CHANGE) Recompute();
      return TRUE;
    case kSendId:
      Send();
      return TRUE;
    case kCancelId:
      PostMessage(WM_CLOSE);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CGroupSendGiftDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmGroupSelectionChanged) {
    Recompute();
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CGroupSendGiftDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  for (CGdiPlusCheckBox& box : m_boxes) box.Draw(dc);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  DrawLabel(dc, L"选择赠送对象：", RECT{7, 40, 85, 55});
  FrameBox(dc, 7, 60, rc.right - 8, rc.bottom - 40, kDialogFrame);
  // The dividing line is one pixel wide at the right edge of the member page. It starts at 60 and
  // is rc.bottom - 100 high, so it ends at rc.bottom - 40 with the frame.
  dc->FillSolidRect(230, 60, 1, rc.bottom - 100, kDialogFrame);
  if (const GiftInfo* gift = ChosenGift()) {
    // The picture is looked up and loaded again on each paint. When no file is found or it cannot
    // be loaded, the name and price are still drawn.
    const std::wstring path = FindGiftFile(gift->picture);
    if (auto picture = path.empty() ? nullptr : platform::Picture::FromFile(CString(path.c_str()))) {
      platform::Graphics g(dc->GetSafeHdc());
      g.DrawImage(picture.get(), 275, 90);
    }
    DrawLabel(dc, L"名称：" + gift->name, RECT{235, 150, rc.right - 8, 175},
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    DrawLabel(dc, L"价格：" + std::to_wstring(gift->value), RECT{235, 175, rc.right - 8, 200},
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
  DrawLabel(dc, L"您已选中：" + std::to_wstring(m_selection.Count()) + L"人",
            RECT{7, rc.bottom - 35, rc.right - 150, rc.bottom});
  const int quantityY = m_fixed ? 200 : 280;
  if (!m_fixed) {
    DrawLabel(dc, L"类型：", RECT{235, 200, 275, 220});
    DrawLabel(dc, L"道具：", RECT{235, 240, 275, 260});
  }
  DrawLabel(dc, L"数量：", RECT{235, quantityY, 275, quantityY + 20});
  DrawLabel(dc, L"总额：" + std::to_wstring(m_total), RECT{235, rc.bottom - 80, rc.right - 8, rc.bottom - 40});
  dc->SelectObject(old);
}

// --------------------------------------------------------------- cheque --

CMoneyGiftDlg::CMoneyGiftDlg(CWnd* parent, IGiftDialogRoom& room, const GiftInfo& gift)
    : CBaseDlg(parent, 300, 200), m_room(room), m_gift(gift) {
  SetCaption(L"赠送支票");
}

BOOL CMoneyGiftDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_recipients.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, kRecipientId);
  m_recipients.SetArrowBitmap(L"controls/combox/default.bmp");
  // The edit is read-only, so the amount shown changes through the four raise buttons and m_amount
  // stays the true value.
  m_amountEdit.Create(nullptr, m_amount.Text().c_str(), WS_CHILD | WS_VISIBLE | ES_READONLY, RECT{0, 0, 0, 0}, this,
                      kAmountId);
  static const wchar_t* const kAddTexts[4] = {L"+10W", L"+50W", L"+100W", L"+500W"};
  // The button ids run on from kAdd10Id in the order of the texts; OnCommand subtracts kAdd10Id to
  // get the step back, so the +100W button, id 305, gives step 2.
  for (int i = 0; i < 4; ++i)
    MakeButton(m_add[i], this, kAdd10Id + static_cast<UINT>(i), kAddTexts[i], L"Common/addButton.bmp");
  MakeButton(m_send, this, kSendId, L"赠送", L"Common/defaultButton.bmp");
  MakeButton(m_cancel, this, kCancelId, L"取消", L"Common/defaultButton.bmp");
  Layout();
  return TRUE;
}

void CMoneyGiftDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CMoneyGiftDlg::Layout() {
  if (!m_send.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  m_recipients.MoveWindow(75, 65, 180, 20);
  m_amountEdit.MoveWindow(75, 97, 180, 18);
  // The buttons start at 75, 121, 167 and 213; the last ends at 254, just within the edit above,
  // which ends at 255.
  for (int i = 0; i < 4; ++i) m_add[i].MoveWindow(75 + 46 * i, 125, 41, 19);
  m_send.MoveWindow(rc.right - 150, rc.bottom - 30, 65, 23);
  m_cancel.MoveWindow(rc.right - 75, rc.bottom - 30, 65, 23);
}

// Writes straight to the list and keeps nothing for OnInitDialog, so the window must exist first.
// m_ids is filled in the same order as the rows, which lets SelectedRecipient turn a row into an
// id.
void CMoneyGiftDlg::SetRecipients(const std::vector<TUserData>& members, std::int64_t id) {
  m_ids.clear();
  m_recipients.ResetContent();
  for (const TUserData& u : members) {
    m_ids.push_back(u.userId);
    m_recipients.AddString(u.nickname.str().c_str());
  }
  const int index = ChequeRecipientIndex(members, id);
  // With a negative index no row is selected, SelectedRecipient returns -1 and Send does nothing
  // until a member is picked.
  if (index >= 0) m_recipients.SetCurSel(index);
}

std::int64_t CMoneyGiftDlg::SelectedRecipient() const {
  const int sel = m_recipients.GetCurSel();
  return sel >= 0 && sel < static_cast<int>(m_ids.size()) ? m_ids[static_cast<std::size_t>(sel)] : -1;
}

// Before the edit exists the text comes from the amount itself.
std::wstring CMoneyGiftDlg::AmountText() const {
  if (!m_amountEdit.GetSafeHwnd()) return m_amount.Text();
  CString text;
  m_amountEdit.GetWindowText(text);
  return text.str();
}

void CMoneyGiftDlg::Send() {
  const std::int64_t recipient = SelectedRecipient();
  if (m_gift.id.empty() || recipient < 0) return;
  // Raises stop below 32 bits, so the amount fits the send's count.
  m_room.SendGiftFromDialog(recipient, m_gift, static_cast<int>(m_amount.Value()));
  ShowWindow(SW_HIDE);
  PostMessage(WM_CLOSE);
}

BOOL CMoneyGiftDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id >= kAdd10Id && id <= kAdd500Id) {
    // When Raise returns false the edit keeps its text.
    if (m_amount.Raise(static_cast<int>(id - kAdd10Id)) && m_amountEdit.GetSafeHwnd())
      m_amountEdit.SetWindowText(m_amount.Text().c_str());
    return TRUE;
  }
  if (id == kSendId) {
    Send();
    return TRUE;
  }
  if (id == kCancelId) {
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

void CMoneyGiftDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  // FillSolidRect takes a size and FrameBox takes edges, yet both cover the same panel: in a 300
  // by 200 client area that is 270 by 115 pixels from 15, 45 to 285, 160.
  dc->FillSolidRect(15, 45, rc.right - 30, rc.bottom - 85, RGB(255, 255, 255));
  FrameBox(dc, 15, 45, rc.right - 15, rc.bottom - 40, kDialogFrame);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  DrawLabel(dc, L"赠送：", RECT{35, 70, 125, 95}, DT_LEFT | DT_SINGLELINE | DT_TOP);
  DrawLabel(dc, L"金额：", RECT{35, 100, 125, 115}, DT_LEFT | DT_SINGLELINE | DT_TOP);
  dc->SelectObject(old);
}

// ----------------------------------------------------------- world gift --

CToolTextDlg::CToolTextDlg(IGiftDialogRoom& room, const std::wstring& siteName, HWND roomWindow)
    : CBaseDlg(nullptr, 250, 365), m_room(room), m_siteName(siteName), m_roomWindow(roomWindow) {
  SetCaption(L"赠送世界礼物");
}

BOOL CToolTextDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_grid.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 10, 58, 230, 120, GetSafeHwnd(), kGridId);
  m_quantity.Create(this, kQuantityId, kQuantityEditId, WorldGiftQuantities());
  m_words.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, kWordsId);
  MakeButton(m_send, this, kSendId, L"发送", L"Common/defaultButton.bmp");
  MakeButton(m_cancel, this, kCancelId, L"取消", L"Common/defaultButton.bmp");
  m_platform.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, RECT{0, 0, 0, 0}, this, kPlatformId);
  m_platform.SetArrowBitmap(L"controls/combox/default.bmp");
  m_platform.AddString(m_siteName.c_str());
  m_platform.SetCurSel(0);
  // The recipient and the gifts may have been set before the window existed; this and the loop
  // below bring them into the controls.
  m_recipient.Create(nullptr, m_recipientId.c_str(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, kRecipientId);
  for (const GiftInfo& gift : m_gifts) m_grid.AddGift(gift);
  Layout();
  return TRUE;
}

void CToolTextDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CToolTextDlg::Layout() {
  if (!m_send.GetSafeHwnd()) return;
  m_grid.MoveWindow(10, 58, 230, 120);
  m_platform.MoveWindow(64, 190, 170, 20);
  m_recipient.MoveWindow(64, 220, 170, 20);
  m_quantity.Move(64, 250, 170, 20);
  m_words.MoveWindow(10, 295, 230, 20);
  m_send.MoveWindow(50, 335, 65, 23);
  m_cancel.MoveWindow(130, 335, 65, 23);
}

void CToolTextDlg::SetGifts(const std::vector<GiftInfo>& gifts) {
  // The first list that is not empty is kept. An empty one is ignored without using up that one
  // chance, so the gifts may still come later.
  if (gifts.empty() || !m_gifts.empty()) return;
  m_gifts = gifts;
  // Without a grid the gifts are only stored, and OnInitDialog adds them; with one they are added
  // here. Either way each gift enters the grid once.
  if (!m_grid.GetSafeHwnd()) return;
  for (const GiftInfo& gift : m_gifts) m_grid.AddGift(gift);
  m_grid.Invalidate();
}

void CToolTextDlg::SetRecipient(const std::wstring& idText, const std::wstring& nickname) {
  m_recipientId = idText;
  m_recipientName = nickname;
  // This only fills in the edit: OnSend reads the id from the control, so an id typed there by
  // hand replaces this one.
  if (m_recipient.GetSafeHwnd()) m_recipient.SetWindowText(idText.c_str());
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CToolTextDlg::SelectGift(const GiftInfo& gift) {
  // The choice is stored before the grid is asked, so it holds even when the grid does not exist
  // yet or has no gift with this id.
  m_chosen = gift;
  // The grid marks the first gift of the same id (its click tells us the same gift).
  if (m_grid.GetSafeHwnd())
    for (std::size_t i = 0; i < m_gifts.size(); ++i)
      if (LeadingInt(m_gifts[i].id) == LeadingInt(gift.id)) {
        m_grid.ClickItem(static_cast<int>(i));
        break;
      }
  if (GetSafeHwnd()) Invalidate(FALSE);
}

std::wstring CToolTextDlg::CostLine() const {
  // An id that reads as 0 means no gift has been chosen yet; OnSend uses the same test to refuse
  // the send.
  if (LeadingInt(m_chosen.id) == 0) return std::wstring();
  return L"此次操作耗费" + std::to_wstring(WorldGiftCost(m_quantity.Text(), m_chosen.value)) + L"币";
}

void CToolTextDlg::OnSend() {
  if (!m_words.GetSafeHwnd() || !m_quantity.edit.GetSafeHwnd()) return;
  if (LeadingInt(m_chosen.id) == 0) {
    m_room.DialogSystemLine(
        L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp;  请选择要赠送的礼物！</font></dt>");
    return;
  }
  // Words and count go into a copy, so m_chosen stays as the grid gave it for the next send.
  GiftInfo gift = m_chosen;
  CString words, recipient;
  m_words.GetWindowText(words);
  // The words travel to other users' lines: limited and kept as text.
  gift.words = words.str().substr(0, kWorldGiftWordsMax);
  gift.count = LeadingInt(m_quantity.Text());
  m_recipient.GetWindowText(recipient);
  // Reading stops at the first character that is not a digit: 123abc gives 123, and an empty text
  // gives 0.
  const std::int64_t to = std::wcstoll(recipient.GetString(), nullptr, 10);
  // The room's window is held as a plain handle, which can outlive the window itself, so it is
  // checked before the message is sent.
  if (m_roomWindow && ::IsWindow(m_roomWindow))
    ::SendMessageW(m_roomWindow, kWmRoomSendWorldGift, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&gift));
  // The quantity goes back to its first offer, while the words, the recipient and the chosen gift
  // stay for the next time the hidden window is shown.
  m_quantity.Reset();
  ShowWindow(SW_HIDE);
}

BOOL CToolTextDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case kSendId:
      OnSend();
      return TRUE;
    case kCancelId:
      ShowWindow(SW_HIDE);
      return TRUE;
    case kQuantityId:
      if (code == CBN_SELCHANGE) m_quantity.TakeChoice();
      return TRUE;
    // The close command also just hides the window and does not reach the base class, so the gift
    // list, which is taken once, stays loaded.
    case CBaseDlg::kCloseCommand:
      ShowWindow(SW_HIDE);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CToolTextDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmGiftClicked && lParam) {
    // The gift behind lParam belongs to the sender, so it is copied here and the pointer is not
    // kept. The repaint brings the cost line up to date.
    m_chosen = *reinterpret_cast<const GiftInfo*>(lParam);
    Invalidate(FALSE);
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CToolTextDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  // The heights of the middle three labels match the rows that Layout gives the platform,
  // recipient and quantity controls, so they have to move together.
  const struct {
    const wchar_t* text;
    int y;
  } labels[] = {{L"选择礼物：", 38},
                {L"赠送平台:", 190},
                {L"赠送用户:", 220},
                {L"赠送数量:", 250},
                {L"添加赠言：（限20个字,可空白）", 278}};
  for (const auto& label : labels) dc->TextOut(10, label.y, label.text, static_cast<int>(std::wcslen(label.text)));
  const std::wstring cost = CostLine();
  if (!cost.empty()) {
    dc->SetTextColor(RGB(255, 0, 0));
    // In a client area 365 pixels high this is 317, right under the frame of the words, which ends
    // at 316.
    dc->TextOut(10, rc.bottom - 48, cost.c_str(), static_cast<int>(cost.size()));
  }
  dc->SelectObject(old);
  // Each frame lies one pixel outside its control: the grid covers 10 to 240 by 58 to 178, and its
  // frame is 9, 57, 241, 179. The positions repeat those in Layout and must follow them.
  FrameBox(dc, 9, 57, 241, 179, RGB(64, 155, 190));
  FrameBox(dc, 9, 294, 241, 316, RGB(64, 155, 190));
  FrameBox(dc, 63, 219, 235, 241, RGB(64, 155, 190));
}

}  // namespace gifts
