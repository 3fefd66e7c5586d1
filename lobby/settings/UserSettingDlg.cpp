/*
 * Edits a copy of the user's data on three pages and hands it back to the lobby only on OK or
 * Apply. SetLobby takes the copy, the profile page loads its controls from it and writes them back
 * in Save, and the password page checks against its digest and replaces that. A picked avatar
 * arrives as a message and changes the same copy. Apply saves the pages first, then copies the
 * result into the lobby's edit structure, and posts the save message last, so that the lobby finds
 * complete data when it handles the message.
 */
#include "settings/UserSettingDlg.h"

#include "BitmapPool.h"

#include "proto/LeadingInt.h"

#include "members/MemberBmpMgr.h"

#include <QLineEdit>

#include <ctime>

#include <platform/dc.h>

#include "FontCreator.h"
#include "MemoryDC.h"
#include "core/RegionTables.h"
#include "frame/ExitSettingDlg.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LoginStart.h"
#include "util/HttpFetch.h"
#include "util/Machine.h"
#include "WebPageWnd.h"

namespace {

constexpr UINT kUserListId = 4101;
constexpr UINT kUserFirstPageId = 4102;
constexpr const wchar_t* kChoose = L"请选择";

// The limit is set on the Qt line edit behind the control, so the control must have been created;
// a handle of any other widget is left alone.
void LimitText(CEdit& edit, int characters) {
  if (auto* line = qobject_cast<QLineEdit*>(platform::WidgetFromHandle(edit.m_hWnd))) line->setMaxLength(characters);
}

// The closed box is 20 pixels high; its list drops below as long as it needs.
void CreateCombo(CComBoxEx& box, CWnd* parent, UINT id, int x, int y, int cx) {
  box.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(CPoint(x, y), CSize(cx, 20)), parent, id);
  box.SetArrowBitmap(L"controls/combox/default.bmp");
}

void Text(CDC& dc, int x, int y, const wchar_t* text) { dc.TextOut(x, y, text); }

// The frame lies one pixel outside the given rectangle, where the control's own window does not
// cover it: 60,22 to 192,42 is framed as 59,21 to 193,43.
void Frame(CDC& dc, const CRect& r, COLORREF colour) {
  CRect f = r;
  f.InflateRect(1, 1);
  dc.Draw3dRect(&f, colour, colour);
}

// tm_year counts from 1900, so 125 stands for 2025.
int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

// ---- profile ---------------------------------------------------------------------------

CComBoxEx& CProfilePage::Combo(UINT id) {
  // Any id not listed here gives the city box.
  switch (id) {
    case kGenderId:
      return m_gender;
    case kYearId:
      return m_year;
    case kMonthId:
      return m_month;
    case kDayId:
      return m_day;
    case kProvinceId:
      return m_province;
    default:
      return m_city;
  }
}

// Visits the address with the user's id appended, so that id 123 asks for "<address>?idx=123"; an
// empty address does nothing.
void CProfilePage::OpenProfileUrl(const CString& address) {
  if (address.IsEmpty()) return;
  m_profileUrl.Format(L"%s?idx=%s", address.GetString(), m_dialog.User().idText.GetString());
  // The page is only visited: a fetch of its own that nobody waits for.
  auto task = std::make_unique<HttpGetTask>(std::wstring(m_profileUrl.GetString()), nullptr, 0);
  // A result of 0 means that no thread took the task over, and the pointer then frees it on
  // leaving.
  if (task->Start() != 0) task.release();  // the thread frees it
}

int CProfilePage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_account.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | ES_READONLY, CRect(CPoint(240, 26), CSize(60, 20)), this,
                   kAccountId);
  m_nickname.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(CPoint(60, 22), CSize(132, 20)), this,
                    kNicknameId);
  LimitText(m_nickname, 10);
  CreateCombo(m_gender, this, kGenderId, 60, 56, 65);
  for (const wchar_t* g : {kChoose, L"男", L"女"}) m_gender.AddString(g);
  CreateCombo(m_year, this, kYearId, 60, 90, 65);
  m_year.AddString(kChoose);
  const int year = CurrentYear();
  // Sixty years, newest first: starting at 2025, the last one is 1966.
  for (int y = year; y > year - 60; --y) m_year.AddString(std::to_wstring(y).c_str());
  CreateCombo(m_month, this, kMonthId, 146, 90, 60);
  m_month.AddString(kChoose);
  for (int m = 1; m <= 12; ++m) m_month.AddString(std::to_wstring(m).c_str());
  CreateCombo(m_day, this, kDayId, 232, 90, 60);
  // Only the prompt for now; FillDays adds the days once a year and a month are known.
  m_day.AddString(kChoose);
  CreateCombo(m_province, this, kProvinceId, 60, 124, 75);
  m_province.AddString(kChoose);
  for (const wchar_t* name : ProvinceNames) m_province.AddString(name);
  CreateCombo(m_city, this, kCityId, 146, 124, 75);
  m_city.AddString(kChoose);
  // Each list has its prompt at position 0, so real entries start at 1 and month 3 sits at
  // position 3. Number() and the two Fill methods build on this.
  for (CComBoxEx* box : {&m_gender, &m_year, &m_month, &m_day, &m_province, &m_city}) box->SetCurSel(0);
  return 0;
}

