/*
 * Builds the quick-reply menu from the stored phrases, turns the user's choice back into an action
 * and provides the dialogs for editing the phrases. BuildQuickReplyMenu records which command
 * stands for which phrase, and QuickReplyChoice needs that same map to read the choice. The editor
 * loads the phrases into a list, changes them in memory and writes them to disk only on Save. The
 * list reports its selection to the parent window by message, which enables or disables the
 * editor's buttons. Work outside these parts goes through a host, whose default methods only log.
 */
#include "QuickReply.h"

#include <algorithm>
#include <atomic>

#include <FontCreator.h>
#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/shell.h>
#include <uiskin/Logger.h>
#include <util/Folders.h>

#include "ChatRoomContext.h"
#include "InputLogic.h"

namespace chat {
namespace {

// Overrides nothing, so each call ends in the logging defaults of IQuickReplyHost.
class NullHost : public IQuickReplyHost {};

// The read flag tells "not asked yet" from "asked, and off".
struct SwitchState {
  bool read = false;
  bool on = false;
};
SwitchState& Switch() {
  static SwitchState state;
  return state;
}

// Phrases beyond this many are not offered: their positions would reach the
// ids of the menu's own commands.
constexpr size_t kMaxMenuPhrases = 30000;

}  // namespace

// Phrases are numbered by position, not by their key: keys 3 and 7 become commands 1 and 2.
// Numbering starts at 1 because 0 means a dismissed menu. The map gets the whole text, while the
// menu shows what MenuLabel makes of it. Entries already in the map are not removed, so pass an
// empty one.
std::vector<QuickReplyMenuEntry> BuildQuickReplyMenu(const std::map<int, CString>& phrases, bool switchOn,
                                                     bool canEditWelcome, std::map<UINT, CString>* phraseOfCommand) {
  std::vector<QuickReplyMenuEntry> menu;
  UINT position = 0;
  for (const auto& [index, text] : phrases) {
    if (position >= kMaxMenuPhrases) break;
    ++position;
    menu.push_back({position, QuickReplies::MenuLabel(text), false});
    if (phraseOfCommand) (*phraseOfCommand)[position] = text;
  }
  // The separator comes only with phrases, or the menu would begin with one.
  if (!phrases.empty()) menu.push_back({0, CString(), true});
  menu.push_back({kEditPhrasesCommand, L"自定义编辑语句", false});
  menu.push_back({0, CString(), true});
  // The label names what a click will do, so it is the opposite of the present state.
  menu.push_back({kAutoReplySwitchCommand, switchOn ? L"关闭快速回复功能" : L"开启快速回复功能", false});
  menu.push_back({kEditAutoReplyCommand, L"编辑快速回复内容", false});
  if (canEditWelcome) menu.push_back({kEditWelcomeCommand, L"编辑欢迎词", false});
  return menu;
}

// A missing user may not edit. The level range includes both ends, so 7 and 12 pass while 6 and 13
// do not.
bool CanEditWelcome(const TUserData* own) {
  return own && own->roomRole > 0 && own->lobbyLevelIndex >= 7 && own->lobbyLevelIndex <= 12;
}

// The fixed commands are tested before the map, so a phrase can't take their place. The phrase
// argument is written only when SendPhrase is returned.
QuickReplyAction QuickReplyChoice(UINT choice, const std::map<UINT, CString>& phraseOfCommand, CString* phrase) {
  switch (choice) {
    case kAutoReplySwitchCommand:
      return QuickReplyAction::ToggleSwitch;
    case kEditAutoReplyCommand:
      return QuickReplyAction::EditAutoReply;
    case kEditWelcomeCommand:
      return QuickReplyAction::EditWelcome;
    case kEditPhrasesCommand:
      return QuickReplyAction::EditPhrases;
    case 0:
      return QuickReplyAction::Nothing;  // dismissed: nothing is sent
  }
  const auto it = phraseOfCommand.find(choice);
  // An id the map does not hold counts as no choice, so no empty phrase is sent.
  if (it == phraseOfCommand.end()) return QuickReplyAction::Nothing;
  if (phrase) *phrase = it->second;
  return QuickReplyAction::SendPhrase;
}

// Each default method has its own static flag, so one missing feature being logged does not
// silence the others. Returning false leaves the switch off.
bool IQuickReplyHost::ReadAutoReplyFlag() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the automatic-reply setting");
  return false;
}
void IQuickReplyHost::SaveAutoReplyFlag(bool) {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "saving the automatic-reply flag");
}
void IQuickReplyHost::EditAutoReply() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the automatic-reply dialog");
}
void IQuickReplyHost::EditWelcome() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the welcome-text dialog");
}
void IQuickReplyHost::ShowEditChatDlg() {
  static std::atomic<bool> logged{false};
  LogUnavailableOnce(logged, "the phrase editor");
}

