/*
 * Shows the bag and turns a double click on an item into a request to the room window. CPacketDlg
 * reads categories and items from CPacketMgr, copies one page into m_pageItems and lends that
 * vector to its grid, CPacketPage, which paints it and finds the item under the pointer. A used
 * item travels as an owned copy by posted message, first to the dialog and from there to the room.
 * CPacketSendDlg asks for the target user and tells the room when that is confirmed, while
 * COpenBoxDlg opens a web page. Child windows are made in OnInitDialog and get their final places
 * in OnSize, which a posted WM_SIZE triggers.
 */
#include "PacketDlg.h"

#include <BitmapPool.h>
#include <DrawHelpers.h>
#include <FontCreator.h>
#include <HtmlCtrl.h>

#include "PropsMessages.h"
#include "RoomWnd.h"
#include "chat/ChatMessages.h"
#include "props/StampMgr.h"

#include <platform/dc.h>
#include <platform/image.h>

namespace {

// A skin picture drawn at a place, stretched or at its own size (the key
// colour left out); the pool keeps the bitmap.
void DrawBagSkinPicture(CDC* dc, const CString& relative, int x, int y, int cx = -1, int cy = -1) {
  // A picture that cannot be loaded is skipped, so the rest of the window still paints.
  CBitmapEx bitmap;
  if (!LoadPooledBitmap(GetSkinFolder() + relative, &bitmap)) return;
  const CSize size = bitmap.GetSize();
  // A negative cx selects the picture's own size, and cy is then ignored; a caller that wants
  // stretching has to pass both.
  if (cx < 0)
    DrawTransparentBitmap(dc->GetSafeHdc(), x, y, size.cx, size.cy, bitmap, 0, 0, kSkinKeyColor);
  else
    StretchDrawBitmap(dc->GetSafeHdc(), x, y, cx, cy, bitmap, 0, 0, size.cx, size.cy);
}

// A picture that cannot be loaded counts as 0 x 0, so callers can go on calculating with the
// result: the tab bar then gets height 0 and the count badge shrinks to a point.
CSize BagSkinPictureSize(const CString& relative) {
  CBitmapEx bitmap;
  if (!LoadPooledBitmap(GetSkinFolder() + relative, &bitmap)) return CSize(0, 0);
  return bitmap.GetSize();
}

}  // namespace

// ------------------------------------------------------------------ grid --

int CPacketPage::OnCreate(LPCREATESTRUCTW cs) {
  // The tooltip takes this window as its parent, so the window has to exist before it is created.
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_tooltip.Create(this);
  return 0;
}

// Keeps the pointer and copies nothing: the vector must live until the next SetItems call or as
// long as the grid uses it. The dialog passes its own m_pageItems, and calls again after each
// refill so that the hover index cannot refer to the old content.
void CPacketPage::SetItems(const std::vector<props::BagItem>* items, int category) {
  m_items = items;
  m_category = category;
  // The tip told of the items shown before (an opened box has one fewer);
  // the next move over a cell shows the new one.
  m_hover = -1;
  m_tooltip.HideTooltip();
  if (GetSafeHwnd()) Invalidate(FALSE);
}

// Turns a client point into an index in m_items, or -1 for no item. With 97 pixel cells on a width
// of 388 there are 4 columns, so the point (200, 100) is row 1, column 2 and gives 1 * 4 + 2 = 6;
// a page with six items or fewer has nothing there and gives -1.
int CPacketPage::HitTest(POINT point) const {
  if (!m_items || point.x < 0 || point.y < 0) return -1;
  CRect rc;
  const_cast<CPacketPage*>(this)->GetClientRect(&rc);
  const int columns = std::max(1, static_cast<int>(rc.Width()) / m_cell);
  // The strip to the right of the last full column must not count, or column 4 of one row would be
  // taken for column 0 of the next.
  if (point.x >= columns * m_cell) return -1;
  const int index = (point.y / m_cell) * columns + point.x / m_cell;
  return index < static_cast<int>(m_items->size()) ? index : -1;
}

