/*
 * Shows rows of text in columns under a header with movable dividers. The columns are described
 * before the window is created; creation turns their shares into pixel widths, which the list owns
 * and the header reads through its parent. A divider drag runs from the header to the list, which
 * changes two neighbouring widths and repaints both windows. Scrolling counts whole rows: the
 * position is written to the skin scroll store and read back into the top row, from which painting
 * and hit testing start.
 */
#include "SmpList.h"

#include <algorithm>
#include <cwchar>
#include <numeric>

#include <platform/system.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "ScrollInfo.h"

namespace report {

std::vector<unsigned> ColumnShares(unsigned count) {
  // The shares add up to 100, with the remainder in the last one: 3 columns get 33, 33 and 34. A
  // count of 0 gives an empty vector and skips the division.
  std::vector<unsigned> shares(count, count ? 100 / count : 0);
  if (count) shares.back() = 100 / count + 100 % count;
  return shares;
}

std::vector<int> ColumnWidths(int clientWidth, const std::vector<unsigned>& shares) {
  const unsigned long long sum = std::accumulate(shares.begin(), shares.end(), 0ull);
  std::vector<int> widths;
  // Multiplies before dividing, in 64 bits, so that small shares keep their precision. Each width
  // is rounded down: 250 pixels over 33, 33 and 34 give 82, 82 and 85, one pixel short of the
  // client. Shares that sum to 0 give zero widths.
  for (unsigned s : shares) widths.push_back(sum ? static_cast<int>(clientWidth * static_cast<long long>(s) / sum) : 0);
  return widths;
}

bool ResizeColumnPair(std::vector<int>& widths, int column, int newWidth) {
  if (column < 0 || column + 1 >= static_cast<int>(widths.size())) return false;
  const int b = widths[column], c = widths[column + 1];
  // The pair keeps its total, so the columns further right do not move, and both stay wider than
  // 5. For a pair of 100 together, widths from 6 to 94 are accepted.
  if (newWidth <= 5 || newWidth >= b + c - 5) return false;
  widths[column + 1] = b + c - newWidth;
  widths[column] = newWidth;
  return true;
}

int DividerAt(const std::vector<int>& widths, int x, int slop) {
  int right = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    right += widths[i];
    // The first match wins: with widths 50 and 50 and a slop of 3, x from 47 to 53 gives divider
    // 0. The right edge of the last column matches too, so callers check that a column follows.
    if (x >= right - slop && x <= right + slop) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace report

namespace {
constexpr int kDividerSlop = 3;
}

// ---- the header ----------------------------------------------------------------------

CSmpList* CSmpListHead::List() const { return dynamic_cast<CSmpList*>(GetParent()); }

void CSmpListHead::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, ::GetSysColor(COLOR_BTNFACE));
  // The picture is stretched over the whole header; without one the plain fill stays visible.
  if (m_image) {
    platform::Graphics g(dc);
    g.DrawImage(m_image.get(), 0, 0, rc.Width(), rc.Height());
  }
  CSmpList* list = List();
  // List() is null when the parent is not a CSmpList, and then only the background is drawn.
  if (!list) return;
  HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Normal12());
  CPen pen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
  CPen* oldPen = dc.SelectObject(&pen);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_WINDOWTEXT));
  int left = 0;
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    const int right = left + list->GetColumnWidth(i);
    dc.MoveTo(right - 1, rc.top);
    dc.LineTo(right - 1, rc.bottom);
    // A column without a caption still gets its divider line.
    if (i < static_cast<int>(m_captions.size())) {
      CRect text(left + 1, rc.top + 5, right, rc.bottom);
      dc.DrawText(m_captions[static_cast<size_t>(i)], &text, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    }
    left = right;
  }
  // The local pen is destroyed before the memory DC, so it must be deselected first.
  dc.SelectObject(oldPen);
  dc.SelectObject(oldFont);
}

BOOL CSmpListHead::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // TRUE ends the cursor handling, so the cursor stays as it is.
  if (m_bResizeAllowed != 1) return TRUE;
  CSmpList* list = List();
  POINT p;
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  std::vector<int> widths;
  for (int i = 0; list && i < list->GetColumnCount(); ++i) widths.push_back(list->GetColumnWidth(i));
  const int column = report::DividerAt(widths, p.x, kDividerSlop);
  // During a drag the sizing cursor stays even when the pointer is off the divider, as happens
  // once a width is refused.
  if (m_nDragColumn >= 0 || (column >= 0 && column + 1 < static_cast<int>(widths.size()))) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
    return TRUE;
  }
  return CWnd::OnSetCursor(wnd, hitTest, message);
}