// Reads the number shown and not the position, because the years run backwards. No selection (-1)
// and the prompt (0) both give 0.
int CProfilePage::Number(CComBoxEx& box) {
  if (box.GetCurSel() <= 0) return 0;
  CString text;
  box.GetLBText(box.GetCurSel(), text);
  return static_cast<int>(std::wcstol(text.GetString(), nullptr, 10));
}

// Rebuilds the list for the length of the month; year 0 leaves only the prompt. A day equals its
// position, and one the month does not have falls back to the prompt: 31 in a month of 30 days
// selects position 0.
void CProfilePage::FillDays(int year, int month, int day) {
  m_day.ResetContent();
  m_day.AddString(kChoose);
  const int days = year > 0 ? DaysInMonth(year, month) : 0;
  for (int d = 1; d <= days; ++d) m_day.AddString(std::to_wstring(d).c_str());
  m_day.SetCurSel(day >= 1 && day <= days ? day : 0);
}

// The province is its position in the list, 1 for the first name. A city that is not among the
// province's names, or a province without a city list, leaves the prompt selected.
void CProfilePage::FillCities(int province, const CString& city) {
  m_city.ResetContent();
  m_city.AddString(kChoose);
  int count = 0, shown = 0;
  if (const wchar_t* const* cities = GetCityNames(province, &count))
    for (int i = 0; i < count; ++i) {
      m_city.AddString(cities[i]);
      if (city == cities[i]) shown = i + 1;
    }
  m_city.SetCurSel(shown);
}

void CProfilePage::Load() {
  const TUserData& u = m_dialog.User();
  m_account.SetWindowText(CString(u.idText.GetString()));
  m_nickname.SetWindowText(CString(u.nickname.GetString()));
  // The stored value is the list position itself; anything outside 0..2 shows the prompt.
  m_gender.SetCurSel(u.gender >= 0 && u.gender <= 2 ? u.gender : 0);
  // Looks for the entry that shows the number. Without a match, as for a year older than the list
  // reaches, the prompt is selected.
  const auto select = [](CComBoxEx& box, int number) {
    int shown = 0;
    for (int i = 1; i < box.GetCount(); ++i) {
      CString text;
      box.GetLBText(i, text);
      if (std::wcstol(text.GetString(), nullptr, 10) == number) shown = i;
    }
    box.SetCurSel(shown);
  };
  select(m_year, u.birthYear);
  select(m_month, u.birthMonth);
  FillDays(u.birthYear, u.birthMonth, u.birthDay);
  int province = 0;
  for (int i = 0; i < static_cast<int>(ProvinceNames.size()); ++i)
    if (u.province == ProvinceNames[i]) province = i + 1;
  // An unknown province leaves the list as it was.
  if (province > 0) m_province.SetCurSel(province);
  FillCities(province, u.city);
}

// Writes the controls into the dialog's copy, not yet to the lobby. A list without any selection
// (-1) leaves its field as it was, while a year, month or day list on its prompt stores 0.
void CProfilePage::Save() {
  TUserData& u = m_dialog.User();
  u.nickname = m_nickname.GetWindowText().GetString();
  if (m_gender.GetCurSel() >= 0) u.gender = m_gender.GetCurSel();
  if (m_year.GetCurSel() >= 0) u.birthYear = Number(m_year);
  if (m_month.GetCurSel() >= 0) u.birthMonth = Number(m_month);
  if (m_day.GetCurSel() >= 0) u.birthDay = Number(m_day);
  if (m_province.GetCurSel() >= 0) m_province.GetLBText(m_province.GetCurSel(), u.province);
  if (m_city.GetCurSel() >= 0) m_city.GetLBText(m_city.GetCurSel(), u.city);
}

