/*
 * Runs a combo box drawn by hand: the box keeps the item strings and the choice, while a separate
 * pop-up window shows the rows and calls back into the box to draw them. Keys, wheel and clicks on
 * either window end in SetCurSel, which stays silent, and the caller then tells the parent through
 * Notify. ShowDropDown opens and closes the list and holds the flag, the pop-up watch and the key
 * routing in step. A parent may destroy the box while it handles a notification, so notifications
 * come last in a method or are followed by a window check.
 */
#include "ComBoxEx.h"

#include <platform/escape.h>

#include <algorithm>
#include <cwchar>

#include <QChar>
#include <QWidget>

#include <core/StaticTables.h>
#include <platform/system.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "MemoryDC.h"

namespace combo {

// The tests run by rank: an open list wins over disabled, and disabled wins over hover, so a
// disabled box under the mouse gives 3.
int ArrowFrame(bool droppedDown, bool enabled, bool hovered) {
  if (droppedDown) return 2;
  if (!enabled) return 3;
  return hovered ? 1 : 0;
}

const wchar_t* ItemCaption(const CString& text) {
  // Read as the run-time library reads a number: leading blanks, a sign,
  // digits up to the first other character; 0 when there are none.
  const wchar_t* s = text.GetString();
  if (!s) return nullptr;
  const long long n = std::wcstoll(s, nullptr, 10);
  // Parsing in 64 bits lets a number too big for int be refused instead of wrapped: 4294967297
  // would otherwise narrow to 1 and take that number's caption. Longer digit runs saturate in
  // wcstoll and are refused here too.
  if (n < INT32_MIN || n > INT32_MAX) return nullptr;
  return FindGiftQuantityCaption(static_cast<int>(n));
}

RECT TextRect(const RECT& client, int stripWidth) {
  // A quarter of the strip is one arrow frame, kept free at the right. A 100 x 20 client with a
  // 64-pixel strip gives left 4, top 2, right 100 - 16 - 2 = 82, bottom 18.
  return RECT{client.left + 4, client.top + 2, client.right - stripWidth / 4 - 2, client.bottom - 2};
}

}  // namespace combo

CComBoxEx::CComBoxEx() = default;

CComBoxEx::~CComBoxEx() {
  // The watch's callback holds this box, so it goes first. OnDestroy may already have destroyed
  // the list window, hence the IsWindow test.
  StopWatch();
  if (m_pList && m_pList->IsWindow()) {
    platform::ReleaseEscape(m_pList->GetSafeHwnd());
    m_pList->DestroyWindow();
  }
  FreeArrow();
}

void CComBoxEx::StopWatch() { m_pWatch.reset(); }

void CComBoxEx::FreeArrow() {
  delete m_pArrow;  // detaches the pooled handle
  m_pArrow = nullptr;
}

BOOL CComBoxEx::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CreateEx(0, L"ComboBox", L"", style | WS_CHILD, rect, parent, id)) return FALSE;
  // On a dialog the box is a stop of the Tab key, as a dialog's combo box
  // is; a click opens the list and leaves the keyboard where it is.
  platform::SetDialogTabStop(m_hWnd, true);
  return TRUE;
}

// The handle is tested first because GetFocus can return null, which would equal the null handle
// of a box without a window.
bool CComBoxEx::HasKeyboard() const { return m_hWnd && ::GetFocus() == m_hWnd; }

namespace {
constexpr int kKeyF4 = VK_F1 + 3;
}  // namespace

// Returns true when the key was used, and WindowProc then stops there; false lets the base class
// have it.
bool CComBoxEx::OnBoxKey(UINT message, WPARAM key) {
  if (!IsWindowEnabled()) return false;
  const bool alt = message == WM_SYSKEYDOWN;
  // F4, Alt+Down and Alt+Up open and close the list (while it is open its
  // own keys, the arrows, Enter and Escape, are the list's).
  const int vk = static_cast<int>(key);
  if (vk == kKeyF4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    ShowDropDown(!m_bDroppedDown);
    return true;
  }
  // An empty box has to leave here: last would be -1, and std::clamp needs its lower bound not
  // above its upper one.
  if (alt || m_bDroppedDown || GetCount() == 0) return false;
  const int last = GetCount() - 1;
  // A page is one row less than the list shows, so 20 items with 5 visible rows move by 4. With a
  // single row the result would be 0, so it is raised to 1.
  const int page = std::max(1, std::min(GetCount(), m_nMinVisible) - 1);
  int next = m_nCurSel;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      // Without a choice Up takes the first item; Down gets there by itself, as -1 + 1 is 0.
      next = m_nCurSel < 0 ? 0 : m_nCurSel - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      next = m_nCurSel + 1;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      next = last;
      break;
    case VK_PRIOR:
      next = m_nCurSel - page;
      break;
    case VK_NEXT:
      next = m_nCurSel + page;
      break;
    default:
      return false;
  }
  // Clamping settles overshoot: from item 2 a page of 4 up gives -2, which becomes 0. At either
  // end the choice stays, the parent hears nothing, and the key still counts as used.
  SelectByKey(std::clamp(next, 0, last));
  return true;
}