// The static host lives until the process ends, so callers may keep the reference.
IQuickReplyHost& NullQuickReplyHost() {
  static NullHost host;
  return host;
}

// The host is asked once per process; later calls return the kept answer, even with another host.
// The read flag is set first, so a host that calls back in here gets "off" and does not start a
// second read.
bool QuickReplySwitch::Get(IQuickReplyHost& host) {
  SwitchState& s = Switch();
  if (!s.read) {
    s.read = true;
    s.on = host.ReadAutoReplyFlag();
  }
  return s.on;
}

void QuickReplySwitch::Flip(IQuickReplyHost& host) {
  SwitchState& s = Switch();
  // Going through Get makes the first flip start from the saved setting and not from the default.
  s.on = !Get(host);
  host.SaveAutoReplyFlag(s.on);
}

// The next Get asks its host again.
void QuickReplySwitch::ResetForTests() { Switch() = SwitchState(); }

std::vector<CString> GreetFilePaths(const TUserData* own) {
  // The user's folder, where an earlier version's greet.xml has moved in.
  static const CString kName = L"greet.xml";
  CString user;
  if (own && !own->idText.IsEmpty()) {
    const CString file = GetUserDocumentsFile(own->idText, kName);
    // Cutting the nine characters of the file name leaves the folder with its closing slash, which
    // is the form GreetPaths is given.
    user = file.Left(file.GetLength() - kName.GetLength());
  }
  std::vector<CString> paths = GreetPaths(user, GetSiteFolder(), GetKtvResFolder());
  // The first path is blanked, not removed, so the others keep their places and SaveGreets can see
  // that there is nowhere to write.
  if (user.IsEmpty()) paths.front().Empty();  // no own user: nothing to read or write per user
  return paths;
}

// ---- the list ----

CBulletinList::CBulletinList() : CSkinList(TRUE) {
  // LineForKey divides the client height by this value to find the length of a page.
  m_nItemHeight = 22;
  m_nRowHeight = 22;
}

// The old selection is dropped, since its index would now point at another text. The count is set
// before the scroll range is worked out. Works without a window too; then only the data changes.
void CBulletinList::SetTexts(const std::vector<CString>& texts) {
  m_texts = texts;
  m_nItemCount = static_cast<int>(m_texts.size());
  m_selected = -1;
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
  UpdateKeyStop();
  Notify();
}

// The new text goes to the end, so the selection still fits and the parent needs no message.
void CBulletinList::Append(const CString& text) {
  m_texts.push_back(text);
  m_nItemCount = static_cast<int>(m_texts.size());
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
  UpdateKeyStop();
}

void CBulletinList::Replace(int index, const CString& text) {
  if (index < 0 || static_cast<size_t>(index) >= m_texts.size()) return;
  m_texts[static_cast<size_t>(index)] = text;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CBulletinList::RemoveAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_texts.size()) return;
  m_texts.erase(m_texts.begin() + index);
  m_nItemCount = static_cast<int>(m_texts.size());
  if (m_texts.empty())
    m_selected = -1;
  else if (m_selected >= index)
    m_selected = std::max(0, m_selected - 1);
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
  UpdateKeyStop();
  Notify();
}