CString CPacketPage::TipText(const props::BagItem& item) {
  CString tip;
  const std::wstring category = props::GetBagCategoryName(item.category);
  if (item.category == props::kBagStamp) {
    // The stamp id is the low 32 bits of itemId; OnPaint looks the stamp up the same way. An
    // unknown stamp leaves the name between the brackets empty.
    const auto stamp = props::CStampMgr::Instance()->FindStamp(static_cast<int>(item.itemId & 0xFFFFFFFF));
    tip.Format(L"名称: %s(%s)\n数量: %d\n鼠标双击使用", category.c_str(), stamp ? stamp->name.c_str() : L"",
               item.count);
  } else {
    tip.Format(L"名称:%s\n数量：%d\n鼠标双击开宝箱", category.c_str(), item.count);
  }
  return tip;
}

void CPacketPage::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  // OnEraseBkgnd erases nothing, so the whole client area has to be filled here, even when there
  // are no items.
  dc.FillSolidRect(&rc, RGB(247, 251, 254));
  if (!m_items) return;
  // Must match the column count in HitTest, otherwise a click would reach another item than the
  // one drawn there.
  const int columns = std::max(1, static_cast<int>(rc.Width()) / m_cell);
  platform::Graphics g(dc.GetSafeHdc());
  const CSize badge = BagSkinPictureSize(L"packet/CoutBK.bmp");
  for (int i = 0; i < static_cast<int>(m_items->size()); ++i) {
    const props::BagItem& item = (*m_items)[i];
    const CRect cell((i % columns) * m_cell, (i / columns) * m_cell, (i % columns + 1) * m_cell,
                     (i / columns + 1) * m_cell);
    // The frame inside the cell: for cell 0 at 97 pixels it runs from (13, 12) to (84, 84), so it
    // is 71 wide and 72 high.
    const CRect inner(cell.left + 13, cell.top + 12, cell.right - 13, cell.bottom - 13);
    DrawBagSkinPicture(&dc, L"packet/ItemBK.bmp", inner.left, inner.top, inner.Width(), inner.Height());
    std::unique_ptr<platform::Picture> picture;
    if (item.category == props::kBagStamp) {
      if (const auto stamp = props::CStampMgr::Instance()->FindStamp(static_cast<int>(item.itemId & 0xFFFFFFFF));
          stamp && !stamp->picture.empty())
        picture = platform::Picture::FromFile(CString(stamp->picture.c_str()));
    } else {
      picture = platform::Picture::FromFile(GetSkinFolder() + L"packet/box.png");
    }
    // An unknown stamp, or one without a picture, leaves the frame empty but still gets its badge.
    if (picture) {
      const int w = static_cast<int>(picture->GetWidth()), h = static_cast<int>(picture->GetHeight());
      g.DrawImage(picture.get(), cell.left + (m_cell - w) / 2, inner.top + (inner.Height() - h) / 2);
    }
    // The badge sits 2 pixels in from the lower right corner of the frame, placed by the size of
    // its own picture.
    const CRect badgeRect(inner.right - 2 - badge.cx, inner.bottom - 2 - badge.cy, inner.right - 2, inner.bottom - 2);
    DrawBagSkinPicture(&dc, L"packet/CoutBK.bmp", badgeRect.left, badgeRect.top);
    // A count of zero leaves the badge without a number.
    if (item.count != 0) {
      CString count;
      count.Format(L"%d", item.count);
      HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal12());
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(0, 0, 0));
      CRect text(badgeRect);
      dc.DrawText(count, &text, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      dc.SelectObject(old);
    }
    if (i == m_hover) {
      CPen pen(PS_SOLID, 2, RGB(126, 211, 4));
      CPen* oldPen = dc.SelectObject(&pen);
      // The null brush keeps Rectangle from filling the frame, which would cover the picture just
      // drawn.
      HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
      dc.Rectangle(inner.left, inner.top, inner.right, inner.bottom);
      dc.SelectObject(oldBrush);
      // The pen is a local object and must be out of the DC before it is destroyed at the end of
      // this block.
      dc.SelectObject(oldPen);
    }
  }
}