BOOL CProfilePage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == CBN_SELCHANGE) {
    switch (LOWORD(wParam)) {
      case kYearId:
      case kMonthId:
        // Changing the year or the month always clears the chosen day. Days are offered only when
        // both are chosen; otherwise year 0 goes to FillDays, which then lists none.
        FillDays(m_year.GetCurSel() > 0 && m_month.GetCurSel() > 0 ? Number(m_year) : 0, Number(m_month), 0);
        return TRUE;
      case kProvinceId:
        // The list position fits FillCities directly, since the prompt takes position 0. The city
        // chosen before is dropped.
        FillCities(m_province.GetCurSel(), CString());
        return TRUE;
      default:
        break;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CProfilePage::DrawPage(CDC& dc) {
  const struct {
    int x, y;
    const wchar_t* text;
  } labels[] = {{204, 26, L"账号："}, {24, 26, L"昵称："}, {24, 60, L"性别："}, {24, 94, L"生日："},
                {128, 94, L"年"},     {209, 94, L"月"},    {295, 94, L"日"},    {24, 127, L"地址："}};
  for (const auto& l : labels) Text(dc, l.x, l.y, l.text);
  // The same rectangle as the nickname box in OnCreate; the two have to move together.
  Frame(dc, CRect(CPoint(60, 22), CSize(132, 20)), RGB(83, 166, 206));
}

// ---- password ---------------------------------------------------------------------------

int CPwdsafePage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  LoadSkinPicture(m_check, L"checkMulti.bmp");
  // The same rectangle that OnLButtonDown tests, so the keyboard reaches the switch where the
  // mouse does.
  SetKeyAreas({CRect(CPoint(20, 16), CSize(80, 22))});
  m_protection.Create(L"申请及修改密码保护", CRect(CPoint(158, 165), CSize(110, 20)), this, kProtectionLinkId);
  m_protection.m_crText = RGB(255, 0, 0);
  m_protection.m_crBack = m_back;
  m_protection.SetBaseFont(CFontCreator::Instance()->Normal12());
  m_protection.SetLink(m_protectionPage);
  int y = 44;
  // The boxes stand at y 44, 82 and 120. DrawPage works out the same places as 44 + 38 * i for
  // labels and frames, so a change here is needed there as well.
  for (UINT id : {kOldId, kNewId, kConfirmId}) {
    Box(id).Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD,
                   CRect(CPoint(103, y), CSize(160, 20)), this, id);
    LimitText(Box(id), 20);
    // Disabled until SetSwitch turns the password change on.
    Box(id).EnableWindow(FALSE);
    y += 38;
  }
  return 0;
}

// The address is kept besides being set, because OnCreate sets the link from the kept one when the
// page's window is created later.
void CPwdsafePage::SetProtectionPage(const CString& address) {
  m_protectionPage = address;
  m_protection.SetLink(address);
}