// An index outside the list becomes -1, which is also the way to clear the selection.
void CBulletinList::Select(int index) {
  m_selected = index >= 0 && static_cast<size_t>(index) < m_texts.size() ? index : -1;
  if (GetSafeHwnd()) Invalidate(FALSE);
  Notify();
}

// Sent, not posted: the parent has updated its buttons before Select or RemoveAt returns. The
// index travels in lParam, with -1 for no selection.
void CBulletinList::Notify() {
  if (GetSafeHwnd())
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_PHRASE_SELECTED, 0, m_selected);
}

void CBulletinList::DrawBackground(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(&rc, RGB(255, 255, 255));
}

void CBulletinList::DrawItem(CDC* dc, int index, RECT* itemRect) {
  if (index < 0 || static_cast<size_t>(index) >= m_texts.size()) return;
  CRect r(*itemRect);
  if (index == m_selected) dc->FillSolidRect(&r, RGB(220, 235, 255));
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  r.left += 6;
  r.right -= 12;
  dc->DrawText(m_texts[static_cast<size_t>(index)], &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  // The earlier font goes back into the device context, which the caller goes on using.
  dc->SelectObject(old);
}

void CBulletinList::OnLButtonDown(UINT flags, CPoint point) {
  Select(HitTest(point.x, point.y));
  CSkinList::OnLButtonDown(flags, point);
}

int CBulletinList::OnCreate(LPCREATESTRUCTW cs) {
  const int result = CSkinList::OnCreate(cs);
  // Texts set before the window existed could not change its tab stop, so this is made up for
  // here.
  UpdateKeyStop();
  return result;
}

// An empty list is no tab stop, as it has no line for the keyboard to mark.
void CBulletinList::UpdateKeyStop() {
  if (GetSafeHwnd()) platform::SetDialogTabStop(m_hWnd, !m_texts.empty());
}

int CBulletinList::LineForKey(UINT key) const {
  const int last = static_cast<int>(m_texts.size()) - 1;
  if (last < 0) return -1;
  const int page = std::max(1, m_nItemHeight > 0 ? m_rcClient.Height() / m_nItemHeight : 1);
  const int at = m_selected;
  switch (key) {
    case VK_UP:
      return at < 0 ? 0 : std::max(0, at - 1);
    case VK_DOWN:
      return at < 0 ? 0 : std::min(last, at + 1);
    case VK_PRIOR:
      return at < 0 ? 0 : std::max(0, at - page);
    case VK_NEXT:
      return at < 0 ? 0 : std::min(last, at + page);
    case VK_HOME:
      return 0;
    case VK_END:
      return last;
    case VK_SPACE:
      return at < 0 ? 0 : at;
    default:
      return -1;
  }
}

LRESULT CBulletinList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus mark is drawn only while the list has the keyboard, so gaining or losing it
      // needs a repaint.
      if (GetSafeHwnd()) Invalidate(FALSE);
      break;
    case WM_KEYDOWN:
      if (const int line = LineForKey(static_cast<UINT>(wParam)); line >= 0) {
        // At either end the line stays the same; skipping Select then spares the parent a repeated
        // message. EnsureVisible still runs, as the line may have been scrolled away.
        if (line != m_selected) Select(line);
        EnsureVisible(line);
        return 0;
      }
      break;
    case WM_CHAR:
      // Space was already handled as a key press, so the character that follows it is swallowed.
      if (wParam == L' ' && !m_texts.empty()) return 0;
      break;
    default:
      break;
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// The line with the keyboard: the chosen one, else the first.
void CBulletinList::DrawForeground(CDC* dc) {
  // The first line is marked when none is selected, matching where the keys would start.
  if (m_texts.empty() || !GetSafeHwnd() || ::GetFocus() != m_hWnd) return;
  CRect mark = GetItemRect(m_selected >= 0 ? m_selected : 0);
  // Keeps the mark clear of the shown scroll bar.
  mark.right -= m_bScrollBarShown ? 10 : 0;
  mark.DeflateRect(1, 0);
  dc->DrawFocusRect(&mark);
}

// ---- the one-text dialog ----

CEditBulletinDlg::CEditBulletinDlg(CWnd* parent, const CString& title) : CBaseDlg(parent, 350, 210) {
  SetCaption(title);
}

// m_text must be set before the dialog opens, as it is copied into the box here. The default font
// is set before the text goes in. Returning FALSE keeps the dialog manager from moving the focus
// away from the box.
BOOL CEditBulletinDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_ok.Create(L"确定", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{180, 180, 245, 203}, this, 2901);
  m_ok.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_cancel.Create(L"取消", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{260, 180, 325, 203}, this, 2902);
  m_cancel.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{15, 60, 335, 160}, this, 2903);
  LOGFONTW font{};
  if (g_pAppConfig) g_pAppConfig->GetDefaultFont(font);
  font.lfHeight = 14;
  font.lfWeight = 400;
  m_box.SetDefaultFont(font, 0);
  m_box.AppendText(m_text, FALSE);
  m_box.SetFocus();
  return FALSE;
}

void CEditBulletinDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // Sizes can arrive before the controls exist. The box is created last, so its handle shows that
  // both buttons are there too.
  if (!m_box.GetSafeHwnd()) return;
  m_box.MoveWindow(15, 60, 320, 100);
  m_ok.MoveWindow(180, 180, 65, 23);
  m_cancel.MoveWindow(260, 180, 65, 23);
}

void CEditBulletinDlg::DrawBody(CDC* dc, RECT*) {
  // One pixel larger than the box on each side, so the border stays visible around it.
  const CRect frame(14, 59, 336, 161);
  dc->Draw3dRect(&frame, 0xBE9A40, 0xBE9A40);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  dc->TextOut(15, 60 - 15 - 2, L"编辑内容：", 5);
  dc->SelectObject(old);
}

// m_text changes only on OK; after Cancel it still holds the text the caller put in.
BOOL CEditBulletinDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 2901:
      m_box.GetFaceText(m_text, FALSE);  // not trimmed
      m_text.Remove(L'\t');              // but a pasted tab is not kept
      EndDialog(IDOK);
      return TRUE;
    case 2902:
      EndDialog(IDCANCEL);
      return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

// ---- the phrase editor ----

CEditChatDlg::CEditChatDlg(CWnd* parent) : CBaseDlg(parent, 340, 350) {
  SetCaption(L"自定义语句编辑");
  // Held as a replaceable function, so the editor's commands can run without opening a dialog. The
  // caller's text is changed only when the answer is true.
  m_askText = [this](const CString& title, CString* text) {
    CEditBulletinDlg dlg(this, title);
    dlg.m_text = *text;
    if (dlg.DoModal() != IDOK) return false;
    *text = dlg.m_text;
    return true;
  };
}

CBMPButton& CEditChatDlg::Button(int id) {
  switch (id) {
    case 3902:
      return m_add;
    case 3903:
      return m_modify;
    case 3904:
      return m_delete;
    default:
      return m_save;
  }
}

BOOL CEditChatDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  m_list.Create(WS_CHILD | WS_VISIBLE, RECT{10, 60, 330, 310}, this, 3901);
  struct {
    CBMPButton* b;
    UINT id;
    const wchar_t* text;
  } buttons[] = {
      {&m_add, 3902, L"添加"}, {&m_modify, 3903, L"修改"}, {&m_delete, 3904, L"删除"}, {&m_save, 3905, L"保存"}};
  // The buttons start with empty rectangles and get their places from Layout. LoadGreets comes
  // last because it sets the state of buttons that must exist by then.
  for (auto& b : buttons) {
    b.b->Create(b.text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, b.id);
    b.b->SetBitmap(L"Common/defaultButton.bmp", 4);
  }
  Layout();
  LoadGreets();
  return TRUE;
}

void CEditChatDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  Layout();
}