void CComBoxEx::SelectByKey(int index) {
  if (index == m_nCurSel) return;
  SetCurSel(index);
  Notify(CBN_SELCHANGE);
}

void CComBoxEx::SelectByLetter(wchar_t c) {
  // The next item after the chosen one whose text starts with the letter,
  // from the top again after the last.
  const int count = GetCount();
  const QChar wanted = QChar(static_cast<char16_t>(c)).toLower();
  for (int step = 1; step <= count; ++step) {
    // With 5 items and item 3 chosen the steps visit 4, 0, 1, 2 and then 3 itself, so a sole match
    // keeps the choice. Without a choice the first step gives item 0.
    const int i = (std::max(m_nCurSel, -1) + step) % count;
    const CString& text = m_items[static_cast<size_t>(i)];
    if (!text.IsEmpty() && QChar(static_cast<char16_t>(text.GetString()[0])).toLower() == wanted) {
      SelectByKey(i);
      return;
    }
  }
}

LRESULT CComBoxEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnBoxKey(message, wParam)) return 0;
      break;
    case WM_CHAR:
      // Blanks and control characters such as Enter, Tab and Escape are not above the space and go
      // on to the base class.
      if (wParam > L' ' && IsWindowEnabled() && !m_bDroppedDown && GetCount() > 0) {
        SelectByLetter(static_cast<wchar_t>(wParam));
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // OnPaint draws the box differently with the keyboard, so both gaining and losing it need a
      // repaint.
      Invalidate();
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CComBoxEx::SetArrowBitmap(LPCWSTR path) {
  FreeArrow();
  m_pArrow = new CBitmapEx;
  HBITMAP bitmap = nullptr;
  // When the path is null or the bitmap is not found, the wrapper stays without a handle, and
  // OnPaint tests for that before it draws the arrow.
  if (path && BitmapPool::Instance()->GetBitmap(ResolveSkinPath(path), &bitmap)) m_pArrow->Attach(bitmap);
  const CSize size = m_pArrow->GetSize();
  m_nStripWidth = size.cx;
  m_nStripHeight = size.cy;
  m_crBorder = RGB(0x53, 0xA6, 0xCE);
  m_hFont = CFontCreator::Instance()->Fixed12();
  if (m_hWnd) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
  // Until this call the list may show up to 30 rows, the field's default; afterwards it shows at
  // most five.
  m_nMinVisible = 5;
  Invalidate();
}

int CComBoxEx::AddString(LPCWSTR text) {
  m_items.emplace_back(text ? text : L"");
  return GetCount() - 1;
}

void CComBoxEx::ResetContent() {
  m_items.clear();
  // The choice must go with the items, because OnPaint indexes m_items with it after testing only
  // for -1.
  m_nCurSel = -1;
  Invalidate();
}

// Keeps m_nCurSel either -1 or a valid index: an index out of range clears the choice and returns
// CB_ERR. It sends no notification, so a caller acting for the user sends CBN_SELCHANGE itself.
int CComBoxEx::SetCurSel(int index) {
  if (index < 0 || index >= GetCount()) {
    m_nCurSel = -1;
    Invalidate();
    return CB_ERR;
  }
  m_nCurSel = index;
  Invalidate();
  return index;
}

void CComBoxEx::GetLBText(int index, CString& text) const {
  text = (index >= 0 && index < GetCount()) ? m_items[static_cast<size_t>(index)] : CString();
}

// SendMessage returns after the parent's handler has run, so whatever that handler does to the
// box, even destroying it, has happened by the next statement of the caller.
void CComBoxEx::Notify(UINT code) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CComBoxEx::ShowDropDown(BOOL show) {
  if (!m_hWnd) return;
  const HWND self = m_hWnd;
  // Asking for the state the list is already in falls through both branches, so the parent gets no
  // second notification.
  if (show && !m_bDroppedDown) {
    if (!m_pList) m_pList = std::make_unique<CComboDropList>(this);
    CRect rc;
    GetWindowRect(&rc);
    // An empty box still opens a list one row high. With 3 items, a limit of 5 and rows of 18
    // pixels the height is 3 * 18 + 2 = 56, the 2 being the border lines above and below.
    const int visible = std::max(1, std::min(GetCount(), m_nMinVisible));
    const CRect listRect(rc.left, rc.bottom, rc.right, rc.bottom + visible * m_nItemHeight + 2);
    if (!m_pList->IsWindow())
      m_pList->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"ComboLBox", L"", WS_POPUP, listRect, this, 0);
    // Scrolls so that the chosen item is in view, on the last row where possible: item 7 of 20
    // with 5 rows gives top 3. Item 2 would give -2, held at 0; the upper bound of 15 keeps the
    // rows filled.
    m_pList->m_nTop = std::clamp(m_nCurSel - visible + 1, 0, std::max(0, GetCount() - visible));
    m_pList->MoveWindow(&listRect, TRUE);
    m_pList->ShowWindow(SW_SHOWNOACTIVATE);
    // The keys stay with the window below; Escape closes the list, the
    // arrows move its choice and Enter takes it, and they go no further.
    platform::HoldListKeys(m_pList->GetSafeHwnd(), m_hWnd);
    m_bDroppedDown = TRUE;
    // The parent hears CBN_CLOSEUP and may destroy the box: nothing of it
    // is read after the close.
    if (!m_pWatch)
      m_pWatch = std::make_unique<platform::PopupWatch>(m_pList->GetSafeHwnd(), m_hWnd, std::vector<HWND>{m_hWnd},
                                                        [this] { ShowDropDown(FALSE); });
    Invalidate();
    Notify(CBN_DROPDOWN);
  } else if (!show && m_bDroppedDown) {
    StopWatch();
    if (m_pList && m_pList->IsWindow()) {
      platform::ReleaseEscape(m_pList->GetSafeHwnd());
      m_pList->ShowWindow(SW_HIDE);
    }
    // The flag falls before the parent is told, so a handler that reads the state sees a closed
    // list, and one that closes it again finds nothing to do.
    m_bDroppedDown = FALSE;
    Invalidate();
    Notify(CBN_CLOSEUP);
  }
  (void)self;
}

