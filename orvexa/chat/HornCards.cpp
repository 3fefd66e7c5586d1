/*
 * Loads a catalogue of horn pictures from XML and lets the user pick one from a paged grid. A tab
 * is turned into a group key, and the group under that key is copied into the grid one page at a
 * time. A click travels back as the address of the grid's own record: the grid posts it to the
 * chooser, which sends it on to its parent. The chooser keeps a pointer into its catalogue, so the
 * catalogue must stay as loaded while a group is shown.
 */
#include "HornCards.h"

#include <BitmapPool.h>
#include <MemoryDC.h>
#include <core/XmlFile.h>
#include <util/Folders.h>
#include <platform/shell.h>

#include "HornSending.h"

namespace chat {
namespace {

constexpr DWORD kCardChildStyle = WS_CHILD | WS_VISIBLE;

// The file of a card picture: the site folder's, else the room resources'.
CString CardPicturePath(const CString& siteFolder, const CString& resFolder, const CString& name) {
  CString path;
  path.Format(L"%sBroad/%s", siteFolder.GetString(), name.GetString());
  if (PathFileExistsW(path.GetString())) return path;
  // Returned without a check: a picture in neither folder still gets a path, and DrawItem then
  // draws the tip alone.
  path.Format(L"%sBroad/%s", resFolder.GetString(), name.GetString());
  return path;
}

}  // namespace

const wchar_t* BroadCardFile(int mode) { return mode == 1 ? L"Broad/broadbkpicture.xml" : L"Broad/card.xml"; }

// Adds to *out without clearing it, and leaves it untouched when it returns false. A file that
// loads but holds no matching group still counts as success.
bool LoadBroadCards(const CString& path, int mode, const CString& siteFolder, const CString& resFolder,
                    BroadCardCatalogue* out) {
  if (path.IsEmpty() || !PathFileExistsW(path.GetString())) return false;
  CXmlFile xml;
  if (!xml.Load(path.GetString(), 1)) return false;
  TiXmlNode* first = xml.GetNode(mode == 1 ? L"Bkpictures/Bkpicture/" : L"cards/card/");
  for (TiXmlElement* group = first ? first->ToElement() : nullptr; group; group = CXmlFile::NextSiblingElement(group)) {
    const CString name(xml.GetAttribute(group, L"name"));
    // The key stays text for the map, while each item holds it as a number. BroadCardTabKey builds
    // plain decimal text, so a type written "01000" would not be found under "1000".
    const CString key(xml.GetAttribute(group, L"type"));
    std::vector<BroadCardItem> items;
    for (TiXmlElement* e = CXmlFile::FirstChildElement(group); e; e = CXmlFile::NextSiblingElement(e)) {
      BroadCardItem item;
      item.pictureName = CString(xml.GetAttribute(e, L"pic"));
      item.tip = CString(xml.GetAttribute(e, L"tip"));
      item.groupType = static_cast<int>(wcstol(key.GetString(), nullptr, 10));
      item.index = static_cast<int>(wcstol(xml.GetAttribute(e, L"index").c_str(), nullptr, 10));
      item.fullPath = CardPicturePath(siteFolder, resFolder, item.pictureName);
      items.push_back(std::move(item));
    }
    // A repeated key replaces the earlier items but still adds a second tab name. Tabs go by
    // position, not by key: in mode 2 the second name in the file stands on the tab that looks up
    // "2000", so the groups must be listed in key order.
    out->groups[key] = std::move(items);
    out->tabNames.push_back(name);
  }
  return true;
}

CString BroadCardTabKey(int mode, int tab) {
  CString key;
  key.Format(L"%d", mode == 1 ? tab : (tab + 1) * 1000);
  return key;
}

// Rounds up in whole numbers: 13 items at 6 a page give (13 + 5) / 6 = 3 pages, and 6 items give
// 11 / 6 = 1. A page size of 0 or less gives 0 instead of a division by zero.
int BroadCardPageCount(int items, int pageSize) { return pageSize > 0 ? (items + pageSize - 1) / pageSize : 0; }

// ---- the grid ----

CBroadCardPage::CBroadCardPage() : CSkinList(TRUE) {}

// A card whose file is already in the grid is dropped, so a page can show fewer cards than its
// size. Growing m_cards may move the records, which ends any address taken from it before.
void CBroadCardPage::AddCard(const BroadCardItem& item) {
  for (const BroadCardItem& card : m_cards)
    if (card.fullPath == item.fullPath) return;
  BroadCardItem copy = item;
  // Each grid record loads its own bitmap in DrawItem, so the catalogue holds none and turning the
  // page releases those of the old one.
  copy.picture.reset();
  m_cards.push_back(std::move(copy));
  m_nItemCount = static_cast<int>(m_cards.size());
}

void CBroadCardPage::RemoveAllCards() {
  m_cards.clear();
  m_nItemCount = 0;
  // An old hover index would otherwise frame a cell of the next page before the mouse has moved.
  m_hover = -1;
}

void CBroadCardPage::DrawBackground(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, RGB(254, 254, 254));
  CPen pen(PS_SOLID, 1, RGB(225, 225, 225));
  HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
  dc->Rectangle(rc.left, rc.top, rc.right, rc.bottom);
  // Only whole cells count, and lines are drawn only between them: 255 pixels at 85 a cell make 3
  // columns, with lines at 85 and 170.
  const int columns = m_cellWidth > 0 ? rc.Width() / m_cellWidth : 0;
  const int rows = m_cellHeight > 0 ? rc.Height() / m_cellHeight : 0;
  for (int i = 1; columns >= 2 && i < columns; ++i) {
    dc->MoveTo(rc.left + i * m_cellWidth, rc.top + 3);
    dc->LineTo(rc.left + i * m_cellWidth, rc.bottom - 3);
  }
  for (int i = 1; rows >= 2 && i < rows; ++i) {
    dc->MoveTo(rc.left + 3, rc.top + i * m_cellHeight);
    dc->LineTo(rc.right - 3, rc.top + i * m_cellHeight);
  }
  // The pen must be out of the DC before its destructor runs at the end of this method.
  dc->SelectObject(oldBrush);
  dc->SelectObject(old);
}