void CSmpListHead::OnLButtonDown(UINT, CPoint point) {
  CSmpList* list = List();
  // Dividers move only once the columns were set up.
  if (!list || !list->m_bColumnsSet) return;
  std::vector<int> widths;
  for (int i = 0; i < list->GetColumnCount(); ++i) widths.push_back(list->GetColumnWidth(i));
  const int column = report::DividerAt(widths, point.x, kDividerSlop);
  if (column < 0 || column + 1 >= static_cast<int>(widths.size())) return;
  // The starting point and width are kept so that each move is measured from the press, and
  // refused moves add no drift.
  m_nDragColumn = column;
  m_nDragStartX = point.x;
  m_nDragStartWidth = widths[static_cast<size_t>(column)];
  SetCapture();
}

void CSmpListHead::OnMouseMove(UINT, CPoint point) {
  if (m_nDragColumn < 0) return;
  // A column 100 wide pressed at x 200 asks for 130 when the pointer is at 230. A refused width
  // leaves the columns as they are until the pointer returns to the allowed range.
  if (CSmpList* list = List()) list->ResizeColumnPair(m_nDragColumn, m_nDragStartWidth + point.x - m_nDragStartX);
}

void CSmpListHead::OnLButtonUp(UINT, CPoint) {
  if (m_nDragColumn < 0) return;
  // Ends the drag before the capture is released, so moves that follow are ignored.
  m_nDragColumn = -1;
  ::ReleaseCapture();
}

// A double click on a divider is refused (no automatic fitting).
void CSmpListHead::OnLButtonDblClk(UINT, CPoint) {}

// ---- the list ------------------------------------------------------------------------

CSmpList::CSmpList() = default;
CSmpList::~CSmpList() {
  // The bar lives beside the list in the list's parent.
  if (m_bar.GetSafeHwnd()) m_bar.DestroyWindow();
}

// Only records the setup. OnCreate passes it to the header through SetupColumns, so this has to be
// called before Create. The unnamed arguments have no effect.
void CSmpList::SetColumns(LPCWSTR headerImagePath, UINT count, int, int headerHeight, int) {
  m_bColumnsSet = 1;
  m_header.m_bResizeAllowed = 1;
  m_strHeaderImage = headerImagePath ? headerImagePath : L"";
  m_columns.clear();
  const std::vector<unsigned> shares = report::ColumnShares(count);
  for (UINT i = 0; i < count; ++i) {
    SmpListColumn c{};
    // The first caption of a column is its index as text, so the second column starts as "1".
    std::swprintf(c.name, 260, L"%d", static_cast<int>(i));
    c.share = shares[i];
    m_columns.push_back(c);
  }
  m_nHeaderHeight = headerHeight;
  m_nRowHeight = 20;
}

BOOL CSmpList::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, L"SysListView32", L"", style | WS_CHILD, rect, parent, id);
}

int CSmpList::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Returning -1 from OnCreate makes the creation of the whole list fail.
  if (!m_header.CreateEx(0, L"SysHeader32", L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 0)) return -1;
  // Needs the header window, which it moves into place, and sets the header height that the scroll
  // range below depends on.
  SetupColumns();
  // The rows scroll with a drawn bar over the list's right edge, under the
  // header.
  if (GetParent()) m_bar.CreateAlongRightEdge(this, GetSkinFolder() + L"controls/scrollbar/ScrollBar.bmp");
  UpdateScrollRange();
  return 0;
}

int CSmpList::VisibleRows() const {
  CRect rc;
  ::GetClientRect(m_hWnd, &rc);
  // Only whole rows count: a client 230 high with a header of 24 and rows of 20 gives 206 / 20 =
  // 10. A client lower than its header gives 0 through the max below.
  const int rows = m_nRowHeight > 0 ? (rc.Height() - static_cast<int>(m_header.m_fHeight)) / m_nRowHeight : 0;
  return std::max(0, rows);
}

