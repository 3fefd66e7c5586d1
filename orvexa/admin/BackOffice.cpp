/*
 * Shows the room's administration dialog with three pages, for greeting, bulletins and settings,
 * which edit one shared working copy of the room settings. Refresh fills the pages from that copy
 * and unlocks the tabs, so it has to follow the creation of the window. A page writes its values
 * into the copy first and then posts kWmApplySetting to the room, whose first parameter names the
 * part: 1 for greeting, bulletins and topic, 2 for a deputy's id, 3 for password, name and
 * options. The bulletin page has its own save buttons, while greeting and options go out with OK.
 */
#include "BackOffice.h"

#include <cwctype>

#include "RoomSettings.h"
#include "core/AppConfig.h"
#include "chat/ChatMessages.h"
#include "proto/ChatRichText.h"
#include "RoomWnd.h"
#include <BitmapEx.h>
#include <BitmapPool.h>
#include <FontCreator.h>

namespace admin {

namespace {

constexpr UINT kWmBulletinRow = WM_USER + 110;
constexpr const wchar_t* kButtonSkin = L"Common/defaultButton.bmp";

void MakeButton(CBMPButton& b, CWnd* parent, const wchar_t* text, UINT id, int x, int y) {
  b.Create(text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{x, y, x + 65, y + 23}, parent, id);
  b.SetBitmap(kButtonSkin, 4);
}

// The extra bits decide between a one-line and a multi-line box. Without a configuration the font
// starts zeroed and gets just its height and weight here.
void MakeEditor(CRichEditEx& box, CWnd* parent, UINT id, const RECT& r, DWORD extra, int height) {
  box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | extra, r, parent, id);
  LOGFONTW font{};
  if (g_pAppConfig) g_pAppConfig->GetDefaultFont(font);
  font.lfHeight = height;
  font.lfWeight = 400;
  box.SetDefaultFont(font, 0);
}

// The grey of the deputy box's hint.
constexpr COLORREF kDeputyHintColour = 0xAEACAB;

CString BoxText(const CRichEditEx& box) {
  CString text;
  box.GetFaceText(text, FALSE);
  return text;
}

// AppendText adds to what is there, so the box is emptied first.
void SetBoxText(CRichEditEx& box, const CString& text) {
  box.Clear();
  box.AppendText(text, FALSE);
}

CString TrimLeft(CString text) {
  text.TrimLeft();
  return text;
}

// The text colour stays set on the device context; font and background mode are the caller's.
void DrawLine(CDC* dc, int x, int y, const CString& text, COLORREF colour) {
  dc->SetTextColor(colour);
  dc->TextOut(x, y, text.GetString(), text.GetLength());
}

// Without an own record the answer is false, so controls that depend on it alone stay enabled.
bool RoleIsMainManager(const TUserData* own) { return own && own->roomRole == 1; }

}  // namespace

// Leading blanks are dropped, then each character must be a digit: " 1001" is read as an id, while
// "10a", "-5" and "12 " with its trailing blank are refused. A blank text is kNothing, which the
// caller passes over silently. The id is written for kId alone, and the pointer may be null.
DeputyInput ReadDeputyId(const CString& text, std::int64_t* id) {
  const CString t = TrimLeft(text);
  if (t.IsEmpty()) return DeputyInput::kNothing;
  // The comparison with '9' turns away digits of other scripts, such as full-width ones, which
  // iswdigit can accept on some platforms.
  for (int i = 0; i < t.GetLength(); ++i)
    if (!std::iswdigit(t.GetAt(i)) || t.GetAt(i) > L'9') return DeputyInput::kRefused;
  if (id) *id = UserIdFromText(t);
  return DeputyInput::kId;
}

// From and CopyTo must name the same fields in pairs. CopyTo writes all of them back after a
// click, so a field missing in From would overwrite the room's value with its default. autoFill
// has no check on the page and passes through unchanged.
SetupOptions SetupOptions::From(const room::RoomSettings& s) {
  SetupOptions o;
  o.entry = s.entryMode;
  o.closed = s.closed;
  o.publicChatBlocked = s.publicChatBlocked;
  o.enterNoticesHidden = s.enterMessagesHidden;
  o.colourBarsForbidden = s.colourBarsBanned;
  o.autoFill = s.refillMics;
  o.privateChatForbidden = s.privateChatBanned;
  o.publicChatVipOnly = s.publicChatVipOnly;
  o.queueAllowed = s.queueMovesUp;
  return o;
}

