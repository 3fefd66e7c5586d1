/*
 * Shows a pop-up grid of avatar pictures under three category tabs and reports the one clicked. A
 * tab's command runs ShowCategory, which empties the page and adds the avatars of that category;
 * the page draws them from m_items. A click on an item hides the picker and posts WM_AVATAR_PICKED
 * to it, and the picker passes that on to m_notify. Pictures come from the shared CMemberBmpMgr,
 * so each one taken in AddAvatar is given back in Clear.
 */
#include "settings/HeaderDlg.h"

#include <platform/dc.h>

#include "BitmapPool.h"
#include "MemoryDC.h"
#include "members/MemberBmpMgr.h"
#include "proto/LeadingInt.h"

namespace {

// Used for three things: for tabs and background the numbers are a place and a size, for
// kPageInsets they are four distances and there is no image.
struct Element {
  int x, y, width, height;
  const wchar_t* image;
};
// Tabs 1-3, then the page's insets (left, top, right, bottom) and the
// background's design size.
constexpr Element kTabs[3] = {{2, 1, 70, 27, L"controls/tab/defaultTab.bmp"},
                              {72, 1, 70, 27, L"controls/tab/defaultTab.bmp"},
                              {142, 1, 70, 27, L"controls/tab/defaultTab.bmp"}};
constexpr Element kPageInsets{1, 27, 2, 28, nullptr};
constexpr Element kBackground{0, 0, 4, 174, L"headerbg.bmp"};
const wchar_t* const kTabTexts[3] = {L"男性", L"女性", L"生肖"};

}  // namespace

// ---- the page -------------------------------------------------------------------

CHeaderPage::~CHeaderPage() { Clear(); }

BOOL CHeaderPage::AddAvatar(const std::wstring& index) {
  // An avatar already in the grid is refused before its picture is fetched, so no second reference
  // is taken that Clear would have to release.
  for (const Item& item : m_items)
    if (item.index == index) return FALSE;
  CMemberBmpMgr* pictures = CMemberBmpMgr::Instance();
  const CString path = pictures->GetAvatarPath(LeadingInt(index));
  HBITMAP picture = path.IsEmpty() ? nullptr : pictures->GetBitmap(path);
  if (!picture) return FALSE;  // left out of the grid
  m_items.push_back({index, picture});
  // Has to follow m_items at each change; Clear resets it along with the items.
  m_nItemCount = static_cast<int>(m_items.size());
  return TRUE;
}

void CHeaderPage::Clear() {
  for (Item& item : m_items)
    if (item.picture) CMemberBmpMgr::Instance()->ReleaseBitmap(item.picture);
  m_items.clear();
  m_nItemCount = 0;
  // The old selection would otherwise point at an unrelated avatar once the grid is filled again.
  m_selected = -1;
}

void CHeaderPage::DrawItem(CDC* dc, int index, RECT* itemRect) {
  if (index < 0 || index >= Count()) return;
  const CRect item(*itemRect);
  CRect frame = item;
  frame.DeflateRect(2, 2);
  // The fill goes under the picture and the frame further down over it, so a large picture cannot
  // hide the selection's frame.
  if (index == m_selected) dc->FillSolidRect(&frame, 0xE7EEF1);
  BITMAP info{};
  // GetObjectW returns 0 for a handle that is no longer a bitmap; the item is then drawn without a
  // picture.
  if (::GetObjectW(m_items[static_cast<size_t>(index)].picture, sizeof info, &info)) {
    CDC source;
    source.CreateCompatibleDC(dc);
    HGDIOBJ old = source.SelectObject(m_items[static_cast<size_t>(index)].picture);
    // Centred at its own size, without scaling: a picture 48 wide in an item 60 wide starts 6 in,
    // and one 80 wide starts at -10 and overhangs both sides equally.
    dc->BitBlt(item.left + (item.Width() - info.bmWidth) / 2, item.top + (item.Height() - info.bmHeight) / 2,
               info.bmWidth, info.bmHeight, &source, 0, 0, SRCCOPY);
    // The shared bitmap must be out of the DC before the DC goes, as a bitmap can be selected into
    // only one DC at a time.
    source.SelectObject(old);
  }
  if (index == m_selected) dc->Draw3dRect(&frame, 0x6A6B4F, 0x6A6B4F);
}

void CHeaderPage::DrawBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(255, 255, 255));
  dc->Draw3dRect(&client, 0xFFFFF8, 0xFFFFF8);
}