void CPacketPage::OnMouseMove(UINT flags, CPoint point) {
  // Asked once per stay: leaving the grid (out of the bag, onto its tabs)
  // takes the hover frame and the tip away.
  if (!m_trackingLeave) {
    // TME_LEAVE reports one leave and then ends, so OnMouseLeave clears the flag and the next move
    // asks again. If the request fails, the flag stays false and the next move retries.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, GetSafeHwnd(), 0};
    m_trackingLeave = ::TrackMouseEvent(&track) != FALSE;
  }
  const int hit = HitTest(point);
  // Repaints and changes the tip when the pointer enters another cell, not on each move within
  // one. Going from an item to an empty place gives -1 and hides the tip.
  if (hit != m_hover) {
    m_hover = hit;
    if (hit >= 0) {
      CPoint screen = point;
      ClientToScreen(&screen);
      // The tip stands 20 pixels below the pointer.
      screen.y += 20;
      m_tooltip.ShowNotice(screen, TipText((*m_items)[hit]));
    } else {
      m_tooltip.HideTooltip();
    }
    Invalidate(FALSE);
  }
  CWnd::OnMouseMove(flags, point);
}

void CPacketPage::OnMouseLeave() {
  m_trackingLeave = false;
  m_hover = -1;
  m_tooltip.HideTooltip();
  Invalidate(FALSE);
  CWnd::OnMouseLeave();
}

// Ignores an index outside the page, so OnLButtonDblClk can pass on the -1 that HitTest gives for
// an empty place.
void CPacketPage::UseItem(int index) {
  if (!m_items || index < 0 || index >= static_cast<int>(m_items->size())) return;
  // With the hover already on this item, a further move within its cell does not bring the tip
  // back over the window that opens.
  m_hover = index;
  // The use box (or the box's page) opens where the tip stands.
  m_tooltip.HideTooltip();
  // A copy travels with the message, so the item stays valid whatever the
  // page shows by the time the room handles it.
  if (CWnd* parent = GetParent())
    platform::PostMessageOwned(parent->GetSafeHwnd(), WM_ROOM_USEPACKETITEM, static_cast<WPARAM>(m_category),
                               std::make_unique<props::BagItem>((*m_items)[index]));
}

void CPacketPage::OnLButtonDblClk(UINT flags, CPoint point) {
  UseItem(HitTest(point));
  CWnd::OnLButtonDblClk(flags, point);
}

// ---------------------------------------------------------------- dialog --

CPacketDlg::CPacketDlg() : CBaseDlg(nullptr, 300, 200) { SetCaption(L"背包"); }

// Destroys the window while the members of this class still exist; in the base destructor the
// grid, tabs and buttons would already be gone.
CPacketDlg::~CPacketDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CPacketDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_previous.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 17, 17}, this, kPrevious);
  m_previous.SetBitmap(L"facedlg/PrePage.bmp", 4);
  m_next.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 17, 17}, this, kNext);
  m_next.SetBitmap(L"facedlg/NextPage.bmp", 4);
  m_recharge.Create(L"快速充值", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, kRecharge);
  m_recharge.SetBitmap(L"Common/defaultButton.bmp", 4);
  // Both paging buttons stay disabled until ShowCategory knows how many pages there are.
  m_previous.EnableWindow(FALSE);
  m_next.EnableWindow(FALSE);
  // Cells of 97 on 388 x 320 give 4 columns and 3 full rows, which is the kPerPage of 12. Changing
  // the cell size, the grid size or kPerPage alone would hide items or leave gaps.
  m_grid.SetCellSize(97);
  m_grid.CreateEx(0, nullptr, L"packetpage", WS_CHILD | WS_VISIBLE, 3, 64, 388, 320, GetSafeHwnd(),
                  static_cast<UINT>(GetTickCount()));
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