void SetupOptions::CopyTo(room::RoomSettings& s) const {
  s.entryMode = entry;
  s.closed = closed;
  s.publicChatBlocked = publicChatBlocked;
  s.enterMessagesHidden = enterNoticesHidden;
  s.colourBarsBanned = colourBarsForbidden;
  s.refillMics = autoFill;
  s.privateChatBanned = privateChatForbidden;
  s.publicChatVipOnly = publicChatVipOnly;
  s.queueMovesUp = queueAllowed;
}

// The position in this list is the check's place on the page: drawing, clicks and key areas all
// use the same index with CheckRect. A new entry needs a caption and a bool member of
// SetupOptions, and appears after the others.
const std::vector<CheckOption>& CheckOptions() {
  static const std::vector<CheckOption> options = {
      {L"关闭聊天室", &SetupOptions::closed},
      {L"屏蔽公聊信息", &SetupOptions::publicChatBlocked},
      {L"屏蔽用户进出信息", &SetupOptions::enterNoticesHidden},
      {L"排麦自动上麦", &SetupOptions::queueAllowed},
      {L"禁止私聊", &SetupOptions::privateChatForbidden},
      {L"禁止彩条", &SetupOptions::colourBarsForbidden},
      {L"禁止VIP以下公聊", &SetupOptions::publicChatVipOnly},
  };
  return options;
}

// ------------------------------------------------------- bulletin list --

void CMarkedBulletinList::DrawItem(CDC* dc, int index, RECT* itemRect) {
  // The index can lie outside the texts, so it is checked before the row is read.
  if (index < 0 || static_cast<size_t>(index) >= Texts().size()) return;
  const std::wstring bulletin = Texts()[static_cast<size_t>(index)].str();
  CRect r(*itemRect);
  if (index == GetSelected()) dc->FillSolidRect(&r, RGB(220, 235, 255));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(IsMarkedBulletin(bulletin) ? RGB(255, 0, 0) : RGB(0, 0, 0));
  CString row;
  // Rows are numbered from 1 for the user: index 0 shows as 1.
  row.Format(L" %d  %s", index + 1, ShownBulletin(bulletin).c_str());
  // Narrowed after the fill, so the selection colour still covers the full row while long text
  // ends in an ellipsis 12 pixels earlier.
  r.right -= 12;
  dc->DrawText(row, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  dc->SelectObject(old);
}

// ------------------------------------------------------- greeter page --

BOOL CRoomWelcomePage::CreatePage(CWnd* parent, UINT id) {
  // The page is created hidden; the dialog's ShowPage makes it visible.
  if (!Create(nullptr, nullptr, WS_CHILD | WS_CLIPCHILDREN, RECT{10, 63, 434, 398}, parent, id)) return FALSE;
  MakeEditor(m_editor, this, 2603, RECT{30, 40, 330, 200}, WS_VSCROLL | ES_MULTILINE, 14);
  MakeButton(m_font, this, L"字体", 2601, 340, 55);
  MakeButton(m_save, this, L"保存修改", 2602, 340, 85);
  MakeButton(m_cancel, this, L"取消迎宾", 2605, 340, 115);
  if (g_pAppConfig) g_pAppConfig->GetDefaultFont(m_logFont);
  m_logFont.lfHeight = 14;
  m_logFont.lfWeight = 400;
  // The font bar, hidden until "字体"; its changes come back as WM_USER+105.
  m_fontBar.SetOwner(GetSafeHwnd());
  m_fontBar.SetKind(3);  // the welcome-text page's bar: framed, with its close box
  m_fontBar.Create(nullptr, nullptr, WS_CHILD, RECT{25, 230, 340, 260}, this, 2604);
  m_fontBar.SetLogFont(m_logFont);
  return TRUE;
}

LRESULT CRoomWelcomePage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == chat::WM_ROOM_FONTBARCLOSED) {
    // The bar closed by the keys: they go back to the greeting.
    if (wParam && m_editor.GetSafeHwnd()) m_editor.SetFocus();
    return 0;
  }
  // The message has two forms: with wParam 0 lParam points to a font, which is copied here, and
  // with wParam 1 lParam is the colour value itself. Either way the editor gets both, so that font
  // and colour stay together.
  if (message == chat::WM_ROOM_CHATFONT) {
    if (wParam == 0 && lParam)
      m_logFont = *reinterpret_cast<const LOGFONTW*>(lParam);
    else if (wParam == 1)
      m_colour = static_cast<COLORREF>(lParam);
    if (m_editor.GetSafeHwnd()) m_editor.SetDefaultFont(m_logFont, m_colour);
    return 0;
  }
  return CBaseRoomAdminPage::WindowProc(message, wParam, lParam);
}