void CBroadCardPage::DrawItem(CDC* dc, int index, RECT* cell) {
  if (index < 0 || index >= static_cast<int>(m_cards.size())) return;
  BroadCardItem& card = m_cards[static_cast<std::size_t>(index)];
  // Loaded at the first drawing and kept with the record. A failed load leaves the pointer null,
  // so the next drawing tries again.
  if (!card.picture) {
    auto picture = std::make_shared<CBitmap>();
    if (picture->LoadFromFile(card.fullPath.GetString())) card.picture = std::move(picture);
  }
  int pictureHeight = 0;
  if (card.picture) {
    const CSize size = card.picture->GetSize();
    CDC memory;
    memory.CreateCompatibleDC(dc);
    HGDIOBJ old = memory.SelectObject(card.picture->GetSafeHandle());
    dc->BitBlt(cell->left + (cell->right - cell->left - size.cx) / 2, cell->top + 1, size.cx, size.cy, &memory, 0, 0,
               SRCCOPY);
    memory.SelectObject(old);
    pictureHeight = size.cy;
  }
  HGDIOBJ oldFont = dc->SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(0);
  // The tip starts right under the picture; with no picture the height is 0 and the tip moves to
  // the top of the cell.
  RECT tip{cell->left, cell->top + 1 + pictureHeight, cell->right, cell->bottom};
  dc->DrawText(card.tip.GetString(), card.tip.GetLength(), &tip, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc->SelectObject(oldFont);
  if (index == m_hover) {
    CPen pen(PS_SOLID, 2, RGB(57, 168, 236));
    HGDIOBJ old = dc->SelectObject(pen.GetSafeHandle());
    HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
    dc->Rectangle(cell->left + 2, cell->top + 2, cell->right - 3, cell->bottom - 3);
    dc->SelectObject(oldBrush);
    dc->SelectObject(old);
  }
}

// Hides the chooser and posts the chosen record's address. The address points into m_cards, so it
// holds only until ShowPage refills the grid. The grid's own address goes along in wParam, by
// which the chooser knows the sender. A click outside the cards returns -1 and leaves the chooser
// open.
int CBroadCardPage::ClickAt(POINT point) {
  m_hover = HitTest(point.x, point.y);
  if (m_hover < 0 || m_hover >= static_cast<int>(m_cards.size())) return -1;
  if (CWnd* chooser = GetParent()) {
    chooser->ShowWindow(SW_HIDE);
    chooser->PostMessage(WM_HORN_CARDCHOSEN, reinterpret_cast<WPARAM>(this),
                         reinterpret_cast<LPARAM>(&m_cards[static_cast<std::size_t>(m_hover)]));
  }
  return m_hover;
}

LRESULT CBroadCardPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE: {
      // Windows drops the request once it has sent WM_MOUSELEAVE, so that message clears
      // m_tracking and the next move asks again.
      if (!m_tracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, GetSafeHwnd(), 0};
        m_tracking = ::TrackMouseEvent(&track) != FALSE;
      }
      const int hit = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (hit != m_hover) {
        m_hover = hit;
        Invalidate(FALSE);
      }
      break;
    }
    case WM_MOUSELEAVE:
      m_tracking = false;
      m_hover = -1;
      Invalidate(FALSE);
      break;
    case WM_LBUTTONDOWN:
      ClickAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // Ends here, so CSkinList does not get the click.
      return 0;
    case WM_DESTROY:
      RemoveAllCards();
      break;
    default:
      break;
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// ---- the chooser ----