// The paging and recharge buttons are placed from the bottom edge, in step with the strips
// DrawBody paints there; the grid has a fixed place. Each child is checked because a size message
// can arrive before it is created.
void CPacketDlg::OnSize(UINT type, int cx, int cy) {
  FillClientSize(*this, cx, cy);  // the posted WM_SIZE carries none
  CBaseDlg::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  m_tabs.Place();
  if (m_grid.GetSafeHwnd()) m_grid.MoveWindow(3, 64, 388, 320);
  if (m_previous.GetSafeHwnd()) m_previous.MoveWindow(190, rc.bottom - 70, 17, 17);
  if (m_next.GetSafeHwnd()) m_next.MoveWindow(190 + 17 + 5, rc.bottom - 70, 17, 17);
  if (m_recharge.GetSafeHwnd()) m_recharge.MoveWindow(rc.right - 100, rc.bottom - 35, 65, 23);
}

// Makes one tab per category in the manager's order. Tab i has the command id kFirstTab + i and
// stands for m_categories[i], which is how OnCommand finds the category of a clicked tab.
void CPacketDlg::RebuildTabs() {
  m_categories.clear();
  std::vector<int> all;
  if (props::CPacketMgr::Instance()->GetCategories(all) == 0) return;
  m_categories = all;
  m_tabs.Clear();
  for (int i = 0; i < static_cast<int>(all.size()); ++i)
    m_tabs.Make(this, kFirstTab, i, props::GetBagCategoryName(all[i]).c_str());
  if (all.front() != m_category) {
    // m_category has to be set before ShowCategory, because FillPage reads the member.
    m_category = all.front();
    ShowCategory(m_category);
    SelectTab(0);
  }
  PostMessage(WM_SIZE, 0, 0);
}

void CPacketDlg::AddTab(int category) {
  if (m_tabs.Count() >= CTabRow::kMaxTabs) return;
  m_categories.push_back(category);
  // The count before the call is the new tab's index: with two tabs present, the third gets index
  // 2.
  m_tabs.Make(this, kFirstTab, m_tabs.Count(), props::GetBagCategoryName(category).c_str());
  PostMessage(WM_SIZE, 0, 0);
}

// Copies the current page out of the category's items: page 2 starts at index (2 - 1) * 12 = 12
// and ends at 23 or at the last item. If the manager has nothing for the category, the grid gets
// an empty page.
void CPacketDlg::FillPage() {
  m_pageItems.clear();
  std::vector<props::BagItem> items;
  if (props::CPacketMgr::Instance()->GetItems(m_category, items)) {
    const int from = (m_page - 1) * kPerPage;
    for (int i = from; i < from + kPerPage && i < static_cast<int>(items.size()); ++i) m_pageItems.push_back(items[i]);
  }
  m_grid.SetItems(&m_pageItems, m_category);
}

// Starts a category at its first page. FillPage works from m_category and not from this argument,
// so the callers here set the member to the same value first.
void CPacketDlg::ShowCategory(int category) {
  std::vector<props::BagItem> items;
  if (!props::CPacketMgr::Instance()->GetItems(category, items)) return;
  // Rounds up: 25 items give (25 + 11) / 12 = 3 pages, and 24 give 2.
  m_pageCount = static_cast<int>((items.size() + kPerPage - 1) / kPerPage);
  m_page = 1;
  FillPage();
  if (m_next.GetSafeHwnd()) m_next.EnableWindow(m_page < m_pageCount);
  if (m_previous.GetSafeHwnd()) m_previous.EnableWindow(FALSE);
}

bool CPacketDlg::PreviousEnabled() const { return m_previous.GetSafeHwnd() && m_previous.IsWindowEnabled(); }
bool CPacketDlg::NextEnabled() const { return m_next.GetSafeHwnd() && m_next.IsWindowEnabled(); }

void CPacketDlg::PreviousPage() {
  std::vector<props::BagItem> items;
  // The items serve as a check here, since FillPage reads them again; if there are none, page and
  // buttons stay as they are.
  if (!props::CPacketMgr::Instance()->GetItems(m_category, items)) return;
  if (m_page > 1) --m_page;
  if (m_next.GetSafeHwnd()) m_next.EnableWindow(TRUE);
  if (m_previous.GetSafeHwnd()) m_previous.EnableWindow(m_page > 1);
  FillPage();
}