void CComBoxEx::Choose(int index) {
  const HWND self = m_hWnd;
  // Compared before SetCurSel overwrites the old choice. Taking the same item again therefore
  // closes the list and sends CBN_CLOSEUP without CBN_SELCHANGE.
  const bool changed = index != m_nCurSel;
  // The choice is stored before the list closes, so a parent that asks for it during CBN_CLOSEUP
  // already gets the new item.
  SetCurSel(index);
  ShowDropDown(FALSE);
  // The parent may have destroyed the box while it heard of the close-up.
  if (changed && ::IsWindow(self)) Notify(CBN_SELCHANGE);
}

BOOL CComBoxEx::DrawBackground(CDC*) { return FALSE; }

void CComBoxEx::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const bool enabled = IsWindowEnabled() != FALSE;
  // OnEraseBkgnd erases nothing, so whichever side paints the background has to cover the whole
  // client area.
  if (!DrawBackground(&dc)) {
    dc.FillSolidRect(&rc, enabled ? RGB(255, 255, 255) : RGB(0xF0, 0xF0, 0xF0));
    dc.SetTextColor(enabled ? RGB(0, 0, 0) : RGB(0x6D, 0x6D, 0x6D));
  }
  if (m_pArrow && m_pArrow->GetSafeHandle()) {
    const int f = m_nStripWidth / 4;
    const int frame = combo::ArrowFrame(m_bDroppedDown != FALSE, enabled, m_bHovered != FALSE);
    // The frames lie side by side: with a 64-pixel strip each is 16 wide, and frame 2 starts at x
    // = 32. The arrow sits one pixel inside the border.
    m_pArrow->Draw(&dc, rc.right - f - 1, rc.top + 1, f, m_nStripHeight, frame * f, 0, 0, 0);
  }
  CPen pen(PS_SOLID, 1, m_crBorder);
  CPen* oldPen = dc.SelectObject(&pen);
  dc.MoveTo(rc.left, rc.top);
  // LineTo leaves out its end point, which the next line then draws as its start. The last line
  // ends on the first pixel drawn, so the frame closes.
  dc.LineTo(rc.right - 1, rc.top);
  dc.LineTo(rc.right - 1, rc.bottom - 1);
  dc.LineTo(rc.left, rc.bottom - 1);
  dc.LineTo(rc.left, rc.top);
  // The pen must be out of the DC before its destructor deletes it.
  dc.SelectObject(oldPen);
  // With the keyboard (reached by Tab) the chosen text shows selected, as a
  // drop-down list box shows it; without a choice a dotted mark shows.
  const bool keyed = HasKeyboard() && !m_bDroppedDown && enabled;
  RECT text = combo::TextRect(rc, m_nStripWidth);
  if ((GetStyle() & CBS_DROPDOWNLIST) != 0 && m_nCurSel != -1) {
    HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Normal12());
    dc.SetBkMode(TRANSPARENT);
    if (keyed) {
      dc.FillSolidRect(&text, ::GetSysColor(COLOR_HIGHLIGHT));
      dc.SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    RECT inner{text.left + 1, text.top, text.right, text.bottom};
    dc.DrawText(m_items[static_cast<size_t>(m_nCurSel)], &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    dc.SelectObject(oldFont);
  }
  if (keyed) dc.DrawFocusRect(&text);
}