BOOL CBroadCardDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect rc;
  GetClientRect(&rc);
  m_previous.Create(L"", kCardChildStyle | BS_OWNERDRAW,
                    RECT{rc.right - 120, rc.bottom - 20, rc.right - 103, rc.bottom - 3}, this, kPreviousId);
  m_next.Create(L"", kCardChildStyle | BS_OWNERDRAW, RECT{rc.right - 60, rc.bottom - 20, rc.right - 43, rc.bottom - 3},
                this, kNextId);
  // The cell size is stored twice: DrawBackground and the layout below read the first pair, while
  // the other fields belong to CSkinList. Both sets must agree, or the lines would not match the
  // cells.
  m_grid.m_cellWidth = m_mode == 1 ? 65 : 85;
  m_grid.m_cellHeight = 70;
  m_grid.m_nCellWidth = m_grid.m_cellWidth;
  m_grid.m_nItemHeight = m_grid.m_nRowHeight = m_grid.m_cellHeight;
  // The grid is cut down to whole cells and centred. In a client area of 300 x 220, mode 2 gets
  // 300 / 85 = 3 columns and (220 - 45) / 70 = 2 rows, at x = 45 / 2 = 22; mode 1 gets 4 columns.
  const int w = (rc.Width() / m_grid.m_cellWidth) * m_grid.m_cellWidth;
  const int h = ((rc.Height() - 45) / m_grid.m_cellHeight) * m_grid.m_cellHeight;
  const int x = rc.left + (rc.Width() % m_grid.m_cellWidth) / 2;
  m_grid.Create(kCardChildStyle, RECT{x, rc.top + 25, x + w, rc.top + 25 + h}, this, kPageId);
  // Equal to columns times rows at 300 x 220 (4 x 2 and 3 x 2), but not worked out from them: a
  // change of dialog or cell size must change these numbers too.
  m_pageSize = m_mode == 1 ? 8 : 6;
  m_previous.SetBitmap(L"facedlg/PrePage.bmp", 4);
  m_next.SetBitmap(L"facedlg/NextPage.bmp", 4);
  CString path = GetSiteFolder() + BroadCardFile(m_mode);
  // One file or the other is used whole; the two catalogues are not merged.
  if (!PathFileExistsW(path.GetString())) path = GetKtvResFolder() + BroadCardFile(m_mode);
  LoadBroadCards(path, m_mode, GetSiteFolder(), GetKtvResFolder(), &m_catalogue);
  // With no catalogue this is 0: no tabs are made, and SelectTab finds no group and leaves the
  // grid empty.
  m_tabCount = std::min(4, static_cast<int>(m_catalogue.tabNames.size()));
  for (int i = 0; i < m_tabCount; ++i) {
    m_tabs[i].Create(m_catalogue.tabNames[static_cast<std::size_t>(i)].GetString(), kCardChildStyle | BS_OWNERDRAW,
                     RECT{rc.left + 20 + 55 * i, rc.top + 5, rc.left + 75 + 55 * i, rc.top + 23}, this,
                     kFirstTabId + static_cast<UINT>(i));
    m_tabs[i].SetBitmap(L"controls/tab/tabFace.bmp", 4);
  }
  // Must come last, as it fills the grid and enables the page buttons. The starting m_key of "-1"
  // equals no tab's key, so this first choice is not taken for a repeat.
  SelectTab(0);
  return TRUE;
}

