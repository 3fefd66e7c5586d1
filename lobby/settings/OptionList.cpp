/*
 * Paints the option list and gives the settings pages their common painting and keyboard handling.
 * Rows are stacked at a fixed height, and the same arithmetic serves painting, hit testing and the
 * key areas. A click selects a row and posts it to the parent, while SelectRow changes the
 * selection without a notice. Both window classes offer each message to m_keys first and draw its
 * mark last, over the finished content.
 */
#include "settings/OptionList.h"

#include <platform/dc.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "core/AppConfig.h"

bool LoadSkinPicture(CBitmapEx& bitmap, const CString& name) {
  return LoadPooledBitmap(ResolveSkinPath(name), &bitmap) != FALSE;
}

BOOL COptionList::Create(const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, parent, id)) return FALSE;
  LoadSkinPicture(m_selectedBg, L"UserOption/optionitembg.bmp");
  return TRUE;
}

void COptionList::AddRow(int number, int key, const CString& caption, const CString& icon) {
  // Keys are unique: a second row with the same key is dropped without a notice.
  for (const auto& row : m_rows)
    if (row->key == key) return;
  // Each row is allocated on its own so that its address, which is posted to the parent, stays the
  // same when the vector grows.
  auto row = std::make_unique<Row>();
  row->number = number;
  row->key = key;
  row->caption = caption.Left(31);
  row->icon = std::make_unique<CBitmapEx>();
  LoadSkinPicture(*row->icon, L"UserOption/" + icon);
  m_rows.push_back(std::move(row));
  NameRowsForKeys();
  if (m_hWnd) Invalidate(FALSE);
}

// Must run again after a row is added, as the areas and the count are copies. The selection is
// read through the lambda when asked for, so a new selection needs no call. Without a window there
// is no client width to build from.
void COptionList::NameRowsForKeys() {
  if (!m_hWnd) return;
  CRect rc;
  GetClientRect(&rc);
  std::vector<CRect> rows;
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
    rows.emplace_back(rc.left, rc.top + i * kRowHeight, rc.right, rc.top + (i + 1) * kRowHeight);
  m_keys.SetAreas(std::move(rows));
  m_keys.SetGroup(0, static_cast<int>(m_rows.size()), [this] { return m_selected; });
}

LRESULT COptionList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_keys.OnMessage(message, wParam, lParam)) return 0;
  return CWnd::WindowProc(message, wParam, lParam);
}

void COptionList::SelectRow(int index) {
  // The index is not checked; -1 matches no row and so clears the selection.
  m_selected = m_hovered = index;
  if (m_hWnd) Invalidate(FALSE);
}

int COptionList::RowAt(CPoint point) const {
  // Integer division rounds toward zero, so a point just above the list would otherwise count as
  // row 0.
  if (point.y < 0) return -1;
  const int index = point.y / kRowHeight;
  return index < static_cast<int>(m_rows.size()) ? index : -1;
}

void COptionList::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(171, 210, 251));
  CFontCreator* fonts = CFontCreator::Instance();
  HGDIOBJ oldFont = dc.SelectObject(fonts->Normal13());
  dc.SetBkMode(TRANSPARENT);
  const CSize bg = m_selectedBg.GetSize();
  for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
    const Row& row = *m_rows[i];
    const CRect r(rc.left, rc.top + i * kRowHeight, rc.right, rc.top + (i + 1) * kRowHeight);
    if (i == m_selected && bg.cx > 2) {
      // Both ends as drawn, the middle column stretched between them.
      const int half = bg.cx / 2, y = r.top + (r.Height() - bg.cy) / 2;
      // With a picture 20 wide in a row 150 wide, half is 10: each end takes 10 pixels and source
      // column 10 fills the 130 between. Magenta is left transparent.
      m_selectedBg.DrawTransparentEx(&dc, r.left, y, half, bg.cy, RGB(255, 0, 255), 0, 0, half, bg.cy);
      m_selectedBg.DrawTransparentEx(&dc, r.left + half, y, r.Width() - 2 * half, bg.cy, RGB(255, 0, 255), half, 0, 1,
                                     bg.cy);
      m_selectedBg.DrawTransparentEx(&dc, r.right - half, y, half, bg.cy, RGB(255, 0, 255), bg.cx - half, 0, half,
                                     bg.cy);
    }
    const CSize icon = row.icon->GetSize();
    if (icon.cx > 0)
      row.icon->DrawTransparent(&dc, r.left + 16, r.top + (r.Height() - icon.cy) / 2, icon.cx, icon.cy, 0);
    dc.SetTextColor(i == m_selected ? RGB(255, 255, 255) : i == m_hovered ? RGB(0, 0, 255) : RGB(0, 0, 0));
    dc.TextOut(r.left + 40, r.top + (fonts->IsFaceFound() ? 5 : 8), row.caption);
  }
  m_keys.DrawMark(&dc);
  dc.SelectObject(oldFont);
}

void COptionList::OnLButtonDown(UINT flags, CPoint point) {
  const int index = RowAt(point);
  m_selected = m_hovered = index;
  if (index >= 0) {
    // The message carries plain pointers to the list and to a row it owns, so the list must still
    // exist when the parent handles it.
    GetParent()->PostMessage(WM_OPTIONLIST_SELECT, reinterpret_cast<WPARAM>(this),
                             reinterpret_cast<LPARAM>(m_rows[index].get()));
    Invalidate(FALSE);
  }
  CWnd::OnLButtonDown(flags, point);
}

void COptionList::OnMouseMove(UINT flags, CPoint point) {
  // A leave request is used up by one leave message, so it is made again on the first move after
  // each leave. If it fails, the flag stays false and the next move tries again.
  if (!m_tracking) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    m_tracking = ::TrackMouseEvent(&track) != FALSE;
  }
  const int index = RowAt(point);
  if (index != m_hovered) {
    m_hovered = index;
    if (index >= 0) Invalidate(FALSE);
  }
  CWnd::OnMouseMove(flags, point);
}

void COptionList::OnMouseLeave() {
  m_tracking = false;
  CPoint cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  CRect rc;
  GetClientRect(&rc);
  // The pointer's position is read afresh, so a leave message that arrives with the pointer still
  // inside keeps the hovered row.
  m_hovered = rc.PtInRect(cursor) ? RowAt(cursor) : -1;
  Invalidate(FALSE);
}

void CSettingsPage::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, m_back);
  HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Normal12());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  // The derived page draws into the memory picture with background, font and text mode prepared,
  // and may change the text colour freely. The old font goes back before the memory DC is
  // destroyed.
  DrawPage(dc);
  m_keys.DrawMark(&dc);
  dc.SelectObject(oldFont);
}

LRESULT CSettingsPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_keys.OnMessage(message, wParam, lParam)) return 0;
  return CWnd::WindowProc(message, wParam, lParam);
}

// The order matters: the third band covers the second from y 341 down, so at most rows 339 and 340
// remain as a dividing line. In a rectangle 380 high the second band ends at 340, which leaves one
// row.
void DrawSettingsBands(CDC* dc, const CRect& rc) {
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 32, rc.right - 353, rc.bottom - 41), RGB(171, 210, 251));
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 339, rc.right - 3, rc.bottom - 40), RGB(215, 222, 230));
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 341, rc.right - 3, rc.bottom - 3), RGB(243, 243, 243));
}