void CEditChatDlg::Layout() {
  // The save button is created last, so its handle stands for the list and all four buttons.
  if (!m_save.GetSafeHwnd()) return;
  CRect rc;
  GetClientRect(&rc);
  m_list.MoveWindow(10, 60, 320, 250);
  const int y = rc.bottom - 30;
  m_add.MoveWindow(15, y, 65, 23);
  m_modify.MoveWindow(95, y, 65, 23);
  m_delete.MoveWindow(175, y, 65, 23);
  m_save.MoveWindow(255, y, 65, 23);
}

void CEditChatDlg::DrawBody(CDC* dc, RECT*) {
  const CRect frame(9, 59, 331, 311);
  dc->Draw3dRect(&frame, 0xBE9A40, 0xBE9A40);
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  dc->TextOut(10, 60 - 20, L"文字内容：", 5);
  // The status line sits just below the list frame, which ends at 311.
  if (!m_status.IsEmpty()) {
    dc->SetTextColor(RGB(0xE5, 0x48, 0x4D));
    dc->TextOut(10, 313, m_status.GetString(), m_status.GetLength());
  }
  dc->SelectObject(old);
}

// Save needs at least one phrase, the same condition that SaveGreets checks.
void CEditChatDlg::UpdateButtons() {
  const bool selected = m_list.GetSelected() >= 0;
  m_modify.EnableWindow(selected);
  m_delete.EnableWindow(selected);
  m_save.EnableWindow(!m_list.Texts().empty());
}

void CEditChatDlg::LoadGreets() {
  if (m_paths.empty()) return;
  // The whole path list is passed for reading, while SaveGreets writes to the first path alone.
  // SetTexts clears the selection, so Modify and Delete start disabled.
  m_list.SetTexts(QuickReplies::ReadList(m_paths));
  UpdateButtons();
}

// Refuses when there is no per-user path or no phrase, so an existing file is not replaced by an
// empty list.
bool CEditChatDlg::SaveGreets() {
  if (m_paths.empty() || m_paths.front().IsEmpty() || m_list.Texts().empty()) return false;
  const CString& path = m_paths.front();
  const int slash = path.ReverseFind(L'/');
  // The folder may not exist yet: for "a/b/greet.xml", "a/b" is created before the write.
  if (slash > 0) SHCreateDirectoryExW(nullptr, path.Left(slash).GetString(), nullptr);
  const bool saved = QuickReplies::Save(path, m_list.Texts());
  // A failed write is said, not passed over: the phrases stay in the list.
  m_status = saved ? CString() : CString(L"保存失败，自定义语句没有写入文件");
  if (!saved) LOGGER_WARN(L"chat: greet.xml could not be written: %s", path.GetString());
  // Repaints so that the status text appears after a failure or goes away after a success.
  if (GetSafeHwnd()) Invalidate(FALSE);
  return saved;
}

BOOL CEditChatDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case 3902: {
      CString text;
      // A cancelled or empty entry adds nothing.
      if (m_askText && m_askText(L"添加内容", &text) && !text.IsEmpty()) m_list.Append(text);
      UpdateButtons();
      return TRUE;
    }
    case 3903: {
      const int selected = m_list.GetSelected();
      if (selected < 0) return TRUE;
      // The dialog gets a copy, so the list changes only through Replace, after a confirmed edit.
      CString text = m_list.Texts()[static_cast<size_t>(selected)];
      if (m_askText && m_askText(L"修改内容", &text)) m_list.Replace(selected, text);
      return TRUE;
    }
    case 3904:
      if (m_list.GetSelected() >= 0) m_list.RemoveAt(m_list.GetSelected());
      UpdateButtons();
      return TRUE;
    case 3905:
      SaveGreets();
      return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

// Receives what CBulletinList::Notify sends. The buttons are created after the list, so their
// existence is checked first. Save is left alone because it depends on the number of phrases, not
// on the selection.
LRESULT CEditChatDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PHRASE_SELECTED) {
    const bool selected = static_cast<int>(lParam) != -1;
    if (m_modify.GetSafeHwnd()) {
      m_modify.EnableWindow(selected);
      m_delete.EnableWindow(selected);
    }
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

}  // namespace chat