void CBroadCardDlg::SelectTab(int tab) {
  for (int i = 0; i < m_tabCount; ++i)
    if (m_tabs[i].GetSafeHwnd()) m_tabs[i].SetSelected(i == tab ? TRUE : FALSE);
  SelectGroup(BroadCardTabKey(m_mode, tab));
}

// Choosing the shown group again changes nothing, so its page is kept. An unknown key is
// remembered, but the group shown before stays. The map does not move its values, so m_current
// remains valid as long as its group is not replaced.
void CBroadCardDlg::SelectGroup(const CString& key) {
  if (key == m_key) return;
  m_key = key;
  const auto it = m_catalogue.groups.find(key);
  if (it == m_catalogue.groups.end()) return;
  m_current = &it->second;
  m_page = 1;
  m_pages = BroadCardPageCount(static_cast<int>(m_current->size()), m_pageSize);
  ShowPage();
  m_previous.EnableWindow(TRUE);
  m_next.EnableWindow(TRUE);
  UpdatePageButtons();
}

// Only ever disables, so the caller must enable both buttons first. With a single page both end up
// disabled.
void CBroadCardDlg::UpdatePageButtons() {
  if (m_page == m_pages) m_next.EnableWindow(FALSE);
  if (m_page == 1) m_previous.EnableWindow(FALSE);
}

// Copies one slice of the group: page 2 at 6 a page takes items 6 to 11. Emptying the grid first
// ends the addresses it has handed out.
void CBroadCardDlg::ShowPage() {
  m_grid.RemoveAllCards();
  if (m_current)
    for (int i = (m_page - 1) * m_pageSize; i < m_page * m_pageSize && i < static_cast<int>(m_current->size()); ++i)
      m_grid.AddCard((*m_current)[static_cast<std::size_t>(i)]);
  if (m_grid.GetSafeHwnd()) m_grid.Invalidate(FALSE);
  // The dialog draws the "page/pages" label itself, so it needs repainting along with the grid.
  Invalidate(FALSE);
}

void CBroadCardDlg::PreviousPage() {
  if (m_page > 1) --m_page;
  m_next.EnableWindow(TRUE);
  if (m_page == 1) m_previous.EnableWindow(FALSE);
  ShowPage();
}

void CBroadCardDlg::NextPage() {
  if (m_page < m_pages) ++m_page;
  m_previous.EnableWindow(TRUE);
  if (m_page == m_pages) m_next.EnableWindow(FALSE);
  ShowPage();
}

BOOL CBroadCardDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == kPreviousId) {
    PreviousPage();
    return TRUE;
  }
  if (id == kNextId) {
    NextPage();
    return TRUE;
  }
  // Bounded by the tabs really made: with 2 tabs only 7304 and 7305 count, and other ids go to the
  // base.
  if (id >= kFirstTabId && id < kFirstTabId + static_cast<UINT>(m_tabCount)) {
    SelectTab(static_cast<int>(id - kFirstTabId));
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CBroadCardDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HORN_CARDCHOSEN) {
    // Accepts the message only from its own grid, while that still has a window; otherwise lParam
    // is not touched.
    if (wParam != reinterpret_cast<WPARAM>(&m_grid) || !m_grid.GetSafeHwnd()) return 0;
    // Sent, not posted again: the record lives only until the grid changes.
    if (CWnd* composer = GetParent()) composer->SendMessage(WM_HORN_CARDCHOSEN, 0, lParam);
    return 1;
  }
  // Only hidden, not destroyed, so the group and page are still there when it is shown again.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
  return CDialog::WindowProc(message, wParam, lParam);
}

void CBroadCardDlg::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  // Declared after the paint DC and so destroyed before it, while the paint DC can still take the
  // finished picture.
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  CString label;
  label.Format(L"%d/%d", m_page, m_pages);
  HGDIOBJ oldFont = dc.SelectObject(::GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 255));
  dc.TextOut(rc.right - 170, rc.bottom - 18, label.GetString(), label.GetLength());
  dc.SelectObject(oldFont);
  CPen pen(PS_SOLID, 1, RGB(79, 105, 160));
  HGDIOBJ old = dc.SelectObject(pen.GetSafeHandle());
  HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
  dc.Rectangle(rc.left, rc.top, rc.right, rc.bottom);
  dc.SelectObject(oldBrush);
  dc.SelectObject(old);
}

}  // namespace chat
