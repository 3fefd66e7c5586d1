/*
 * Shows the four history lists behind four tabs, with the chosen list's total in a band below. A
 * tab's command goes through OnCommand to Select, which marks the tab, renames the user column and
 * calls Fill. Fill rebuilds the rows from m_table and prepares m_total, which DrawBody paints by
 * way of TotalLine. m_selected remembers the chosen type, so showing the window again refills the
 * same list. Rows are copied out of the table during Fill, so records added later appear at the
 * next Fill.
 */
#include "GiftHistoryDlg.h"

#include <cwchar>

#include "BitmapPool.h"
#include "FontCreator.h"

namespace gifts {

namespace {

// The list's place, relative to the client rectangle.
constexpr int kListX = 3, kListY = 63, kListW = 294, kListH = 180;

// Ties a tab's command to the list it shows and to the heading of the user column, which names the
// receiver for outgoing lists and the giver for incoming ones. OnCommand and Select both walk this
// table, so a new tab needs a row here and a case in TabOf.
struct SelectingCommand {
  UINT command;
  int type;
  const wchar_t* userColumn;
};
constexpr SelectingCommand kSelecting[] = {
    {CGiftDetailDlg::kTabSent, kHistorySent, L"接收用户"},
    {CGiftDetailDlg::kTabReceived, kHistoryReceived, L"赠送用户"},
    {CGiftDetailDlg::kTabShellsGot, kHistoryShellsGot, L"赠送用户"},
    {CGiftDetailDlg::kTabShellsSpent, kHistoryShellsSpent, L"接收用户"},
};

}  // namespace

CGiftDetailDlg::CGiftDetailDlg(CWnd* parent) : CBaseDlg(parent, 300, 300) { SetCaption(L"消费明细"); }

CBMPButton& CGiftDetailDlg::TabOf(UINT command) {
  switch (command) {
    case kTabSent:
      return m_sent;
    case kTabReceived:
      return m_received;
    case kTabShellsGot:
      return m_shellsGot;
    case kTabShellsSpent:
      return m_shellsSpent;
    // Any other command yields the 确定 button, which is no tab; Select passes only commands from
    // kSelecting.
    default:
      return m_ok;
  }
}

BOOL CGiftDetailDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(L"消费明细");  // the drawn caption's text, for the task bar too
  // The picture is optional: when it does not load, DrawBody leaves the tab bar out.
  m_hasTabBar = LoadPooledBitmap(GetSkinFolder() + L"controls/tab/tabBg.bmp", &m_tabBar) != FALSE;
  m_list.SetColumns(GetSkinFolder() + L"ListTitle.bmp", 4, 0, 25, 0);
  // The user column starts with the giver's heading because the received list is the first one
  // shown. Select changes the heading later.
  const struct {
    const wchar_t* title;
    unsigned weight;
  } columns[] = {{L"名称", 2}, {L"赠送用户", 4}, {L"价格", 2}, {L"数量", 2}};
  // The second bound keeps the loop inside m_columns if the list holds fewer than four.
  for (size_t i = 0; i < 4 && i < m_list.m_columns.size(); ++i) {
    std::swprintf(m_list.m_columns[i].name, 260, L"%ls", columns[i].title);
    m_list.m_columns[i].share = columns[i].weight;
  }
  const struct {
    CBMPButton* button;
    UINT id;
    const wchar_t* text;
    const wchar_t* picture;
  } buttons[] = {
      {&m_sent, kTabSent, L"赠送礼物", L"controls/tab/defaultTab.bmp"},
      {&m_received, kTabReceived, L"接受礼物", L"controls/tab/defaultTab.bmp"},
      {&m_shellsGot, kTabShellsGot, L"获得贝壳", L"controls/tab/defaultTab.bmp"},
      {&m_shellsSpent, kTabShellsSpent, L"消费贝壳", L"controls/tab/defaultTab.bmp"},
      {&m_ok, kOkId, L"确定", L"Common/defaultButton.bmp"},
  };
  // Made in the order of the screen, which the Tab key follows: the tabs
  // along the top, the list under them, 确定 at the bottom.
  for (const auto& b : buttons) {
    if (b.button == &m_ok)
      m_list.Create(WS_CHILD | WS_VISIBLE, RECT{kListX, kListY, kListX + kListW, kListY + kListH}, this, kListId);
    // Created with an empty rectangle; Layout gives each button its place, so it has to run after
    // this loop.
    b.button->Create(b.text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, b.id);
    b.button->SetBitmap(b.picture, 4);
  }
  m_received.SetSelected(TRUE);
  Layout();
  // Has to agree with the tab marked above. No rows are filled in here: OnShowWindow does that
  // from m_selected.
  m_selected = kHistoryReceived;
  ::SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

void CGiftDetailDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CGiftDetailDlg::Layout() {
  // A size message can arrive before the controls exist. 确定 is created last, so once it has a
  // window the tabs and the list have theirs too.
  if (!m_ok.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  m_sent.MoveWindow(6, 36, 70, 27);
  m_received.MoveWindow(76, 36, 70, 27);
  // The shell lists have tabs of their own beside the two gift tabs.
  m_shellsGot.MoveWindow(146, 36, 70, 27);
  m_shellsSpent.MoveWindow(216, 36, 70, 27);
  m_list.MoveWindow(kListX, kListY, kListW, kListH);
  // Only this button follows the window's height; the tabs and the list have fixed places.
  m_ok.MoveWindow(120, rc.Height() - 30, 65, 23);
}

void CGiftDetailDlg::OnShowWindow(BOOL show, UINT status) {
  CBaseDlg::OnShowWindow(show, status);
  if (show) Fill(m_selected);
}

BOOL CGiftDetailDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == kOkId) {
    // Posted rather than sent, so the window closes after this command has been dealt with.
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  for (const SelectingCommand& s : kSelecting)
    if (s.command == id) {
      Select(id);
      return TRUE;
    }
  return CBaseDlg::OnCommand(wParam, lParam);
}

void CGiftDetailDlg::Select(UINT command) {
  // The loop visits every tab, so marking one also unmarks the rest. The handle checks let this
  // run before the window exists; the total and m_selected are set even then, but OnInitDialog
  // goes back to the received list.
  const SelectingCommand* chosen = nullptr;
  for (const SelectingCommand& s : kSelecting) {
    const bool mine = s.command == command;
    if (mine) chosen = &s;
    CBMPButton& tab = TabOf(s.command);
    if (tab.GetSafeHwnd()) {
      tab.SetSelected(mine);
      tab.Invalidate(FALSE);
    }
  }
  // An unknown command leaves no tab marked, while the rows, the total and m_selected stay as they
  // were.
  if (!chosen) return;
  if (m_list.GetSafeHwnd()) m_list.SetHeaderText(1, chosen->userColumn);
  Fill(chosen->type);
  m_selected = chosen->type;
  if (GetSafeHwnd()) {
    CRect rc;
    GetClientRect(&rc);
    // The total is painted by DrawBody and is not a control, so its band has to be invalidated for
    // the new text to show.
    const CRect band(rc.left + kListX, rc.top + kListY + kListH + 2, rc.right, rc.bottom - 35);
    InvalidateRect(&band, TRUE);
  }
}

void CGiftDetailDlg::Fill(int type) {
  // An unknown type returns before the rows are cleared, so the old list and total stay.
  if (type < 0 || type > 3) return;
  if (m_list.GetSafeHwnd()) m_list.DeleteAllItems();
  const bool coins = PricedInCoins(type);
  for (const GiftHistoryEntry& e : m_table.List(type)) {
    CString user, price, count;
    // The id tells users with the same name apart, and an unknown user with id 1234 shows as
    // "(1234)".
    user.Format(L"%s(%d)", e.userName.c_str(), e.userId);
    // The price is that of one gift, not multiplied by the count; only the total below does that.
    price.Format(L"%lld", static_cast<long long>(coins ? e.amount : e.score));
    count.Format(L"%lld", static_cast<long long>(e.count));
    if (m_list.GetSafeHwnd())
      m_list.AddRow({e.giftName.c_str(), user.GetString(), price.GetString(), count.GetString()});
  }
  // Set even when the list control has no window yet, since the total comes from the table and not
  // from the rows.
  m_total = FormatHistoryTotal(m_table.Total(type));
}

std::wstring CGiftDetailDlg::TotalLine() const {
  // Shells obtained share the caption of received gifts, and the other two lists share the caption
  // of given ones. The unit in the caption is that of FormatHistoryTotal: 15000 reads as 1.5.
  const bool received = m_selected == kHistoryReceived || m_selected == kHistoryShellsGot;
  return (received ? L"接受总额(单位/万)：" : L"赠送总额(单位/万)：") + m_total;
}

void CGiftDetailDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  if (m_hasTabBar) {
    const CSize bar = m_tabBar.GetSize();
    m_tabBar.Draw(dc, rc.left + 3, rc.top + 32, rc.Width() - 6, bar.cy, 0, 0, bar.cx, bar.cy);
  }
  // The list ends at 63 + 180 = 243 below the client top, the line is drawn at 244 and this band
  // starts at 245. Select's invalidated rectangle starts at the same height, so the two have to
  // change together.
  CRect band(rc.left + 3, rc.top + kListY + kListH + 2, rc.right - 3, rc.bottom - 35);
  dc->FillSolidRect(&band, RGB(215, 236, 249));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  // The text is drawn without a background of its own, so the band has to be filled first.
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  const std::wstring line = TotalLine();
  dc->DrawText(line.c_str(), static_cast<int>(line.size()), &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc->SelectObject(old);
  CPen pen(PS_SOLID, 1, RGB(135, 189, 230));
  HGDIOBJ oldPen = dc->SelectObject(pen);
  const int y = rc.top + kListY + kListH + 1;
  dc->MoveTo(rc.left + 3, y);
  dc->LineTo(rc.right - 3, y);
  // The old pen goes back before the local pen is destroyed, so dc never holds a deleted object.
  dc->SelectObject(oldPen);
  const CRect bottom(rc.left + 3, rc.bottom - 34, rc.right - 3, rc.bottom - 2);
  dc->FillSolidRect(&bottom, RGB(232, 232, 232));
}

}  // namespace gifts
