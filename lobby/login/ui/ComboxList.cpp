/*
 * Shows the saved accounts as rows in a pop-up under an edit and a drop button. A click on a row
 * travels upward as WM_LOGIN_ACCOUNT in three hops, from list to pop-up, to box, to the box's
 * parent, with code 0 for a delete request and code 1 for a pick. Each hop takes the string out of
 * lParam and posts a copy for the next. A delete click removes nothing by itself: rows change
 * through AddAccount and DeleteAccount, which the dialog calls once it has decided.
 */
#include "login/ui/ComboxList.h"

#include <QLineEdit>

#include <platform/dc.h>

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "FontCreator.h"
#include "MemoryDC.h"
#include "login/LoginDlgLogic.h"

namespace {

// DrawItem's offsets and the delete square in OnLButtonDown are laid out for this height, so they
// change together.
constexpr int kRowHeight = 48;

// Fills a square of the given size at (x, y). When both sides of the picture reach that size, its
// middle is cut out unscaled: a 100 x 60 picture with size 40 is read from (30, 10). If either
// side is shorter, the whole picture is fitted to the square.
void CopyCentre(CDC* dc, const platform::Picture* picture, int x, int y, int size) {
  if (!picture) return;
  platform::Graphics g(dc->GetSafeHdc());
  const int w = static_cast<int>(picture->GetWidth()), h = static_cast<int>(picture->GetHeight());
  if (w >= size && h >= size)
    g.DrawImage(picture, x, y, size, size, (w - size) / 2, (h - size) / 2, size, size);
  else
    g.DrawImage(picture, x, y, size, size);  // a small picture is scaled up
}

}  // namespace

// ---- the list ---------------------------------------------------------------------

CComListPage::CComListPage() : CSkinList(TRUE) {}

// The bitmaps belong to the pool, so the wrappers let go of the handles before their own
// destructors run.
CComListPage::~CComListPage() {
  m_bmpFocus.Detach();
  m_bmpClose.Detach();
}

int CComListPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSkinList::OnCreate(cs) == -1) return -1;
  LoadPooledBitmap(GetSkinFolder() + L"comlistfocus.bmp", &m_bmpFocus);
  LoadPooledBitmap(GetSkinFolder() + L"comlistcolse.bmp", &m_bmpClose);
  return 0;
}

// Removing the old row first keeps one row per account and moves a repeated one to the end: adding
// A, B, A leaves B, A. The base's m_nItemCount has to change in step with m_rows.
void CComListPage::AddAccount(AccountListItem item) {
  DeleteAccount(item.account);
  m_rows.push_back(std::make_unique<AccountListItem>(std::move(item)));
  ++m_nItemCount;
  // Rows may be added before the window exists; they are then just stored. The posted WM_SIZE
  // carries no real size and serves to lay the list out again for the new row count.
  if (m_hWnd) {
    PostMessage(WM_SIZE, 0, 0);
    Invalidate();
  }
}

// The loop stops right after the erase, because the iterator is no longer valid then. Nothing
// reads the account after that point either, so a reference into the erased row is acceptable.
void CComListPage::DeleteAccount(const std::wstring& account) {
  for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
    if ((*it)->account != account) continue;
    m_rows.erase(it);
    if (m_nItemCount > 0) --m_nItemCount;
    break;
  }
  if (m_hWnd) {
    PostMessage(WM_SIZE, 0, 0);
    Invalidate();
  }
}

void CComListPage::DrawBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(255, 255, 255));
}

