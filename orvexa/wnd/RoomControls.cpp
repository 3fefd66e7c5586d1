/*
 * Draws and drives two controls from their own item vectors, a strip of tabs and a list of songs.
 * Mouse handlers turn the point into an index with HitTest, update the selection or hover state
 * and ask for a repaint where the look changes; the drawing code only reads that state. A tab
 * choice or a click on "删除" goes to the parent as a posted message, so the parent acts on it
 * later. Methods that change the items check for a window handle first, so both controls can be
 * filled before their windows exist.
 */
#include "RoomControls.h"

#include "FontCreator.h"
#include "MemoryDC.h"

#include <algorithm>

#include <platform/dc.h>

// The result is the count, not the new index, and it does not tell whether the text was added:
// adding "A" twice to an empty strip returns 1 both times.
int CMainTab::AddItem(const CString& text) {
  const bool listed = std::any_of(m_items.begin(), m_items.end(), [&](const MainTabItem& i) { return i.text == text; });
  if (!listed) m_items.push_back({0, text});
  if (!listed && GetSafeHwnd()) Invalidate(FALSE);
  return static_cast<int>(m_items.size());
}

void CMainTab::RemoveAll() {
  m_items.clear();
  m_selected = -1;
  m_hot = -1;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

CString CMainTab::SelectedText() const {
  return m_selected >= 0 && m_selected < static_cast<int>(m_items.size()) ? m_items[m_selected].text : CString();
}

std::vector<CString> CMainTab::Texts() const {
  std::vector<CString> texts;
  for (const MainTabItem& item : m_items) texts.push_back(item.text);
  return texts;
}

// A click right of the last tab gives an index past the items and is refused here. With
// m_notifyMessage at 0 the selection still changes, but the parent is not told.
bool CMainTab::ClickTab(int index) {
  if (index == m_selected || index < 0 || index >= static_cast<int>(m_items.size())) return false;
  m_selected = index;
  if (m_notifyMessage && GetSafeHwnd())
    ::PostMessageW(::GetParent(m_hWnd), m_notifyMessage, reinterpret_cast<WPARAM>(&m_items[index]), 0);
  if (GetSafeHwnd()) Invalidate(FALSE);
  return true;
}

// Clearing the selection first gets ClickTab past its "already selected" test, so the parent is
// notified even when tab 0 was the current one. On an empty strip nothing stays selected.
void CMainTab::SelectFirstItem() {
  m_selected = -1;
  ClickTab(0);
}

void CMainTab::DrawBackground(CDC* dc, RECT* rect) {
  dc->FillSolidRect(rect, m_background);
  dc->FillSolidRect(rect->left + 1, rect->bottom - 1, rect->right - rect->left - 2, 1, RGB(0xBA, 0xD7, 0xE5));
}

// State 2 is selected, 1 hot, 0 plain. With 80-pixel tabs, index 2 covers x 160 to 240 from the
// client's left edge.
void CMainTab::DrawItem(CDC* dc, int index, int state) {
  CRect rc;
  GetClientRect(&rc);
  CRect tab(rc.left + index * m_tabWidth, rc.top, rc.left + (index + 1) * m_tabWidth, rc.bottom);
  if (state == 2) {
    dc->FillSolidRect(&tab, m_selectedColor);
    const COLORREF frame = RGB(0xBA, 0xD7, 0xE5);
    dc->FillSolidRect(tab.left, tab.top, 1, tab.Height(), frame);
    dc->FillSolidRect(tab.left, tab.top, tab.Width(), 1, frame);
    dc->FillSolidRect(tab.right - 1, tab.top, 1, tab.Height(), frame);
  } else {
    // Stops one pixel short so the bottom line from DrawBackground stays visible; the selected tab
    // covers that line and looks open at the bottom.
    tab.bottom -= 1;
    dc->FillSolidRect(&tab, m_background);
  }
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(state == 1 ? m_hotText : m_normalText);
  // The shared GUI font of the skin.
  HGDIOBJ old = ::SelectObject(dc->GetSafeHdc(), CFontCreator::Instance()->Normal12());
  dc->DrawText(m_items[index].text, &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc->GetSafeHdc(), old);
}

void CMainTab::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  // The background must come first and fill the whole client area, because OnEraseBkgnd clears
  // nothing. A tab both selected and hot is drawn as selected.
  DrawBackground(&dc, &rc);
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) DrawItem(&dc, i, i == m_selected ? 2 : i == m_hot ? 1 : 0);
}

void CMainTab::OnLButtonDown(UINT flags, CPoint point) {
  ClickTab(HitTest(point.x));
  CWnd::OnLButtonDown(flags, point);
}