void CComBoxEx::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  // The list draws its rows through one DC, so the colours are saved here and put back at the end;
  // otherwise a selected row or a grey caption would tint the next row.
  const COLORREF oldText = dc->GetTextColor(), oldBack = dc->GetBkColor();
  CRect rc(item->rcItem);
  if (item->itemState & ODS_SELECTED) {
    dc->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    dc->SetBkColor(::GetSysColor(COLOR_HIGHLIGHT));
    dc->FillSolidRect(&rc, ::GetSysColor(COLOR_HIGHLIGHT));
  } else {
    // A plain row takes the background colour the caller has set in the DC; CComboDropList sets
    // white before each row.
    dc->FillSolidRect(&rc, dc->GetBkColor());
  }
  if (item->itemID != static_cast<UINT>(-1) && item->itemID < m_items.size()) {
    const CString& text = m_items[item->itemID];
    HGDIOBJ oldFont = dc->SelectObject(CFontCreator::Instance()->Normal12());
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // DT_CALCRECT draws nothing and only sizes the rectangle. For a row at left 1 and text 30
    // wide, the text starts at 3 and the caption at 33, right where the text ends.
    CRect measure(0, 0, 0, 0);
    dc->DrawText(text, &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    CRect r(rc.left + 2, rc.top, rc.left + measure.Width() + 4, rc.bottom);
    dc->DrawText(text, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (const wchar_t* caption = combo::ItemCaption(text)) {
      dc->SetTextColor(RGB(0xB4, 0xB4, 0xB4));
      CRect c(rc.left + measure.Width() + 2, rc.top, rc.right, rc.bottom);
      dc->DrawText(CString(caption), &c, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    dc->SetBkMode(oldMode);
    dc->SelectObject(oldFont);
  }
  dc->SetTextColor(oldText);
  dc->SetBkColor(oldBack);
}

void CComBoxEx::OnMouseMove(UINT, CPoint) {
  // TrackMouseEvent reports one leave and then has to be asked again, so the flag arms it once per
  // visit and OnMouseLeave clears it for the next.
  if (!m_bTracking) {
    TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&t);
    m_bTracking = m_bHovered = TRUE;
    Invalidate();
  }
  Default();
}

void CComBoxEx::OnMouseLeave() {
  m_bTracking = m_bHovered = FALSE;
  Invalidate();
}

void CComBoxEx::OnLButtonDown(UINT, CPoint) {
  if (!IsWindowEnabled()) return;
  ShowDropDown(!m_bDroppedDown);
}

BOOL CComBoxEx::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_MOUSEWHEEL && msg->hwnd == m_hWnd && !m_bWheelAllowed) return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

BOOL CComBoxEx::OnMouseWheel(UINT, short delta, CPoint) {
  if (!m_bWheelAllowed || !IsWindowEnabled() || GetCount() == 0) return TRUE;
  // Wheel up goes to the previous item, one item per message whatever the size of delta. Without a
  // choice either direction ends on item 0.
  const int next = std::clamp(m_nCurSel + (delta > 0 ? -1 : 1), 0, GetCount() - 1);
  if (next != m_nCurSel) {
    SetCurSel(next);
    Notify(CBN_SELCHANGE);
  }
  return TRUE;
}

void CComBoxEx::OnEnable(BOOL enable) {
  // A disabled box ignores clicks and keys, so an open list is closed now while the box is being
  // switched off.
  if (!enable) ShowDropDown(FALSE);
  Invalidate();
  CWnd::OnEnable(enable);
}

void CComBoxEx::OnDestroy() {
  StopWatch();
  if (m_pList && m_pList->IsWindow()) {
    platform::ReleaseEscape(m_pList->GetSafeHwnd());
    m_pList->DestroyWindow();
  }
  // Cleared directly, not through ShowDropDown, so the parent gets no CBN_CLOSEUP from a box being
  // destroyed. The list object stays, and its window is created anew if the box opens again.
  m_bDroppedDown = FALSE;
  CWnd::OnDestroy();
}

// ---- the drop-down list ---------------------------------------------------------------

LRESULT CComboDropList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    // Dropping the mark leaves the box's choice as it was, and the next opening starts from that
    // choice.
    m_nHot = -1;
    if (m_pBox) m_pBox->ShowDropDown(FALSE);
    return 0;
  }
  if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN) && m_pBox && m_pBox->GetCount() > 0) {
    // From the item marked (the box's choice until one is): one row on,
    // the rows scrolled to keep it in view.
    const int from = m_nHot >= 0 ? m_nHot : m_pBox->GetCurSel();
    m_nHot = std::clamp(from + (wParam == VK_DOWN ? 1 : -1), 0, m_pBox->GetCount() - 1);
    // With neither a mark nor a choice the step above has no real starting row, so Down takes the
    // first item and Up the last.
    if (from < 0) m_nHot = wParam == VK_DOWN ? 0 : m_pBox->GetCount() - 1;
    const int visible = std::max(1, std::min(m_pBox->GetCount(), m_pBox->GetMinVisible()));
    if (m_nHot < m_nTop) m_nTop = m_nHot;
    // With 5 rows from top 0, marking item 5 moves the top to 1, which puts it on the last row.
    if (m_nHot >= m_nTop + visible) m_nTop = m_nHot - visible + 1;
    Invalidate(FALSE);
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN && m_pBox) {
    const int chosen = m_nHot >= 0 ? m_nHot : m_pBox->GetCurSel();
    // Cleared before the box is called: the parent may destroy the box, and the box owns this
    // list, so no member is touched afterwards.
    m_nHot = -1;
    if (chosen >= 0)
      m_pBox->Choose(chosen);
    else
      m_pBox->ShowDropDown(FALSE);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

int CComboDropList::ItemAt(CPoint point) const {
  const int h = m_pBox->GetItemHeight();
  if (point.y < 1 || h <= 0) return -1;
  // Row 0 starts at y = 1, under the border line. With rows of 18 and top 3, y = 40 gives 3 + 39 /
  // 18 = 5. A point below the last item gives -1.
  const int index = m_nTop + (point.y - 1) / h;
  return index < m_pBox->GetCount() ? index : -1;
}

void CComboDropList::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  dc.SetTextColor(RGB(0, 0, 0));
  const int h = m_pBox->GetItemHeight();
  for (int i = m_nTop; i < m_pBox->GetCount(); ++i) {
    const int y = 1 + (i - m_nTop) * h;
    if (y >= rc.bottom) break;
    DRAWITEMSTRUCT item{};
    item.CtlID = static_cast<UINT>(m_pBox->GetDlgCtrlID());
    item.itemID = static_cast<UINT>(i);
    item.itemAction = ODA_DRAWENTIRE;
    // The marked row is shown selected; until there is one, the box's choice is, so at most one
    // row is highlighted.
    item.itemState = i == (m_nHot >= 0 ? m_nHot : m_pBox->GetCurSel()) ? ODS_SELECTED : 0;
    item.hwndItem = m_hWnd;
    item.hDC = dc.GetSafeHdc();
    item.rcItem = RECT{1, y, rc.right - 1, y + h};
    dc.SetBkColor(RGB(255, 255, 255));
    m_pBox->DrawItem(&item);
  }
  CBrush frame(m_pBox->m_crBorder);
  dc.FrameRect(&rc, &frame);
}

void CComboDropList::OnMouseMove(UINT, CPoint point) {
  const int hot = ItemAt(point);
  // Mouse moves come in large numbers, so the list repaints only when the row under the pointer
  // changes. Off the items the mark is -1 and the highlight returns to the choice.
  if (hot != m_nHot) {
    m_nHot = hot;
    Invalidate(FALSE);
  }
}

void CComboDropList::OnLButtonUp(UINT, CPoint point) {
  const int index = ItemAt(point);
  m_nHot = -1;
  // Releasing the button on the border or below the last item leaves the list open.
  if (index >= 0) m_pBox->Choose(index);
}

BOOL CComboDropList::OnMouseWheel(UINT, short delta, CPoint) {
  const int visible = std::max(1, std::min(m_pBox->GetCount(), m_pBox->GetMinVisible()));
  // Moves the view by one row and leaves the choice alone. With 20 items and 5 rows the top stays
  // within 0 to 15.
  m_nTop = std::clamp(m_nTop + (delta > 0 ? -1 : 1), 0, std::max(0, m_pBox->GetCount() - visible));
  Invalidate(FALSE);
  return TRUE;
}