void CRoomWelcomePage::Refresh() {
  const bool mainManager = RoleIsMainManager(m_room.OwnUser());
  // A main manager can read the greeting but not edit it.
  for (CWnd* w : {static_cast<CWnd*>(&m_font), static_cast<CWnd*>(&m_cancel), static_cast<CWnd*>(&m_save),
                  static_cast<CWnd*>(&m_editor)})
    if (w->GetSafeHwnd()) w->EnableWindow(!mainManager);
  // Kept in its stored form, with font and colour inside, because GreetingChanged compares it with
  // a string built in that same form.
  m_loaded = CString(m_room.Working().greeting.c_str());
  if (m_loaded.IsEmpty()) return;
  const CString text = ParseChatFont(m_loaded, &m_logFont, &m_colour);
  if (m_fontBar.GetSafeHwnd()) m_fontBar.SetLogFont(m_logFont);
  if (!m_editor.GetSafeHwnd()) return;
  m_editor.SetDefaultFont(m_logFont, m_colour);
  SetBoxText(m_editor, text);
}

// More than a question: when the answer is true, the new greeting is already in the working copy.
// The text is rebuilt with the current font and colour, so a change of font alone counts as a
// change too.
bool CRoomWelcomePage::GreetingChanged() {
  if (!m_editor.GetSafeHwnd()) return false;
  const CString built = BuildChatRichText(BoxText(m_editor), m_logFont, m_colour);
  if (built == m_loaded) return false;
  m_room.Working().greeting = built.str();
  return true;
}

BOOL CRoomWelcomePage::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    // Empties the editor alone; the working copy follows when OK calls GreetingChanged.
    case 2605:
      m_editor.Clear();
      return TRUE;
    case 2601:
      if (m_fontBar.GetSafeHwnd()) m_fontBar.ShowWindow(m_fontBar.IsWindowVisible() ? SW_HIDE : SW_SHOW);
      return TRUE;
    case 2602:  // no action: the greeting goes out with OK
      return TRUE;
  }
  return CBaseRoomAdminPage::OnCommand(wParam, lParam);
}

void CRoomWelcomePage::DrawPage(CDC* dc) {
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  DrawLine(dc, 30, 15, L"迎宾设置", RGB(0, 0, 0));
  dc->SelectObject(old);
}

// ------------------------------------------------------- bulletin page --

CRoomBulletinPage::CRoomBulletinPage(IBackOfficeRoom& room) : m_room(room) {
  // The question for a bulletin text is kept as a function, so it can be replaced. It gets the
  // text to start with, returns false on cancel and then leaves the text as it was.
  m_askText = [this](const CString& title, CString* text) {
    chat::CEditBulletinDlg dlg(this, title);
    dlg.m_text = *text;
    if (dlg.DoModal() != IDOK) return false;
    *text = dlg.m_text;
    return true;
  };
}

BOOL CRoomBulletinPage::CreatePage(CWnd* parent, UINT id) {
  if (!Create(nullptr, nullptr, WS_CHILD | WS_CLIPCHILDREN, RECT{10, 63, 434, 398}, parent, id)) return FALSE;
  m_list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{20, 40, 320, 140}, this, 2710);
  MakeButton(m_add, this, L"添加", 2701, 340, 40);
  MakeButton(m_modify, this, L"修改", 2702, 340, 65);
  MakeButton(m_delete, this, L"删除", 2703, 340, 90);
  MakeButton(m_save, this, L"保存", 2711, 340, 115);
  MakeEditor(m_topic, this, 2707, RECT{20, 210, 320, 270}, ES_MULTILINE, 14);
  MakeButton(m_topicOk, this, L"确定修改", 2704, 340, 230);
  // Modify and delete need a chosen row, so they wait for the list's row message.
  EnableRowButtons(false);
  return TRUE;
}