void CHeaderPage::OnLButtonDown(UINT flags, CPoint point) {
  // A click outside the items still replaces the selection, but picks nothing and leaves the
  // picker open.
  m_selected = HitTest(point.x, point.y);
  if (m_selected >= 0 && m_selected < Count()) {
    if (CWnd* picker = GetParent()) {
      picker->ShowWindow(SW_HIDE);
      picker->PostMessage(WM_AVATAR_PICKED, reinterpret_cast<WPARAM>(this),
                          reinterpret_cast<LPARAM>(m_items[static_cast<size_t>(m_selected)].index.c_str()));
    }
  }
  CSkinList::OnLButtonDown(flags, point);
}

// ---- the picker -----------------------------------------------------------------

CHeaderDlg::~CHeaderDlg() {
  m_background.Detach();  // the pool's
}

bool CHeaderDlg::LoadLayout() {
  // Lets go of the handle without deleting it, since the pool owns it.
  m_background.Detach();
  return LoadPooledBitmap(GetSkinFolder() + kBackground.image, &m_background) != FALSE;
}

BOOL CHeaderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The result may be ignored: without a background OnPaint fills the window white.
  LoadLayout();
  m_page.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), this, kPageId);
  for (int i = 0; i < 3; ++i) {
    m_tabs[i].Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(), this, kFirstTabId + i);
    m_tabs[i].SetBitmap(kTabs[i].image, 4);
    m_tabs[i].SetWindowText(kTabTexts[i]);
  }
  m_page.m_nRowHeight = 60;
  m_page.m_nItemHeight = 60;
  m_page.m_nCellWidth = 60;
  // Only marks the tab; this method puts no avatars in the grid, which ShowCategory does.
  m_tabs[0].SetSelected(TRUE);
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  return TRUE;
}

void CHeaderDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  CRect rc;
  GetClientRect(&rc);
  // The last two insets come off the width and the height, so they include the left and top ones.
  // In a 300 x 400 client area the page is 298 x 372 and spans (1, 27) to (299, 399), leaving a
  // border of 1 on the right and at the bottom.
  if (m_page.m_hWnd)
    m_page.MoveWindow(rc.left + kPageInsets.x, rc.top + kPageInsets.y, rc.right - kPageInsets.width - rc.left,
                      rc.bottom - kPageInsets.height - rc.top);
  for (int i = 0; i < 3; ++i)
    if (m_tabs[i].m_hWnd)
      m_tabs[i].MoveWindow(rc.left + kTabs[i].x, rc.top + kTabs[i].y, kTabs[i].width, kTabs[i].height);
}

void CHeaderDlg::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  if (!m_background.GetSafeHandle()) {
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    return;
  }
  // The design size, not the picture's own: two edges and one stretched column.
  const int w = kBackground.width, h = kBackground.height;
  ::SetStretchBltMode(dc.GetSafeHdc(), HALFTONE);
  // With w = 4 and a client area 300 wide, this copies source columns 0 and 1 to x 0, the next
  // call stretches column 2 over 296 pixels from x 2, and the last puts columns 2 and 3 at x 298.
  m_background.Draw(&dc, rc.left, rc.top, w / 2, rc.Height(), 0, 0, w / 2, h);
  m_background.Draw(&dc, rc.left + w / 2, rc.top, rc.right - w - rc.left, rc.Height(), w / 2, 0, 1, h);
  m_background.Draw(&dc, rc.right - w / 2, rc.top, w / 2, rc.Height(), w / 2, 0, w / 2, h);
}

void CHeaderDlg::ShowCategory(int category) {
  const std::optional<std::vector<int>> avatars = CMemberBmpMgr::Instance()->AvatarsOfCategory(category);
  // No answer for the category keeps the present grid; an answer with an empty list clears it.
  if (!avatars) return;
  m_page.Clear();
  for (int index : *avatars) m_page.AddAvatar(std::to_wstring(index));
  m_page.PostMessage(WM_SIZE, 0, 0);
  m_page.Invalidate(TRUE);
}

BOOL CHeaderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The tab ids are consecutive, so the distance from kFirstTabId is the tab's index.
  if (id >= kFirstTabId && id < kFirstTabId + 3) {
    for (int i = 0; i < 3; ++i) {
      m_tabs[i].SetSelected(kFirstTabId + i == id);
      m_tabs[i].Invalidate(TRUE);
    }
    // Categories count from 1 and tabs from 0: the second tab asks for category 2.
    ShowCategory(static_cast<int>(id - kFirstTabId) + 1);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CHeaderDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_AVATAR_PICKED) {
    // Passed on with both parameters unchanged; without a notify window the pick is dropped.
    if (m_notify) ::PostMessageW(m_notify, WM_AVATAR_PICKED, wParam, lParam);
    return 0;
  }
  if (message == WM_ACTIVATE) {
    const LRESULT r = CDialog::WindowProc(message, wParam, lParam);
    // Losing activation hides the picker, so a click in another window dismisses it. The base
    // class has handled the message by then.
    if (LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
    return r;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