LRESULT CPwdsafePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HYPERLINK_CLICK) {
    // lParam carries a string that this handler takes over and frees, also when it is empty and no
    // page is opened.
    const std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
    if (link && !link->IsEmpty()) OpenWebPage(*link);
    return 0;
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

// The boxes are enabled before the focus moves, as a disabled window cannot take it.
void CPwdsafePage::SetSwitch(bool on) {
  m_on = on;
  for (UINT id : {kOldId, kNewId, kConfirmId}) Box(id).EnableWindow(on);
  if (on) m_old.SetFocus();
  Invalidate(FALSE);
}

// Clears the typed texts and the note whenever the page is shown; the switch keeps its state.
void CPwdsafePage::Load() {
  for (UINT id : {kOldId, kNewId, kConfirmId}) Box(id).SetWindowText(L"");
  m_note.Empty();
  Invalidate(FALSE);
}

// Returns true if the old password is right and the new one was taken, or if both new boxes are
// empty, which changes nothing. With the switch off it returns false without looking at the boxes.
// A refusal leaves its reason in m_note, which DrawPage shows.
bool CPwdsafePage::Save() {
  if (!m_on) return false;
  const CString old = m_old.GetWindowText(), next = m_new.GetWindowText(), confirm = m_confirm.GetWindowText();
  bool ok = false;
  // The copy holds the digest of the password it signed in with (or of
  // the last one taken here); the typed texts are never kept or logged.
  if (PasswordDigest(old) != m_dialog.User().password) {
    m_note = kWrongOld;
  } else if (next.IsEmpty() && confirm.IsEmpty()) {
    ok = true;
  } else {
    // The note is set first and emptied again once the two texts agree.
    m_note = kMismatch;
    if (next == confirm) {
      m_dialog.User().password = PasswordDigest(next);
      m_dialog.SetNewPassword(next);
      m_note.Empty();
      // The copy now holds the digest of the new password, so the old box must show that password
      // too; a second Apply with unchanged boxes would otherwise be refused.
      m_old.SetWindowText(next);
      ok = true;
    }
  }
  Invalidate(FALSE);
  return ok;
}

void CPwdsafePage::OnLButtonDown(UINT flags, CPoint point) {
  if (CRect(CPoint(20, 16), CSize(80, 22)).PtInRect(point)) SetSwitch(!m_on);
  CWnd::OnLButtonDown(flags, point);
}

BOOL CPwdsafePage::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Editing the new password voids its confirmation, which has to be typed again.
  if (LOWORD(wParam) == kNewId && HIWORD(wParam) == EN_CHANGE) {
    m_confirm.SetWindowText(L"");
    return TRUE;
  }
  // A mismatch is reported as soon as the confirmation box is left, without waiting for Save.
  if (LOWORD(wParam) == kConfirmId && HIWORD(wParam) == EN_KILLFOCUS) {
    m_note.Empty();
    if (m_new.GetWindowText() != m_confirm.GetWindowText()) m_note = kMismatch;
    Invalidate(FALSE);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CPwdsafePage::DrawPage(CDC& dc) {
  // The picture holds two 22-pixel states side by side, off at 0 and on at 22.
  m_check.DrawTransparent(&dc, 20, 16, 22, 22, m_on ? 22 : 0);
  Text(dc, 42, 16 + (CFontCreator::Instance()->IsFaceFound() ? 2 : 5), L"修改密码");
  const wchar_t* labels[] = {L"旧 密 码", L"新 密 码", L"密码确认"};
  for (int i = 0; i < 3; ++i) {
    const CRect box(CPoint(103, 44 + 38 * i), CSize(160, 20));
    Text(dc, box.left - 60, box.top + 5, labels[i]);
    // The length hint stands beside the first two boxes only; the limit itself is set on all three
    // in OnCreate.
    if (i < 2) Text(dc, box.right + 5, box.top + 5, L"(20位以内)");
    Frame(dc, box, RGB(64, 154, 190));
  }
  dc.SetTextColor(RGB(255, 0, 0));
  Text(dc, 50, 195, m_note);
}

// ---- privacy ---------------------------------------------------------------------------

int CPrivatePage::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  LoadSkinPicture(m_check, L"checkFlower.bmp");
  // The same rectangles that clicks are tested against, so keyboard and mouse pick the same
  // options.
  SetKeyAreas({OptionRect(0), OptionRect(1), OptionRect(2)});
  return 0;
}

// Nothing to read in: SetLobby has already set the selection, so a repaint is enough.
void CPrivatePage::Load() { Invalidate(FALSE); }

void CPrivatePage::OnLButtonDown(UINT flags, CPoint point) {
  // A click on the option already selected changes nothing and causes no repaint.
  for (int i = 0; i < 3; ++i)
    if (OptionRect(i).PtInRect(point) && selection != i) {
      selection = i;
      Invalidate(FALSE);
    }
  CWnd::OnLButtonDown(flags, point);
}

void CPrivatePage::DrawPage(CDC& dc) {
  Text(dc, 20, 35, L"请选择适合您的验证方式：");
  for (int i = 0; i < 3; ++i) {
    const CRect r = OptionRect(i);
    m_check.DrawTransparent(&dc, r.left, r.top, 22, 22, i == selection ? 22 : 0);
    Text(dc, r.left + 22, r.top + 5, kOptions[i]);
  }
}

// ---- the dialog ---------------------------------------------------------------------------

CUserSettingDlg::CUserSettingDlg() : CLobbyBaseDlg(nullptr) { m_nButtonStyle = 1; }

// The avatar bitmap is let go rather than deleted, then the windows are destroyed while all member
// objects still exist.
CUserSettingDlg::~CUserSettingDlg() {
  m_avatar.Detach();  // the pool's
  for (CWnd* w : std::initializer_list<CWnd*>{&m_picker, &m_ok, &m_cancel, &m_apply, &m_sysSettings, &m_changeAvatar,
                                              &m_list, &m_profile, &m_password, &m_privacy})
    if (w->GetSafeHwnd()) w->DestroyWindow();
}

void CUserSettingDlg::LoadAvatar() {
  // A missing picture leaves the area empty.
  m_avatar.Detach();
  // Detaching came first because the bitmap held so far belongs to the pool. With an empty path
  // m_avatar stays without a handle, and DrawContent then draws only the frame.
  const CString path = CMemberBmpMgr::Instance()->GetAvatarPath(m_user.avatar);
  if (!path.IsEmpty()) LoadPooledBitmap(path, &m_avatar);
}

// A null edit keeps the copy from before. A new password left from an earlier showing is dropped,
// so that it is not handed over again, and a friend policy outside 0..2 becomes 0, the first of
// the three options.
void CUserSettingDlg::SetLobby(HWND lobby, PersonalSettingsEdit* edit, int friendPolicy) {
  m_lobby = lobby;
  m_edit = edit;
  if (edit) m_user = edit->user;
  // Before the window exists the picture is left to OnInitDialog, which loads it for the copy
  // taken here.
  if (m_hWnd) LoadAvatar();
  m_newPassword.Empty();
  m_privacy.selection = friendPolicy >= 0 && friendPolicy <= 2 ? friendPolicy : 0;
}

BOOL CUserSettingDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  LoadSkinPicture(m_flag, L"UserOption/flag1.bmp");
  const struct {
    CBMPButton* button;
    UINT id;
    const wchar_t* text;
    const wchar_t* image;
    int width;
  } buttons[] = {{&m_ok, kOkId, L"确定", L"Common/defaultButton.bmp", 65},
                 {&m_cancel, kCancelId, L"取消", L"Common/defaultButton.bmp", 65},
                 {&m_apply, kApplyId, L"应用", L"Common/defaultButton.bmp", 65},
                 {&m_sysSettings, kSysSettingsId, L"系统设置", L"UserOption/btn_SysSetting.bmp", 86},
                 {&m_changeAvatar, kAvatarId, L"更改头像", L"UserOption/btn_head.bmp", 65}};
  for (const auto& b : buttons) {
    b.button->Create(nullptr, b.text, WS_CHILD | WS_VISIBLE, CRect(0, 0, b.width, 23), this, b.id);
    b.button->SetBitmap(b.image, 4);
  }
  m_list.Create(CRect(0, 0, 116, 95), this, kUserListId);
  m_list.AddRow(1, 1, L"个人资料", L"basicicon.bmp");
  m_list.AddRow(2, 2, L"密码安全", L"pwdmodifyicon.bmp");
  // The third row has the key 4, the number by which ShowPage and CurrentPage know the privacy
  // page.
  m_list.AddRow(3, 4, L"隐私设置", L"ysicon.bmp");
  // The pages get the ids 4102, 4103 and 4104 in the order of the list below.
  UINT id = kUserFirstPageId;
  for (CWnd* page : std::initializer_list<CWnd*>{&m_profile, &m_password, &m_privacy})
    page->Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 349, 307), this, id++);
  if (m_picker.Create(1002, this)) m_picker.SetNotifyWindow(m_hWnd);
  LoadAvatar();
  SetCaption(L"个人设置");
  SetWindowText(GetCaption());
  MoveWindow(0, 0, 474, 380);
  CenterOnScreen(this);
  PlaceControls();
  return TRUE;
}

void CUserSettingDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceControls();
}

// Also called by OnSize, possibly before the children are created, hence the handle check. The
// three pages share one rectangle because only one is shown at a time.
void CUserSettingDlg::PlaceControls() {
  const struct {
    CWnd* wnd;
    int x, y, width, height;
  } places[] = {{&m_ok, 240, 348, 65, 23},         {&m_cancel, 315, 348, 65, 23},      {&m_apply, 390, 348, 65, 23},
                {&m_sysSettings, 15, 347, 86, 23}, {&m_changeAvatar, 32, 110, 65, 23}, {&m_list, 4, 173, 116, 95},
                {&m_profile, 122, 32, 349, 307},   {&m_password, 122, 32, 349, 307},   {&m_privacy, 122, 32, 349, 307}};
  for (const auto& p : places)
    if (p.wnd->GetSafeHwnd()) p.wnd->MoveWindow(p.x, p.y, p.width, p.height);
}

void CUserSettingDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  DrawSettingsBands(dc, rc);
  // The frame measures 56 pixels from 36,50, which leaves exactly 54 by 54 inside for the picture
  // at 37,51.
  dc->Draw3dRect(CRect(36, 50, 92, 106), RGB(88, 89, 91), RGB(88, 89, 91));
  if (m_avatar.GetSafeHandle()) m_avatar.Draw(dc, 37, 51, 54, 54, 0, 0, 0, 0);
  if (m_flag.GetSize().cx > 0) m_flag.Draw(dc, 4, 140, 116, 30, 0, 0, 0, 0);
}