// The list is filled anew from the working copy, so rows edited but not saved with the page's
// button are dropped.
void CRoomBulletinPage::Refresh() {
  std::vector<CString> texts;
  for (const std::wstring& b : m_room.Working().bulletins) texts.emplace_back(b.c_str());
  m_list.SetTexts(texts);
  if (m_topic.GetSafeHwnd()) SetBoxText(m_topic, CString(m_room.Working().topic.c_str()));
  EnableRowButtons(false);
}

void CRoomBulletinPage::EnableRowButtons(bool on) {
  // One check serves both buttons, since CreatePage makes them together.
  if (!m_modify.GetSafeHwnd()) return;
  m_modify.EnableWindow(on);
  m_delete.EnableWindow(on);
}

BOOL CRoomBulletinPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 2701: {
      CString text;
      // A cancelled or empty answer adds nothing. The row goes into the list alone; the working
      // copy gets it with button 2711.
      if (m_askText && m_askText(GetAppString(10469), &text) && !text.IsEmpty()) m_list.Append(text);
      return TRUE;
    }
    case 2702: {
      const int row = m_list.GetSelected();
      // No row may be chosen, in which case the index is negative and there is nothing to modify.
      if (row < 0 || static_cast<size_t>(row) >= m_list.Texts().size()) return TRUE;
      const std::wstring old = m_list.Texts()[static_cast<size_t>(row)].str();
      // The user edits the form EditableBulletin returns. EditedBulletin then builds the stored
      // row from the old row and the new text, so the old row is kept until the box closes.
      CString text(EditableBulletin(old).c_str());
      if (m_askText && m_askText(GetAppString(10470), &text))
        m_list.Replace(row, CString(EditedBulletin(old, text.str()).c_str()));
      return TRUE;
    }
    case 2703:
      m_list.RemoveAt(m_list.GetSelected());
      // With no row left chosen after the removal, both row buttons go off again.
      if (m_list.GetSelected() < 0) EnableRowButtons(false);
      return TRUE;
    case 2711: {
      if (!m_list.GetSafeHwnd()) return TRUE;
      std::vector<std::wstring>& bulletins = m_room.Working().bulletins;
      // The list replaces the stored bulletins as a whole, so additions, changes and removals are
      // all carried by this one copy. It must be complete before the message is posted, because
      // the message itself carries no texts.
      bulletins.clear();
      for (const CString& t : m_list.Texts()) bulletins.push_back(t.str());
      m_room.PostToRoom(kWmApplySetting, 1, 0);
      return TRUE;
    }
    case 2704: {
      const CString topic = BoxText(m_topic);
      // An empty box is ignored, so the topic in the working copy stays. The post uses the same
      // number as the bulletins, and rows not yet saved are not part of it.
      if (topic.IsEmpty()) return TRUE;
      m_room.Working().topic = topic.str();
      m_room.PostToRoom(kWmApplySetting, 1, 0);
      return TRUE;
    }
  }
  return CBaseRoomAdminPage::OnCommand(wParam, lParam);
}

LRESULT CRoomBulletinPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWmBulletinRow) {
    // The list reports its row in lParam, with -1 for no row.
    EnableRowButtons(static_cast<int>(lParam) != -1);
    return 0;
  }
  return CBaseRoomAdminPage::WindowProc(message, wParam, lParam);
}

void CRoomBulletinPage::DrawPage(CDC* dc) {
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  DrawLine(dc, 20, 20, GetAppString(10466), RGB(0, 0, 0));
  DrawLine(dc, 20, 190, GetAppString(10465), RGB(0, 0, 0));
  // The red hint below the list appears while it has no rows.
  if (m_list.Texts().empty()) DrawLine(dc, 20, 148, GetAppString(10464), RGB(255, 0, 0));
  dc->SelectObject(old);
}

// ------------------------------------------------------- settings page --