void CSmpList::UpdateScrollRange() {
  if (!m_hWnd) return;
  // In rows: the range is the rows, the page the rows that fit.
  skin::ScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The maximum is the last row index, so 50 rows give the range 0 to 49; an empty list keeps 0 to
  // 0.
  si.nMax = std::max(0, GetItemCount() - 1);
  si.nPage = static_cast<UINT>(std::max(1, VisibleRows()));
  si.nPos = m_nTopRow;
  // Takes over the position that the store returns, so that painting and the bar agree after rows
  // or height have changed.
  m_nTopRow = skin::SetScrollInfo(m_hWnd, SB_VERT, si, TRUE);
  if (m_bar.GetSafeHwnd()) {
    CRect wr;
    GetWindowRect(&wr);
    if (CWnd* parent = GetParent()) parent->ScreenToClient(&wr);
    // Lowers the bar's top by the header height so that it runs beside the rows only.
    wr.top += static_cast<int>(m_header.m_fHeight);
    m_bar.Reposition(nullptr, wr);
  }
}

void CSmpList::ScrollTo(int topRow) {
  skin::SetScrollPos(m_hWnd, SB_VERT, topRow, TRUE);
  // Read back instead of using topRow, so that the field matches the stored position.
  m_nTopRow = skin::GetScrollPos(m_hWnd, SB_VERT);
  if (m_bar.GetSafeHwnd()) m_bar.UpdateThumbPos();
  Invalidate(FALSE);
}

LRESULT CSmpList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VSCROLL) {
    skin::ScrollInfo si;
    skin::GetScrollInfo(m_hWnd, SB_VERT, &si);
    // A line step is 1 because positions are row numbers here, not pixels as in CSkinList.
    ScrollTo(skin::RequestedScrollPos(si, LOWORD(wParam), 1, m_bar.GetSafeHwnd() != nullptr));
    return 0;
  }
  // Dropped before the base class handles the message, while m_hWnd is still the key of the stored
  // state.
  if (message == WM_NCDESTROY) skin::ForgetScrollInfo(m_hWnd);
  return CWnd::WindowProc(message, wParam, lParam);
}

void CSmpList::SetupColumns() {
  if (!m_strHeaderImage.IsEmpty()) m_header.m_image = platform::Picture::FromFile(m_strHeaderImage);
  m_header.m_fHeight = static_cast<float>(m_nHeaderHeight);
  std::vector<unsigned> shares;
  for (const SmpListColumn& c : m_columns) {
    m_header.m_captions.emplace_back(c.name);
    shares.push_back(c.share);
  }
  CRect rc;
  GetClientRect(&rc);
  // Shares are weighed against their own sum and need not add up to 100.
  m_widths = report::ColumnWidths(rc.Width(), shares);
  LayoutHeader(rc.Width());
}

void CSmpList::LayoutHeader(int cx) {
  if (m_header.IsWindow()) m_header.MoveWindow(0, 0, cx, static_cast<int>(m_header.m_fHeight), TRUE);
}

void CSmpList::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The header takes its new width on every resize, even after the column widths have stopped
  // following the list.
  LayoutHeader(cx);
  UpdateScrollRange();
  // The widths follow the list only until they are first applied.
  if (m_bWidthsApplied) return;
  std::vector<unsigned> shares;
  for (const SmpListColumn& c : m_columns) shares.push_back(c.share);
  m_widths = report::ColumnWidths(cx, shares);
  // A resize to width 0 yields only zero widths and does not count as applied, so the next one
  // computes them again.
  for (int w : m_widths)
    if (w != 0) m_bWidthsApplied = 1;
  Invalidate(FALSE);
}

int CSmpList::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? m_widths[static_cast<size_t>(column)] : 0;
}

bool CSmpList::ResizeColumnPair(int column, int newWidth) {
  if (!report::ResizeColumnPair(m_widths, column, newWidth)) return false;
  m_header.Invalidate(FALSE);
  Invalidate(FALSE);
  return true;
}

int CSmpList::AddRow(const std::vector<LPCWSTR>& cells) {
  if (!m_hWnd || cells.empty()) return -1;
  // A row has as many cells as there are columns at this moment, and at least one. With 3 columns,
  // two given cells leave the third empty and a fourth given cell is dropped; a null cell becomes
  // empty text.
  std::vector<CString> row(static_cast<size_t>(std::max(1, GetColumnCount())));
  row[0] = cells[0] ? cells[0] : L"";
  const size_t n = std::min(row.size(), cells.size());
  for (size_t i = 1; i < n; ++i) row[i] = cells[i] ? cells[i] : L"";
  m_rows.push_back(std::move(row));
  // Runs after the row is stored, because the range is taken from the row count.
  UpdateScrollRange();
  Invalidate(FALSE);
  return GetItemCount() - 1;
}

