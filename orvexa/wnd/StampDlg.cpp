/*
 * Lets the user pick a stamp for a target user, or confirm clearing one, and passes the choice to
 * the room window as a posted message. Choosing a tab loads that group from the stamp manager into
 * the grid page; a click in the page goes synchronously to the picker, which reads the clicked
 * stamp back and posts a copy to the room. The target must be set before the click. Both dialogs
 * are hidden rather than destroyed after use, so their state carries over to the next showing.
 */
#include "StampDlg.h"

#include <BitmapPool.h>
#include <DrawHelpers.h>
#include <FontCreator.h>

#include "PropsMessages.h"

#include <platform/dc.h>
#include <platform/image.h>

// ------------------------------------------------------------------ page --

void CStampPage::SetStamps(std::vector<props::StampInfo> stamps) {
  m_stamps = std::move(stamps);
  // Both values are indexes into the replaced list and would point at unrelated stamps of the new
  // one.
  m_hover = -1;
  m_clicked = -1;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

int CStampPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_tooltip.Create(this);
  return 0;
}

int CStampPage::HitTest(POINT point) const {
  CRect rc;
  const_cast<CStampPage*>(this)->GetClientRect(&rc);
  const int columns = std::max(1, static_cast<int>(rc.Width()) / kCellWidth);
  // The strip right of the last full column must be refused, or it would count as the first cell
  // of the next row. At width 451 there are 6 columns, so x 450 is outside, while point (160, 50)
  // is column 2 of row 1, index 8.
  if (point.x < 0 || point.y < 0 || point.x >= columns * kCellWidth) return -1;
  const int index = (point.y / kCellHeight) * columns + point.x / kCellWidth;
  return index < static_cast<int>(m_stamps.size()) ? index : -1;
}

CString CStampPage::TipText(const props::StampInfo& stamp) {
  CString tip;
  tip.Format(L"%s(%s)，价格：%d%s，%s", stamp.name.c_str(), stamp.type == 1 ? L"房间" : L"全站", stamp.price, L"金币",
             stamp.tip.c_str());
  return tip;
}

// The pointer goes into the page's own list and holds only until the next SetStamps.
const props::StampInfo* CStampPage::Clicked() const {
  return m_clicked >= 0 && m_clicked < static_cast<int>(m_stamps.size()) ? &m_stamps[m_clicked] : nullptr;
}

void CStampPage::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(254, 254, 254));
  // The column count must be worked out as in HitTest, or clicks would land on other stamps than
  // those drawn. At least one column also avoids dividing by zero in a very narrow window.
  const int columns = std::max(1, static_cast<int>(rc.Width()) / kCellWidth);
  platform::Graphics g(dc.GetSafeHdc());
  for (int i = 0; i < static_cast<int>(m_stamps.size()); ++i) {
    const int left = (i % columns) * kCellWidth, top = (i / columns) * kCellHeight;
    if (i == m_hover) dc.FillSolidRect(left + 1, top + 1, kCellWidth - 2, kCellHeight - 2, RGB(232, 244, 252));
    if (m_stamps[i].picture.empty()) continue;
    // The file is read again on each paint. A picture that can't be loaded leaves its cell blank,
    // but the cell still reacts to the mouse.
    if (auto picture = platform::Picture::FromFile(CString(m_stamps[i].picture.c_str()))) {
      const int w = static_cast<int>(picture->GetWidth());
      g.DrawImage(picture.get(), left + (kCellWidth - w) / 2, top + 8);
    }
  }
}

void CStampPage::OnMouseMove(UINT flags, CPoint point) {
  const int cell = HitTest(point);
  if (cell != m_hover) {
    m_hover = cell;
    Invalidate(FALSE);
  }
  const CString tip = cell >= 0 ? TipText(m_stamps[cell]) : CString();
  // Comparing texts keeps the tooltip from being shown anew on each move within a cell. Leaving
  // the stamps gives an empty text, which hides it.
  if (tip != m_tip) {
    m_tip = tip;
    if (tip.IsEmpty()) {
      m_tooltip.HideTooltip();
    } else {
      CPoint screen = point;
      ClientToScreen(&screen);
      screen.y += 20;
      m_tooltip.ShowNotice(screen, tip);
    }
  }
  CWnd::OnMouseMove(flags, point);
}

void CStampPage::OnLButtonDown(UINT flags, CPoint point) {
  m_clicked = HitTest(point);
  m_hover = m_clicked;
  // Forgetting the text lets the next mouse move show the tooltip again, even over the same stamp.
  m_tip.Empty();
  m_tooltip.HideTooltip();
  // Sent, not posted: the picker reads Clicked() before this call returns, while the index still
  // fits the list.
  if (m_clicked >= 0 && GetParent())
    GetParent()->SendMessage(kClickMessage, reinterpret_cast<WPARAM>(this), static_cast<LPARAM>(m_clicked));
  CWnd::OnLButtonDown(flags, point);
}

// ---------------------------------------------------------------- picker --

CStampDlg::CStampDlg() : CBaseDlg(nullptr, 300, 200) { SetCaption(L"盖章"); }

CStampDlg::~CStampDlg() {
  // The window goes here, while the page, tabs and buttons are still living members.
  if (m_hWnd) DestroyWindow();
}