BOOL CRoomSetupPage::CreatePage(CWnd* parent, UINT id) {
  if (!Create(nullptr, nullptr, WS_CHILD | WS_CLIPCHILDREN, RECT{10, 63, 434, 398}, parent, id)) return FALSE;
  // The button's caption is fixed here, so the working copy must hold the room's id before the
  // page is created.
  const bool ordinary = IsOrdinaryRoomId(m_room.Working().roomId);
  MakeEditor(m_deputy, this, 2805, RECT{20, 35, 180, 58}, 0, 13);
  MakeButton(m_appoint, this, ordinary ? L"设置副室主" : L"设置副代理", 2801, 190, 35);
  MakeEditor(m_password, this, 2806, RECT{20, 65, 180, 88}, 0, 13);
  MakeButton(m_setPassword, this, L"修改密码", 2802, 190, 65);
  MakeEditor(m_name, this, 2807, RECT{20, 95, 180, 118}, 0, 13);
  MakeButton(m_setName, this, L"修改房间名", 2803, 190, 95);
  MakeButton(m_picture, this, L"房间图片", 2804, 340, 125);
  m_preview = std::make_unique<CHtmlCtrl>();
  m_preview->Create(WS_CHILD | WS_VISIBLE, RECT{270, 25, 410, 120}, this, 2808);
  NameKeyAreas();
  // The options and checks lie below the boxes and buttons: Tab comes to
  // them after the page's last button, not before its first box. (The
  // preview's page, made when it first loads, comes after them.)
  m_keys.StopAfter(&m_picture);
  return TRUE;
}

// Room 100 offers a fourth entry choice; drawing, clicks and key areas all take their number from
// here.
int CRoomSetupPage::RadioCount() const { return m_room.Working().roomId == 100 ? 4 : 3; }

// Tells the keyboard helper where the painted options lie, the radios first and the checks after
// them, as they are not windows of their own. The radios form one group whose current area comes
// from the entry mode, which counts from 1: entry 2 is area 1. Refresh calls this again, because
// the room and the user's rights decide the number of areas and which are enabled.
void CRoomSetupPage::NameKeyAreas() {
  if (!GetSafeHwnd()) return;
  const int radios = RadioCount();
  std::vector<CRect> areas;
  for (int i = 0; i < radios; ++i) areas.push_back(RadioRect(i));
  for (size_t i = 0; i < CheckOptions().size(); ++i) areas.push_back(CheckRect(static_cast<int>(i)));
  m_keys.SetAreas(std::move(areas));
  m_keys.SetGroup(0, radios, [this] { return m_options.entry - 1; });
  for (int i = 0; i < radios; ++i) m_keys.SetEnabled(i, CanChangeEntry());
}

// The id follows the base directly, with no separator added, so the base must already end where
// the number belongs.
CString CRoomSetupPage::PreviewUrl() const {
  CString url;
  url.Format(L"%s%d", m_room.Working().pictureBase.c_str(), m_room.Working().roomId);
  return url;
}