void CComListPage::DrawItem(CDC* dc, int index, RECT* r) {
  if (index < 0 || index >= static_cast<int>(m_rows.size())) return;
  AccountListItem& row = *m_rows[index];
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  dc->SetBkMode(TRANSPARENT);
  HGDIOBJ oldFont = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetTextColor(RGB(0, 0, 0));
  // The head takes 40 pixels from left + 1, so the text starts clear of it at 45; the hovered row
  // has a 46-pixel head and starts at 50. The 22 pixels kept free on the right are for the delete
  // mark.
  CRect text(r->left + 45, r->top, r->right - 22, r->bottom);
  const bool hover = index == m_nHover;
  if (!hover) dc->DrawText(row.account.c_str(), -1, &text, flags);
  if (hover) {
    if (m_bmpFocus.GetSafeHandle()) {
      const CSize f = m_bmpFocus.GetSize();
      // The focus strip is drawn in three parts: two ends of 2 pixels and, between them, a single
      // source column stretched over the row's width less 4.
      m_bmpFocus.Draw(dc, r->left, r->top, 2, kRowHeight, 0, 0, 0, 0);
      m_bmpFocus.Draw(dc, r->left + 2, r->top, r->right - r->left - 4, kRowHeight, 2, 0, 1, f.cy);
      m_bmpFocus.Draw(dc, r->right - 2, r->top, 2, kRowHeight, 2, 0, 0, 0);
    }
    // The mark's 11 x 11 square must stay equal to deleteZone in OnLButtonDown, or clicks would
    // miss what is drawn.
    if (m_bmpClose.GetSafeHandle())
      m_bmpClose.DrawTransparentEx(dc, r->right - 22, r->top + 18, 11, 11, kSkinKeyColor, 0, 0, 11, 11);
    CRect name(r->left + 50, r->top + 5, r->right - 22, r->top + 24);
    dc->DrawText(row.displayName.c_str(), -1, &name, flags);
    dc->SetTextColor(RGB(255, 255, 255));
    CRect account(r->left + 50, r->top + 24, r->right - 22, r->top + 43);
    dc->DrawText(row.account.c_str(), -1, &account, flags);
  }
  dc->SelectObject(oldFont);
  // The picture is kept in the row after the first load. If the load gives null, the next paint
  // tries again.
  if (!row.image && !row.headPath.empty()) row.image = platform::Picture::FromFile(row.headPath.c_str());
  if (row.image && dc->GetSafeHdc()) {
    CopyCentre(dc, row.image.get(), r->left + 1, r->top + 4, 40);
    // The larger square spans rows 1 to 46 and so covers the plain one, which spans rows 4 to 43.
    if (hover) CopyCentre(dc, row.image.get(), r->left + 1, r->top + 1, 46);
  }
}

void CComListPage::OnMouseMove(UINT flags, CPoint point) {
  const int row = HitTest(point.x, point.y);
  if (row != m_nHover) {
    m_nHover = row;
    Invalidate();
  }
  CSkinList::OnMouseMove(flags, point);
}

void CComListPage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitTest(point.x, point.y);
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  RECT r{};
  GetItemRect(&r, row);
  // For a row with right edge 199 and top 48 this takes x from 177 to 187 and y from 66 to 76, as
  // PtInRect leaves out the right and bottom edges.
  const CRect deleteZone(r.right - 22, r.top + 18, r.right - 11, r.top + 29);
  CWnd* parent = GetParent();
  // The row's account travels as a copy of its own: the row may be gone
  // by the time the message is read.
  if (deleteZone.PtInRect(point)) {
    // The mark is painted on the hovered row alone, so a press in that square on another row is
    // dropped.
    if (row != m_nHover) return;
    if (parent) PostAccount(parent->m_hWnd, 0, m_rows[row]->account);
  } else if (parent) {
    PostAccount(parent->m_hWnd, 1, m_rows[row]->account);
  }
  CSkinList::OnLButtonDown(flags, point);
}

void CComListPage::OnDestroy() {
  CSkinList::OnDestroy();
  // The rows outlive the window but their pictures do not; a later paint would load them again
  // from headPath.
  for (auto& row : m_rows) row->image.reset();
}

// ---- the pop-up -------------------------------------------------------------------

CComListDlg::CComListDlg() = default;

BOOL CComListDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, 10000);
  m_list.m_nItemHeight = m_list.m_nRowHeight = kRowHeight;
  m_list.m_bManageBar = 0;
  return TRUE;
}

void CComListDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // Leaves one pixel on each side for the border colour. A pop-up of 199 x 98 gives a list of 197
  // x 96, which is two rows. The check covers size messages that come before OnInitDialog has made
  // the list.
  if (m_list.GetSafeHwnd()) m_list.MoveWindow(1, 1, cx - 2, cy - 2);
}

void CComListDlg::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC dc(&paint, &client);
  // The list covers all but the outermost pixel of this fill, which is what shows as the border.
  dc.FillSolidRect(&client, 0xD1930B);
}

LRESULT CComListDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Losing the activation closes the pop-up, so a click in another window dismisses it.
  if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) ShowWindow(SW_HIDE);
  if (message == WM_LOGIN_ACCOUNT) {
    // TakeAccount makes this block the owner of the string, so it may be called just once per
    // message. The code in wParam is passed on unchanged.
    if (std::unique_ptr<std::wstring> account = TakeAccount(lParam)) {
      ShowWindow(SW_HIDE);
      if (m_hOwner) PostAccount(m_hOwner, wParam, *account);
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---- the combo --------------------------------------------------------------------

int CComboxList::OnCreate(LPCREATESTRUCTW cs) {
  if (CContainerWnd::OnCreate(cs) == -1) return -1;
  m_btnDrop.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kDropButtonId);
  m_edit.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kEditId);
  m_edit.m_strPrompt = L"请输入帐号";
  m_edit.ApplyLook();
  m_drop.Create(1003, this);
  // Without the owner's handle the pop-up would close on a click but pass nothing on.
  m_drop.m_hOwner = m_hWnd;
  m_btnDrop.SetBitmap(L"login/combox.bmp", 4);
  if (HFONT font = CFontCreator::Instance()->Normal14()) m_edit.SendMessage(WM_SETFONT, WPARAM(font), TRUE);
  return 0;
}