void CPacketDlg::NextPage() {
  std::vector<props::BagItem> items;
  if (!props::CPacketMgr::Instance()->GetItems(m_category, items)) return;
  if (m_page < m_pageCount) ++m_page;
  if (m_previous.GetSafeHwnd()) m_previous.EnableWindow(TRUE);
  // On the last page the button goes off: with 3 pages, stepping from 2 to 3 makes 3 < 3 false.
  if (m_next.GetSafeHwnd()) m_next.EnableWindow(m_page < m_pageCount);
  FillPage();
}

void CPacketDlg::SelectTab(int index) { m_tabs.Select(index); }

BOOL CPacketDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Ids 1810 to 1815 are tabs, so 1812 means index 2. A click on the tab already shown is consumed
  // without going back to page 1.
  if (id >= kFirstTab && id < kFirstTab + 6) {
    const int i = static_cast<int>(id - kFirstTab);
    if (i < static_cast<int>(m_categories.size()) && m_categories[i] != m_category) {
      m_category = m_categories[i];
      ShowCategory(m_category);
      SelectTab(i);
    }
    return TRUE;
  }
  switch (id) {
    case kPrevious:
      PreviousPage();
      return TRUE;
    case kNext:
      NextPage();
      return TRUE;
    case kRecharge:
      if (HWND room = RoomHwndOf(m_pRoom))
        ::PostMessageW(room, chat::WM_ROOM_OPENURL, static_cast<WPARAM>(m_pRoom->GetRoomId()), 3);  // payment page
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CPacketDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Taking the payload makes this method the owner before it looks for the room, so the item is
  // freed if there is no room window to pass it to.
  if (message == WM_ROOM_USEPACKETITEM) {
    // The grid's post goes on unchanged to the room, with its item.
    std::unique_ptr<props::BagItem> item = platform::TakePayload<props::BagItem>(lParam);
    if (HWND room = RoomHwndOf(m_pRoom); room && item)
      platform::PostMessageOwned(room, WM_ROOM_USEPACKETITEM, wParam, std::move(item));
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CPacketDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  DrawBagSkinPicture(dc, L"controls/tab/tabBg.bmp", 3, 32, rc.Width() - 6,
                     BagSkinPictureSize(L"controls/tab/tabBg.bmp").cy);
  // From top to bottom: the page area, a line one pixel high, and the grey strip that holds the
  // coins and the recharge button. The paging buttons lie above the line.
  dc->FillSolidRect(CRect(3, 64, rc.right - 3, rc.bottom - 47), RGB(247, 251, 254));
  dc->FillSolidRect(CRect(3, rc.bottom - 45, rc.right - 3, rc.bottom - 44), RGB(214, 223, 230));
  dc->FillSolidRect(CRect(3, rc.bottom - 44, rc.right - 3, rc.bottom - 2), RGB(232, 232, 232));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  const CString label = L"银 币:";
  dc->TextOut(rc.right - 210, rc.bottom - 30, label.GetString(), label.GetLength());
  CString coins;
  coins.Format(L"%lld", static_cast<long long>(m_coins));
  dc->SetTextColor(RGB(255, 0, 0));
  dc->TextOut(rc.right - 175, rc.bottom - 30, coins.GetString(), coins.GetLength());
  dc->SelectObject(old);
}

// -------------------------------------------------------------- use item --

CPacketSendDlg::CPacketSendDlg(const props::BagItem& item, const CString& name)
    : CBaseDlg(nullptr, 284, 208), m_item(item), m_name(name) {
  SetCaption(L"提示");
}

CPacketSendDlg::~CPacketSendDlg() {
  if (m_hWnd) DestroyWindow();
}

// Creates the fields and then shows the target: one set before the window existed waits in
// m_targetId and is written into the edit by SetTarget.
BOOL CPacketSendDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_ok.Create(L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, kOk);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 65, 23}, this, kCancel);
  m_cancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  if (!m_target.GetSafeHwnd()) {
    m_target.m_strPrompt = L"请输入对方IDX";
    m_target.m_crFrame = RGB(118, 183, 237);
    m_target.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{100, 90, 230, 110}, this, kTargetEdit);
    ::SendMessageW(m_target.GetSafeHwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(CFontCreator::Instance()->Normal12()),
                   TRUE);
    m_target.ApplyLook();
  }
  // The box is as high as its field: our combo draws its whole window, so
  // the 80 pixels its list may drop to would cover 确定 and take its clicks.
  m_count.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, RECT{100, 120, 174, 140}, this, kCountBox);
  m_count.SetArrowBitmap(L"controls/combox/default.bmp");
  m_count.AddString(L"1");
  m_count.SetCurSel(0);
  m_count.EnableWindow(FALSE);  // one item at a time
  SetTarget(m_targetId);
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