void CSmpList::DeleteAllItems() {
  while (!m_rows.empty()) m_rows.pop_back();
  m_nSelected = -1;
  // Reset before UpdateScrollRange, which writes this field to the store as the new position.
  m_nTopRow = 0;
  UpdateScrollRange();
  Invalidate(FALSE);
}

CString CSmpList::GetItemText(int row, int column) const {
  if (row < 0 || row >= GetItemCount() || column < 0) return CString();
  const auto& r = m_rows[static_cast<size_t>(row)];
  return static_cast<size_t>(column) < r.size() ? r[static_cast<size_t>(column)] : CString();
}

void CSmpList::SetHeaderText(int, LPCWSTR text) {
  if (m_header.m_captions.size() < 2) return;
  m_header.m_captions[1] = text ? text : L"";
  m_header.Invalidate(TRUE);
}

void CSmpList::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, ::GetSysColor(COLOR_WINDOW));
  const int top = static_cast<int>(m_header.m_fHeight);
  for (int row = m_nTopRow; row < GetItemCount(); ++row) {
    // With a header of 24, rows of 20 and top row 5, row 7 starts at 24 + 2 * 20 = 64. A last row
    // that fits only in part is still drawn.
    const int y = top + (row - m_nTopRow) * m_nRowHeight;
    if (y >= rc.bottom) break;
    DrawItem(&dc, row, CRect(0, y, rc.right, y + m_nRowHeight));
  }
}

void CSmpList::DrawItem(CDC* dc, int row, const RECT& rowRect) {
  // RestoreDC at the end undoes the font, the colours and the background mode, so no row passes
  // its settings to the next.
  const int saved = dc->SaveDC();
  const bool selected = row == m_nSelected;
  // Even rows take the window colour and odd ones a light grey, by row index, so the stripes move
  // with the rows when scrolling.
  COLORREF back = row % 2 == 0 ? ::GetSysColor(COLOR_WINDOW) : RGB(0xE9, 0xEB, 0xEC);
  if (selected) {
    back = ::GetSysColor(COLOR_HIGHLIGHT);
    dc->SetBkColor(back);
    dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    dc->SetBkColor(RGB(255, 255, 255));
    dc->SetTextColor(RGB(0x66, 0x66, 0x66));
  }
  dc->SelectObject(CFontCreator::Instance()->Normal12());
  CPen pen(PS_SOLID, 1, RGB(255, 255, 255));
  CBrush brush(back);
  CPen* oldPen = dc->SelectObject(&pen);
  CBrush* oldBrush = dc->SelectObject(&brush);
  dc->SetBkMode(TRANSPARENT);
  int left = rowRect.left;
  for (int i = 0; i < GetColumnCount(); ++i) {
    const int right = left + m_widths[static_cast<size_t>(i)];
    // Starting one pixel further left and up lays the border over that of the neighbouring cells,
    // so adjoining cells share a single white line.
    dc->Rectangle(left - 1, rowRect.top - 1, right, rowRect.bottom);
    CRect text(left + 3, rowRect.top + 3, right, rowRect.bottom);
    dc->DrawText(GetItemText(row, i), &text, DT_SINGLELINE | DT_NOPREFIX | DT_WORD_ELLIPSIS);
    left = right;
  }
  // The pen and the brush are locals and must leave the DC before they are destroyed.
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  dc->RestoreDC(saved);
}

void CSmpList::OnLButtonDown(UINT, CPoint point) {
  const int top = static_cast<int>(m_header.m_fHeight);
  if (point.y < top || m_nRowHeight <= 0) return;
  // Inverts the layout in OnPaint: with a header of 24, rows of 20 and top row 5, y 70 gives 5 +
  // 46 / 20 = row 7.
  const int row = m_nTopRow + (point.y - top) / m_nRowHeight;
  // A click below the last row clears the selection.
  SetSelected(row < GetItemCount() ? row : -1);
  SetFocus();
}

BOOL CSmpList::OnMouseWheel(UINT, short delta, CPoint) {
  // Only the sign of delta counts, so one wheel message moves one row, on the same path as the
  // bar.
  SendMessage(WM_VSCROLL, MAKEWPARAM(delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0), 0);
  return TRUE;
}