void CRoomSetupPage::Refresh() {
  const TUserData* own = m_room.OwnUser();
  const bool mayAppoint = own && (own->roomRole == 4 || own->roomLevelIndex == 27);
  // The boxes and buttons are made together in CreatePage, so one window check covers all four.
  if (m_appoint.GetSafeHwnd()) {
    m_appoint.EnableWindow(mayAppoint);
    m_deputy.EnableWindow(mayAppoint);
    m_setName.EnableWindow(!RoleIsMainManager(own));
    m_name.EnableWindow(!RoleIsMainManager(own));
  }
  m_options = SetupOptions::From(m_room.Working());
  NameKeyAreas();
  if (m_name.GetSafeHwnd()) {
    SetBoxText(m_name, CString(m_room.Working().roomName.c_str()));
    const std::wstring& password = m_room.Working().password;
    // A password of just this one character is shown as an empty box; the working copy keeps it
    // until button 2802 is pressed.
    SetBoxText(m_password, password == L"\u2503" ? CString() : CString(password.c_str()));
    ShowDeputyHint();
  }
  if (m_preview && m_preview->GetSafeHwnd() && !m_room.Working().pictureBase.empty()) m_preview->Navigate(PreviewUrl());
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CRoomSetupPage::ShowDeputyHint() {
  // The hint is the box's own text, in grey: sent as it is, it is refused.
  LOGFONTW font{};
  if (g_pAppConfig) g_pAppConfig->GetDefaultFont(font);
  font.lfHeight = 13;
  font.lfWeight = 400;
  m_deputy.Clear();
  // The first click took the hint colour to 0 (black); a hint shown again
  // is grey again.
  m_deputy.m_crHint = kDeputyHintColour;
  m_deputy.SetDefaultFont(font, m_deputy.m_crHint);
  m_deputy.AppendText(DeputyHint(), FALSE);
  // Set last: while the box is being refilled its text differs from the hint, and a change notice
  // at that moment would clear the flag.
  m_deputy.m_bHintShown = TRUE;
}

// OnCommand compares the box with this exact text to see whether the hint is still there, so both
// must take it from here.
CString CRoomSetupPage::DeputyHint() const {
  return IsOrdinaryRoomId(m_room.Working().roomId) ? L"请输入副室主IDX" : L"请输入副代理IDX";
}

// The radios are painted, so there is no window to disable; clicks and key areas ask here instead.
bool CRoomSetupPage::CanChangeEntry() const { return !RoleIsMainManager(m_room.OwnUser()); }

// The row of 390 pixels is divided by the number of choices. With three, each column is 130 wide
// and radio 1 spans 150 to 276; with four, it is 97 wide and radio 3 spans 311 to 404.
CRect CRoomSetupPage::RadioRect(int i) const {
  const int columns = RadioCount();
  const int width = 390 / columns;
  return CRect(20 + i * width, 180, 20 + i * width + width - 4, 198);
}

// Three checks to a row, 130 pixels apart, with rows 24 apart: check 4 is in the second column of
// the second row, from (150, 259) to (276, 277).
CRect CRoomSetupPage::CheckRect(int i) const {
  return CRect(20 + (i % 3) * 130, 235 + (i / 3) * 24, 146 + (i % 3) * 130, 253 + (i / 3) * 24);
}

// Takes a point in the page's own coordinates and tests it against the same rectangles that
// DrawPage uses, so picture and click area cannot drift apart.
void CRoomSetupPage::ClickAt(CPoint point) {
  bool hit = false;
  const int radios = RadioCount();
  for (int i = 0; i < radios; ++i)
    if (RadioRect(i).PtInRect(point)) {
      if (CanChangeEntry()) m_options.entry = i + 1;
      hit = true;
    }
  const auto& checks = CheckOptions();
  for (size_t i = 0; i < checks.size(); ++i)
    if (CheckRect(static_cast<int>(i)).PtInRect(point)) {
      // The list holds member pointers, so one line toggles whichever option was hit.
      bool& field = m_options.*(checks[i].field);
      field = !field;
      hit = true;
    }
  if (hit) m_modified = true;
  // The working copy follows every click once anything was changed.
  if (m_modified) m_options.CopyTo(m_room.Working());
  if (hit && GetSafeHwnd()) Invalidate(FALSE);
}

void CRoomSetupPage::OnLButtonDown(UINT flags, CPoint point) {
  ClickAt(point);
  CBaseRoomAdminPage::OnLButtonDown(flags, point);
}

BOOL CRoomSetupPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The box took its hint away at the first click (or the user typed over
  // it): the hint is no longer shown, so a later click keeps what was typed.
  if (LOWORD(wParam) == 2805 && HIWORD(wParam) == EN_CHANGE) {
    if (m_deputy.m_bHintShown && BoxText(m_deputy) != DeputyHint()) m_deputy.m_bHintShown = FALSE;
    return TRUE;
  }
  switch (LOWORD(wParam)) {
    case 2801: {
      std::int64_t id = 0;
      // An empty box does nothing, text that is not a number gets a chat line, and an id travels
      // in the message itself rather than in the working copy.
      const DeputyInput input = ReadDeputyId(BoxText(m_deputy), &id);
      if (input == DeputyInput::kId)
        m_room.PostToRoom(kWmApplySetting, 2, static_cast<LPARAM>(id));
      else if (input == DeputyInput::kRefused)
        m_room.AddChatLine(GetAppString(10491), 13);
      return TRUE;
    }
    case 2802:
      // The posted message carries no text, so the new value has to be in the working copy before
      // it goes out.
      m_room.Working().password = TrimLeft(BoxText(m_password)).str();
      m_room.PostToRoom(kWmApplySetting, 3, 0);
      return TRUE;
    case 2803:
      m_room.Working().roomName = TrimLeft(BoxText(m_name)).str();
      m_room.PostToRoom(kWmApplySetting, 3, 0);
      return TRUE;
    case 2804:
      m_room.PostToRoom(kWmUploadPicture, 0, 0);
      return TRUE;
  }
  return CBaseRoomAdminPage::OnCommand(wParam, lParam);
}

LRESULT CRoomSetupPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The upload window reports a finished picture with this message.
  if (message == kWmPictureUploaded) {
    // The same address again: a changing query so the new picture is fetched.
    CString fresh;
    fresh.Format(L"%s?t=%u", PreviewUrl().GetString(), static_cast<unsigned>(::GetTickCount()));
    if (m_preview && m_preview->GetSafeHwnd()) m_preview->Navigate(fresh);
    return 0;
  }
  // The keyboard helper sees messages before the base class; one it takes ends here.
  if (m_keys.OnMessage(message, wParam, lParam)) return 0;
  return CBaseRoomAdminPage::WindowProc(message, wParam, lParam);
}