void CPacketSendDlg::OnSize(UINT type, int cx, int cy) {
  FillClientSize(*this, cx, cy);  // the posted WM_SIZE carries none
  CBaseDlg::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  if (m_ok.GetSafeHwnd()) m_ok.MoveWindow(70, rc.bottom - 28, 65, 23);
  if (m_cancel.GetSafeHwnd()) m_cancel.MoveWindow(70 + 65 + 10, rc.bottom - 28, 65, 23);
  if (m_target.GetSafeHwnd()) m_target.MoveWindow(100, 90, 130, 20);
  if (m_count.GetSafeHwnd()) m_count.MoveWindow(100, 120, 74, 20);
}

void CPacketSendDlg::SetTarget(std::int64_t userId) {
  m_targetId = userId;
  if (!m_target.GetSafeHwnd()) return;
  CString text;
  text.Format(L"%lld", static_cast<long long>(userId));
  m_target.SetWindowText(text);
  m_target.ApplyLook();
}

// The edit wins over m_targetId once it exists, because typing does not change the member. wcstoll
// reads leading digits, so "123abc" gives 123, and an empty or non-numeric text gives 0.
std::int64_t CPacketSendDlg::GetTarget() const {
  if (!m_target.GetSafeHwnd()) return m_targetId;
  CString text;
  const_cast<CPromptEdit&>(m_target).GetWindowText(text);
  return static_cast<std::int64_t>(wcstoll(text.GetString(), nullptr, 10));
}

// Runs for the OK button and the Enter key. The message carries no data and the dialog does not
// close itself, so it must still exist when the room handles the message and reads item and target
// from it.
void CPacketSendDlg::Confirm() {
  if (HWND room = RoomHwndOf(m_pRoom)) ::PostMessageW(room, WM_ROOM_SENDPACKETITEM, 0, 0);
}

BOOL CPacketSendDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kOk:
      Confirm();
      return TRUE;
    case kCancel:
      // Posted, so the window closes after this button command has returned.
      PostMessage(WM_CLOSE, 0, 0);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

void CPacketSendDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(CRect(3, rc.bottom - 33, rc.right - 3, rc.bottom - 32), RGB(214, 223, 230));
  dc->FillSolidRect(CRect(3, rc.bottom - 32, rc.right - 3, rc.bottom - 2), RGB(232, 232, 232));
  dc->SetBkMode(TRANSPARENT);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetTextColor(RGB(102, 102, 102));
  const wchar_t* labels[] = {L"使用物品：", L"使 用 给：", L"使用数量："};
  // Rows at 62, 92 and 122 line up with the item name at 62 and the fields at 90 and 120.
  for (int i = 0; i < 3; ++i) dc->TextOut(30, 62 + 30 * i, labels[i], static_cast<int>(wcslen(labels[i])));
  dc->SelectObject(CFontCreator::Instance()->Bold12());
  dc->SetTextColor(RGB(106, 187, 0));
  dc->TextOut(100, 62, m_name.GetString(), m_name.GetLength());
  // The first SelectObject returned the DC's own font, so this one call undoes both font changes.
  dc->SelectObject(old);
}

// ------------------------------------------------------------ prize pool --

COpenBoxDlg::COpenBoxDlg() : CPropsWebDlg(nullptr, 40, true) { SetCaption(L"开宝箱"); }

// Does nothing until SetPageUrl has given an address. The base class name is needed because this
// method hides the base's Navigate, which takes the address.
void COpenBoxDlg::Navigate() {
  if (!m_url.IsEmpty()) CPropsWebDlg::Navigate(m_url);
}