// Returns the row keys 1, 2 or 4, never 3, and 0 when no page is visible.
int CUserSettingDlg::CurrentPage() const {
  const std::pair<const CWnd*, int> pages[] = {{&m_profile, 1}, {&m_password, 2}, {&m_privacy, 4}};
  for (const auto& [page, type] : pages)
    if (page->GetSafeHwnd() && page->IsWindowVisible()) return type;
  return 0;
}

// Takes a row key, not a row position. The chosen page is loaded while still hidden and then
// shown; a number other than 1, 2 and 4 leaves all pages hidden.
void CUserSettingDlg::ShowPage(int type) {
  for (CWnd* page : std::initializer_list<CWnd*>{&m_profile, &m_password, &m_privacy}) page->ShowWindow(SW_HIDE);
  switch (type) {
    case 1:
      m_profile.Load();
      m_profile.ShowWindow(SW_SHOW);
      break;
    case 2:
      m_password.Load();
      m_password.ShowWindow(SW_SHOW);
      break;
    case 4:
      m_privacy.Load();
      m_privacy.ShowWindow(SW_SHOW);
      break;
    default:
      break;
  }
}

void CUserSettingDlg::ShowFirstPage() {
  m_list.SelectRow(-1);
  ShowPage(1);
  ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
}

// The order matters: the pages write into m_user, m_user is copied to the lobby's structure, and
// the save message goes out after that. Without an edit structure the changes stay in the dialog's
// copy.
void CUserSettingDlg::Apply() {
  m_profile.Save();
  m_password.Save();  // a refused password still lets the profile go
  if (m_lobby && ::IsWindow(m_lobby)) ::PostMessage(m_lobby, lobbymsg::WM_LOBBY_SETUSEROPTION, 3, m_privacy.selection);
  if (m_edit) {
    m_edit->user = m_user;
    m_edit->newPassword = m_newPassword;
  }
  if (m_lobby && ::IsWindow(m_lobby)) ::PostMessage(m_lobby, lobbymsg::WM_LOBBY_SAVEPROFILE, 0, 0);
}

BOOL CUserSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kApplyId:
      Apply();
      return TRUE;
    case kOkId:
      Apply();
      EndDialog(IDOK);
      return TRUE;
    // Nothing is copied to the lobby's structure here; the dialog's own copy is replaced when
    // SetLobby next brings an edit.
    case kCancelId:
      EndDialog(IDCANCEL);
      return TRUE;
    // The lobby is asked by a posted command, and nothing happens once its window is gone.
    case kSysSettingsId:
      if (m_lobby && ::IsWindow(m_lobby)) ::PostMessage(m_lobby, WM_COMMAND, 32795, 0);
      return TRUE;
    case kAvatarId: {
      // The picker opens on its first tab below the dialog's bottom-left corner.
      if (!m_picker.m_hWnd) return TRUE;
      m_picker.PostMessage(WM_COMMAND, CHeaderDlg::kFirstTabId, 0);
      CRect window;
      GetWindowRect(&window);
      // GetWindowRect gives screen coordinates, so the picker's top edge meets the dialog's bottom
      // edge wherever the dialog was moved.
      m_picker.MoveWindow(window.left, window.bottom, 260, 210);
      m_picker.ShowWindow(SW_SHOW);
      return TRUE;
    }
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CUserSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_AVATAR_PICKED) {
    // lParam points to a text whose leading number becomes the avatar; null is ignored. Only the
    // copy changes, and the lobby gets the new avatar with the next Apply.
    if (lParam) {
      m_user.avatar = LeadingInt(reinterpret_cast<const wchar_t*>(lParam));
      LoadAvatar();
      Invalidate(FALSE);
    }
    return 0;
  }
  if (message == WM_OPTIONLIST_SELECT) {
    // The key is passed and not the row's number: the third row has number 3 but key 4.
    if (const auto* row = reinterpret_cast<const COptionList::Row*>(lParam)) ShowPage(row->key);
    return 0;
  }
  // The close box acts as Cancel, so nothing is applied.
  if (message == WM_CLOSE) {
    EndDialog(IDCANCEL);
    return 0;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}