void CRoomSetupPage::ShowUpload(const CString& url) {
  if (!GetSafeHwnd()) return;
  // The object can outlive its window, so both are checked, and a window that still exists is used
  // again. If creation fails the object is dropped, and the next call starts afresh.
  if (!m_upload || !m_upload->GetSafeHwnd()) {
    m_upload = std::make_unique<games::CUploadRoomPicDlg>(this);
    if (!m_upload->Create(2007, this)) {
      m_upload.reset();
      return;
    }
  }
  m_upload->SetNotifyWnd(m_hWnd);
  // Without an address the window keeps the page it has.
  if (!url.IsEmpty()) m_upload->Navigate(url);
  m_upload->ShowWindow(SW_SHOW);
}

void CRoomSetupPage::DrawPage(CDC* dc) {
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  DrawLine(dc, 20, 12, GetAppString(10481), RGB(0, 0, 0));
  DrawLine(dc, 270, 8, GetAppString(10483), RGB(0, 0, 0));
  DrawLine(dc, 20, 158, GetAppString(10479), RGB(0, 0, 0));
  // The order follows the entry mode, from 1 for the first caption; the fourth is drawn for room
  // 100 alone.
  const wchar_t* radios[] = {L"允许任何人", L"只允许VIP", L"只允许管理人员", L"只允许注册和游客"};
  const int radioCount = RadioCount();
  // The marks are the skin's check pictures: the unchosen frame on the left,
  // the chosen one on the right, magenta transparent.
  CBitmapEx flower, multi;
  // Both pictures must load; if one is missing, all marks are drawn as plain boxes, so the two
  // kinds still match.
  const bool pictures = LoadPooledBitmap(GetSkinFolder() + L"checkFlower.bmp", &flower) &&
                        LoadPooledBitmap(GetSkinFolder() + L"checkMulti.bmp", &multi);
  auto mark = [&](const CRect& r, bool on, bool round) {
    if (pictures) {
      CBitmapEx& picture = round ? flower : multi;
      const CSize size = picture.GetSize();
      // Half the width is one mark: in a picture 32 pixels wide, the chosen state is cut from x 16
      // and the other from x 0.
      const int half = size.cx / 2;
      picture.DrawTransparentEx(dc, r.left, r.top + 1, 16, 16, RGB(255, 0, 255), on ? half : 0, 0, half, size.cy);
      return;
    }
    const CRect box(r.left, r.top + 3, r.left + 12, r.top + 15);
    dc->FillSolidRect(&box, RGB(255, 255, 255));
    dc->Draw3dRect(&box, RGB(120, 120, 120), RGB(120, 120, 120));
    if (on) {
      // The 12-pixel box leaves 3 pixels on each side, so the filling is 6 by 6. Without pictures,
      // radios and checks differ just in its colour.
      const CRect dot(box.left + 3, box.top + 3, box.right - 3, box.bottom - 3);
      dc->FillSolidRect(&dot, round ? RGB(230, 60, 120) : RGB(40, 120, 220));
    }
  };
  for (int i = 0; i < radioCount; ++i) {
    const CRect r = RadioRect(i);
    mark(r, m_options.entry == i + 1, true);
    DrawLine(dc, r.left + 18, r.top + 2, radios[i], RGB(0, 0, 0));
  }
  DrawLine(dc, 20, 213, GetAppString(10480), RGB(0, 0, 0));
  const auto& checks = CheckOptions();
  for (size_t i = 0; i < checks.size(); ++i) {
    const CRect r = CheckRect(static_cast<int>(i));
    mark(r, m_options.*(checks[i].field), false);
    DrawLine(dc, r.left + 18, r.top + 2, checks[i].caption, RGB(0, 0, 0));
  }
  // Drawn after the options, so that they do not paint over the keyboard mark.
  m_keys.DrawMark(dc);
  dc->SelectObject(old);
}

// ------------------------------------------------------------ the dialog --

CRoomAdminDlg::CRoomAdminDlg(CWnd* parent, IBackOfficeRoom& room)
    : CBaseDlg(parent, 444, 440), m_room(room), m_welcome(room), m_bulletins(room), m_setup(room) {
  SetCaption(L"房间管理功能");
}