void CMainTab::OnMouseMove(UINT flags, CPoint point) {
  const int index = HitTest(point.x);
  if (index != m_hot) {
    // Windows drops a leave request once it has fired, so it is made again on the first move after
    // OnMouseLeave; without it the last tab would stay hot.
    if (!m_tracking) {
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, m_hWnd, HOVER_DEFAULT};
      m_tracking = ::TrackMouseEvent(&track) ? 1 : 0;
    }
    m_hot = index;
    Invalidate(FALSE);
  }
  CWnd::OnMouseMove(flags, point);
}

void CMainTab::OnMouseLeave() {
  m_tracking = 0;
  m_hot = -1;
  Invalidate(FALSE);
}

CMySongList::CMySongList() : CSkinList(TRUE) {
  m_nRowHeight = 20;
  m_nItemHeight = 20;
}

void CMySongList::AddSong(const CString& name, std::int64_t id) {
  m_songs.push_back({name.Left(259), id});
  // The base list's m_nItemCount has to equal m_songs.size() after every change, before the scroll
  // range is updated.
  m_nItemCount = static_cast<int>(m_songs.size());
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

void CMySongList::SetSongs(std::vector<SongItem> songs) {
  m_songs = std::move(songs);
  for (SongItem& song : m_songs) song.name = song.name.Left(259);
  m_selected = -1;
  m_nItemCount = static_cast<int>(m_songs.size());
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

int CMySongList::RemoveSong(std::int64_t id) {
  auto it = std::find_if(m_songs.begin(), m_songs.end(), [&](const SongItem& s) { return s.songId == id; });
  if (it != m_songs.end()) {
    const int removed = static_cast<int>(it - m_songs.begin());
    m_songs.erase(it);
    if (m_selected > removed)
      --m_selected;
    else if (m_selected >= 0)
      m_selected = -1;
    m_nItemCount = static_cast<int>(m_songs.size());
    if (GetSafeHwnd()) {
      UpdateScrollRange();
      Invalidate(FALSE);
    }
  }
  return m_nItemCount;
}

void CMySongList::DrawItem(CDC* dc, int index, RECT* rect) {
  if (index < 0 || index >= static_cast<int>(m_songs.size())) return;
  CRect rc(*rect);
  if (index == m_selected) dc->FillSolidRect(&rc, RGB(0xC7, 0xE4, 0xF8));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  CString text;
  text.Format(L"%d.%s", index + 1, m_songs[index].name.GetString());
  // Ends two pixels before the "删除" column, so a long name gets an ellipsis instead of running
  // into it. DT_NOPREFIX keeps an "&" in a song name visible.
  CRect name(rc.left + 5, rc.top + 1, rc.right - 52, rc.bottom - 1);
  dc->DrawText(text, &name, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS | DT_NOPREFIX);
  if (index == m_selected) {
    dc->SetTextColor(RGB(255, 0, 0));
    CRect del(rc.right - 50, rc.top, rc.right - 25, rc.bottom);
    dc->DrawText(L"删除", -1, &del, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  }
}

void CMySongList::OnLButtonDown(UINT flags, CPoint point) {
  const int index = HitTest(point.x, point.y);
  CRect rc;
  GetClientRect(&rc);
  // Tested before the selection moves, so the first click on a line only selects it, even at the
  // "删除" position; a second click there posts the request. The line stays until RemoveSong is
  // called.
  if (index >= 0 && index == m_selected && InDeleteArea(point.x, rc.right)) {
    ::PostMessageW(::GetParent(m_hWnd), WM_SONG_DELETE, m_ownerTag,
                   static_cast<LPARAM>(static_cast<std::uint32_t>(m_songs[index].songId)));
  } else if (index >= 0 && index < static_cast<int>(m_songs.size())) {
    m_selected = index;
    SetFocus();
    Invalidate(FALSE);
  }
  CSkinList::OnLButtonDown(flags, point);
}

void CMySongList::OnMouseMove(UINT flags, CPoint point) {
  CRect rc;
  GetClientRect(&rc);
  const int index = HitTest(point.x, point.y);
  // Uses the same test as the click, so OnSetCursor shows the hand just where a click would ask
  // for deletion.
  m_deleteHover = index >= 0 && index == m_selected && InDeleteArea(point.x, rc.right) ? 1 : 0;
  CSkinList::OnMouseMove(flags, point);
}

BOOL CMySongList::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // The hand over the selected line's "删除".
  ::SetCursor(::LoadCursorW(nullptr, m_deleteHover ? IDC_HAND : IDC_ARROW));
  // TRUE ends the cursor handling; otherwise default processing could put the class cursor back.
  return TRUE;
}

// Selects like a left click but never posts a deletion, even over "删除".
void CMySongList::OnRButtonDown(UINT flags, CPoint point) {
  const int index = HitTest(point.x, point.y);
  if (index >= 0 && index < static_cast<int>(m_songs.size())) {
    m_selected = index;
    SetFocus();
    Invalidate(FALSE);
  }
  CSkinList::OnRButtonDown(flags, point);
}