void CComboxList::OnDestroy() {
  if (m_drop.GetSafeHwnd()) m_drop.DestroyWindow();
  CContainerWnd::OnDestroy();
}

void CComboxList::OnSize(UINT type, int cx, int cy) {
  CContainerWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  // In a box 28 pixels high the button sits at y = 3. The edit ends 36 pixels before the right
  // edge, which leaves 11 pixels between it and the button.
  if (m_btnDrop.GetSafeHwnd()) m_btnDrop.MoveWindow(c.right - 25, c.top + (c.Height() - 22) / 2, 23, 22);
  if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(c.left + 4, c.top + 5, c.Width() - 40, 18);
}

CString CComboxList::GetAccountText() const { return m_edit.GetSafeHwnd() ? m_edit.GetWindowText() : CString(); }

void CComboxList::SetAccountText(const CString& text) {
  if (m_edit.GetSafeHwnd()) m_edit.SetWindowText(text);
}

void CComboxList::PostToParent(WPARAM code, const std::wstring* account) {
  CWnd* parent = GetParent();
  if (!parent) return;
  if (account)
    PostAccount(parent->m_hWnd, code, *account);
  else
    parent->PostMessage(WM_LOGIN_ACCOUNT, code, 0);
}

// The first row is reported as code 1, just like a pick, so the parent fills in password and head
// the same way. The report is posted and is handled after the caller has finished.
void CComboxList::SelectFirstAccount() {
  const auto& rows = List().Rows();
  if (rows.empty()) return PostToParent(2, nullptr);
  SetAccountText(rows.front()->account.c_str());
  PostToParent(1, &rows.front()->account);
}

void CComboxList::EnableInput(BOOL enable) {
  if (m_edit.GetSafeHwnd()) m_edit.EnableWindow(enable);
  if (m_btnDrop.GetSafeHwnd()) m_btnDrop.EnableWindow(enable);
}

void CComboxList::ToggleDropDown() {
  CRect r;
  GetWindowRect(&r);
  if (m_drop.IsWindowVisible()) {
    m_drop.MoveWindow(r.left, r.bottom, r.Width(), 0);
    return;
  }
  const DropDownSize size = DropDownSizeFor(static_cast<int>(List().Rows().size()));
  if (size.height == 0) return;
  // Set before the move, because the move resizes the list and the list should know by then
  // whether it has a scroll bar.
  List().m_bManageBar = size.scrollBar ? 1 : 0;
  m_drop.MoveWindow(r.left, r.bottom, r.Width(), size.height);
  m_drop.ShowWindow(SW_SHOW);
}

BOOL CComboxList::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kDropButtonId && HIWORD(wParam) == BN_CLICKED) {
    ToggleDropDown();
    return TRUE;
  }
  // The whole text is reported as code 1 on either notice, so typing a saved account by hand has
  // the same effect as picking it.
  if (LOWORD(wParam) == kEditId && (HIWORD(wParam) == EN_UPDATE || HIWORD(wParam) == EN_CHANGE)) {
    const std::wstring typed = GetAccountText().GetString();
    PostToParent(1, &typed);
    return TRUE;
  }
  return CContainerWnd::OnCommand(wParam, lParam);
}

LRESULT CComboxList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LOGIN_ACCOUNT) {
    if (std::unique_ptr<std::wstring> account = TakeAccount(lParam)) {
      // A delete request passes through without touching the edit, as the parent may still refuse
      // it. A pick is shown here first and then reported.
      if (wParam == 0) {
        PostToParent(0, account.get());
      } else if (wParam == 1) {
        SetAccountText(account->c_str());
        Invalidate(FALSE);
        // With the text selected, the next key typed replaces the picked account.
        if (auto* line = qobject_cast<QLineEdit*>(m_edit.GetWidget())) line->selectAll();
        m_edit.SetFocus();
        PostToParent(1, account.get());
      }
    }
  }
  return CContainerWnd::WindowProc(message, wParam, lParam);
}