CRoomAdminDlg::~CRoomAdminDlg() {
  // The window must go while this object and its pages are whole: in the base destructor, the
  // pages would be gone and this class's overrides would no longer be called.
  if (m_hWnd) DestroyWindow();
}

BOOL CRoomAdminDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  struct Tab {
    CBMPButton* b;
    const wchar_t* text;
    UINT id;
    int x;
  } tabs[] = {
      {&m_tabSetup, L"设置", 2503, 25}, {&m_tabBulletin, L"公告", 2502, 95}, {&m_tabWelcome, L"迎宾", 2501, 165}};
  for (Tab& t : tabs) {
    t.b->Create(t.text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{t.x, 36, t.x + 70, 63}, this, t.id);
    t.b->SetBitmap(L"controls/tab/defaultTab.bmp", 4);
    // The tabs stay locked until Refresh has filled the pages.
    t.b->EnableWindow(FALSE);
  }
  MakeButton(m_backend, this, L"室主后台", 2511, 30, 407);
  MakeButton(m_ok, this, L"确定", 2505, 272, 407);
  MakeButton(m_cancel, this, L"取消", 2506, 356, 407);
  m_welcome.CreatePage(this, 2507);
  m_bulletins.CreatePage(this, 2508);
  m_setup.CreatePage(this, 2509);
  // The pages were created hidden, so one has to be shown; page 3 is the settings.
  ShowPage(3);
  return TRUE;
}

// Pages count from 1 in the order of the commands 2501 to 2503, and both arrays must keep that
// order, although the tabs stand on the dialog the other way round.
void CRoomAdminDlg::ShowPage(int page) {
  CBMPButton* tabs[] = {&m_tabWelcome, &m_tabBulletin, &m_tabSetup};
  // The tab marks are set before the early return, so a click on the current tab leaves it marked.
  for (int i = 0; i < 3; ++i)
    if (tabs[i]->GetSafeHwnd()) tabs[i]->SetSelected(i + 1 == page ? TRUE : FALSE);
  if (page == m_page) return;
  m_page = page;
  CWnd* pages[] = {&m_welcome, &m_bulletins, &m_setup};
  for (int i = 0; i < 3; ++i)
    if (pages[i]->GetSafeHwnd()) pages[i]->ShowWindow(i + 1 == page ? SW_SHOW : SW_HIDE);
}

void CRoomAdminDlg::Refresh() {
  for (CBMPButton* b : {&m_tabSetup, &m_tabBulletin, &m_tabWelcome})
    if (b->GetSafeHwnd()) b->EnableWindow(TRUE);
  m_welcome.Refresh();
  m_bulletins.Refresh();
  m_setup.Refresh();
  const TUserData* own = m_room.OwnUser();
  // Roles 1 and 3 cannot open the owner's back office; without an own record the button stays
  // enabled.
  if (m_backend.GetSafeHwnd()) m_backend.EnableWindow(!(own && (own->roomRole == 1 || own->roomRole == 3)));
}

void CRoomAdminDlg::ShowUploadDialog(const CString& url) { m_setup.ShowUpload(url); }

void CRoomAdminDlg::Apply() {
  // Called before the post because it also writes the greeting into the working copy. The options
  // need no such step, since the setup page copies them there at the click. Both messages can go
  // out for one OK.
  const bool greeting = m_welcome.GetSafeHwnd() && m_welcome.GreetingChanged();
  if (greeting) m_room.PostToRoom(kWmApplySetting, 1, 0);
  if (m_setup.Modified()) m_room.PostToRoom(kWmApplySetting, 3, 0);
  ShowWindow(SW_HIDE);
}

BOOL CRoomAdminDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 2501:
    case 2502:
    case 2503:
      // The command numbers are chosen so that 2501 gives page 1 and 2503 page 3.
      ShowPage(static_cast<int>(LOWORD(wParam)) - 2500);
      return TRUE;
    case 2505:
      Apply();
      return TRUE;
    case 2506:
    case CBaseDlg::kCloseCommand:
      ShowWindow(SW_HIDE);
      return TRUE;
    case 2511:
      // Handed on as a command, so the room opens the back office through its own command
      // handling.
      m_room.PostToRoom(WM_COMMAND, 32827, 0);
      return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

}  // namespace admin