BOOL CStampDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  LoadPooledBitmap(GetSkinFolder() + L"controls/tab/tabBg.bmp", &m_tabBand);
  std::vector<std::wstring> captions;
  props::CStampMgr::Instance()->GetGroupTypes(captions);
  for (int i = 0; i < static_cast<int>(captions.size()); ++i) m_tabs.Make(this, kFirstTab, i, captions[i].c_str());
  m_stayOpenButton.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 5, 27, 29}, this, kStayOpenButton);
  m_stayOpenButton.SetBitmap(L"stamp/stamp_notauto_close.bmp", 4);
  m_tip.Create(this);
  m_page.CreateEx(0, nullptr, L"stamppage", WS_CHILD | WS_VISIBLE, 3, 64, 451, 200, GetSafeHwnd(), kPageId);
  // Comes last because it needs the tabs made above. The group starts as "-1", so the first tab is
  // not taken for one already shown.
  SelectTab(0);
  return TRUE;
}

void CStampDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // The page leaves 3 pixels at the left, right and bottom: a client area of 300 x 200 gives it
  // 294 x 133, room for 3 columns.
  if (m_page.GetSafeHwnd()) m_page.MoveWindow(3, 64, cx - 6, cy - 67);
  if (m_stayOpenButton.GetSafeHwnd()) m_stayOpenButton.MoveWindow(cx - 61, 5, 27, 24);
}

void CStampDlg::SelectTab(int index) {
  // Handlers exist for the first five tabs; a sixth tab does nothing.
  if (index < 0 || index > 4) return;
  CString key;
  key.Format(L"%d", index + 1);
  // Pressing the tab already shown neither reloads its stamps nor resets the page.
  if (key == m_group) return;
  m_group = key;
  if (auto group = props::CStampMgr::Instance()->GetGroup(key.GetString())) m_page.SetStamps(std::move(*group));
  m_tabs.Select(index);
}

void CStampDlg::ToggleStayOpen() {
  m_stayOpen = m_stayOpen ? 0 : 1;
  m_stayOpenButton.SetBitmap(m_stayOpen ? L"stamp/stamp_notauto_close.bmp" : L"stamp/stamp_auto_close.bmp", 4);
  m_stayOpenButton.Invalidate(FALSE);
  CPoint at(0, 0);
  m_stayOpenButton.ClientToScreen(&at);
  m_tip.ShowNotice(CPoint(at.x, at.y + 26), m_stayOpen ? L"盖章后不关闭" : L"盖章后关闭");
}

void CStampDlg::StampClicked(const props::StampInfo& stamp) {
  if (!m_page.GetSafeHwnd()) return;
  // The room gets its own copy, owned by the message, because the page's list may be replaced
  // before the message is handled. Without a room nothing is posted, yet the picker still follows
  // its stay-open setting.
  if (HWND room = RoomHwndOf(m_pRoom))
    platform::PostMessageOwned(room, WM_ROOM_STAMPSEAL, static_cast<WPARAM>(m_target),
                               std::make_unique<props::StampInfo>(stamp));
  if (m_stayOpen == 0) ShowWindow(SW_HIDE);
}

BOOL CStampDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id >= kFirstTab && id < kFirstTab + 6) {
    SelectTab(static_cast<int>(id - kFirstTab));
    return TRUE;
  }
  if (id == kStayOpenButton) {
    ToggleStayOpen();
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

LRESULT CStampDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The page passes its own address in wParam, so zero is not a click from it and goes to the base
  // class.
  if (message == CStampPage::kClickMessage && wParam != 0) {
    if (const props::StampInfo* stamp = m_page.Clicked()) StampClicked(*stamp);
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

void CStampDlg::DrawBody(CDC* dc, RECT*) {
  if (!m_tabBand.GetSafeHandle()) return;
  CRect rc;
  GetClientRect(&rc);
  const CSize size = m_tabBand.GetSize();
  StretchDrawBitmap(dc->GetSafeHdc(), 3, 32, rc.Width() - 6, size.cy, m_tabBand, 0, 0, size.cx, size.cy);
}

// ----------------------------------------------------------------- clear --

CCleanStampDlg::CCleanStampDlg() : CBaseDlg(nullptr, 236, 116) { SetCaption(L"清除印章"); }

BOOL CCleanStampDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_bodyColor = RGB(199, 226, 255);
  m_ok.Create(L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{40, 80, 105, 103}, this, kOk);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{130, 80, 195, 103}, this, kCancel);
  m_cancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  return TRUE;
}

// Reached from the OK button and the Enter key. The message carries no price; that number is only
// displayed here.
void CCleanStampDlg::Confirm() {
  if (HWND room = RoomHwndOf(m_pRoom)) ::PostMessageW(room, WM_ROOM_CLEARSTAMP, 0, 0);
  ShowWindow(SW_HIDE);
}

BOOL CCleanStampDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kOk:
      Confirm();
      return TRUE;
    case kCancel:
    // Handled like the cancel button, so the dialog is hidden and the base class does not see the
    // command.
    case IDCANCEL:
      ShowWindow(SW_HIDE);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

void CCleanStampDlg::DrawBody(CDC* dc, RECT* body) {
  dc->FillSolidRect(body, RGB(199, 226, 255));
  CString text;
  text.Format(L"清除该印章需要%d金币", m_price);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  CRect line(50, 40, 200, 55);
  dc->DrawText(text, &line, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  dc->SelectObject(old);
  CPen pen(PS_SOLID, 1, RGB(83, 137, 196));
  CPen* oldPen = dc->SelectObject(&pen);
  // The hollow brush makes RoundRect draw only the outline; a filled one would cover the text
  // drawn before it.
  HGDIOBJ oldBrush = dc->SelectObject(::GetStockObject(NULL_BRUSH));
  dc->RoundRect(body->left, body->top, body->right, body->bottom, 10, 10);
  dc->SelectObject(oldBrush);
  // The pen is a local object and must be out of the device context before it is destroyed at the
  // end of the method.
  dc->SelectObject(oldPen);
}
