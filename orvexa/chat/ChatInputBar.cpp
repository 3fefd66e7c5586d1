#include "ChatInputBar.h"

#include <MemoryDC.h>
#include <MenuXP.h>
#include <core/AppConfig.h>
#include <platform/dc.h>

#include "ChatMessages.h"
#include "FacePicker.h"

namespace chat {

CChatWnd::CChatWnd() {
  m_font.lfHeight = 15;
  m_font.lfWeight = 400;
  m_font.lfCharSet = 134;
  wcscpy(m_font.lfFaceName, L"微软雅黑");
}

int CChatWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_box.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{0, 0, 0, 0}, this, 1101);
  m_box.m_onEnter = [this] { SendFromBox(); };
  m_box.m_bLimitPaste = TRUE;
  m_box.m_bLimitIme = TRUE;
  m_send.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, 1102);
  m_send.SetBitmap(L"btnChatSend.bmp", 4);
  m_reply.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, 1103);
  m_reply.SetBitmap(L"btnReplySend.bmp", 4);
  m_reply.SetToolTipText(L"自动回复");
  m_box.SetDefaultFont(m_font, m_colour);
  return 0;
}

void CChatWnd::OnSize(UINT type, int w, int h) {
  CWnd::OnSize(type, w, h);
  if (w <= 0 || h <= 0 || !m_box.GetSafeHwnd()) return;
  if (m_layoutKind == 3) {
    m_reply.MoveWindow(w - 26 - 1, h - 36, 26, 36);
    m_send.MoveWindow(w - 27 - 61, h - 36, 61, 36);
    m_box.MoveWindow(1, 1, w - 2, h - 38);
  } else {
    m_reply.MoveWindow(w - 27, 2, 26, 36);
    m_send.MoveWindow(w - 27 - 62, 2, 61, 36);
    m_box.MoveWindow(2, 2, w - 91, h - 9);
  }
}

void CChatWnd::OnPaint() {
  CPaintDC dc(this);
  RECT rc;
  GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  mem.FillSolidRect(&rc, 0xFFF5EE);
  RECT frame = rc;
  if (m_layoutKind != 3) frame = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  const COLORREF border = g_pAppConfig ? g_pAppConfig->m_clrRoomBorder : 12617983;
  mem.FillSolidRect(&frame, RGB(255, 255, 255));
  mem.Draw3dRect(&frame, border, border);
}

void CChatWnd::SetLogFont(const LOGFONTW& font) {
  m_font = font;
  if (m_box.GetSafeHwnd()) m_box.SetDefaultFont(m_font, m_colour);
}

void CChatWnd::SetTextColor(COLORREF colour) {
  if (!m_box.GetSafeHwnd()) return;
  m_colour = colour;
  m_box.SetDefaultFont(m_font, m_colour);
}

void CChatWnd::SetPlaceholder(const CString& text) {
  m_placeholder = text;
  if (!m_box.GetSafeHwnd()) return;
  m_box.Clear();
  m_box.SetDefaultFont(m_font, 0xB4B4B4);
  m_box.AppendText(text, FALSE);
  m_box.m_bHintShown = TRUE;
}

BOOL CChatWnd::InsertFace(const CString& picture, int number) {
  if (picture.IsEmpty() || !m_box.GetSafeHwnd()) return FALSE;
  // Only the grey placeholder goes; text the user typed stays.
  DropPlaceholder();
  const BOOL done = m_box.InsertFace(picture, number);
  m_box.SetFocus();
  return done;
}

CString CChatWnd::GetInputText() const {
  CString text;
  if (m_box.GetSafeHwnd()) m_box.GetFaceText(text, FALSE);
  return text;
}

bool CChatWnd::SendInput(const CString& text) {
  const TUserData* own = m_room ? m_room->OwnUser() : nullptr;
  const CString refusal = InputLengthRefusal(own, text);
  if (!refusal.IsEmpty()) {
    if (m_chat) m_chat->Delivery().AddPromptLine(refusal);
    return false;
  }
  if (!m_chat) return false;
  if (m_chat->SendChatText(BuildChatRichText(text, m_font, m_colour), false) != 1) return false;
  // The box is empty now, whatever it showed: a phrase sent while the
  // placeholder was up must not leave the box thinking it still shows it.
  m_box.Clear();
  m_box.m_bHintShown = FALSE;
  m_box.SetDefaultFont(m_font, m_colour);
  // The user types the next line: the box has the keyboard again, however
  // the line went (Enter, the send button that took it by its press, a
  // phrase of the menu beside it).
  if (m_box.IsWindowVisible()) m_box.SetFocus();
  return true;
}

bool CChatWnd::ShowsPlaceholder() const {
  if (!m_box.m_bHintShown) return false;
  // A click empties the hint (the box leaves the flag to its owner).
  const CString text = GetInputText();
  return text.IsEmpty() || text == m_placeholder;
}

void CChatWnd::DropPlaceholder() {
  if (!m_box.m_bHintShown) return;
  if (ShowsPlaceholder()) m_box.Clear();
  m_box.m_bHintShown = FALSE;
  m_box.SetDefaultFont(m_font, m_colour);
}

void CChatWnd::SendFromBox() {
  if (ShowsPlaceholder()) return;
  CString text = GetInputText();
  text.Trim();
  if (!text.IsEmpty()) SendInput(text);
}

void CChatWnd::ShowQuickReplyMenu(const std::function<UINT(CMenuXP&)>& choose) {
  const TUserData* own = m_room ? m_room->OwnUser() : nullptr;
  LoadGreets(m_greetPaths.empty() ? GreetFilePaths(own) : m_greetPaths);
  std::map<UINT, CString> phraseOfCommand;
  CMenuXP menu;
  for (const QuickReplyMenuEntry& e :
       BuildQuickReplyMenu(m_greets.Phrases(), QuickReplySwitch::Get(*m_host), CanEditWelcome(own), &phraseOfCommand)) {
    if (e.separator)
      menu.AppendSeparator();
    else
      menu.AppendText(e.id, e.text);
  }
  POINT at{};
  ::GetCursorPos(&at);
  const UINT choice =
      choose ? choose(menu)
             : menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, at.x, at.y, this);
  CString phrase;
  switch (QuickReplyChoice(choice, phraseOfCommand, &phrase)) {
    case QuickReplyAction::ToggleSwitch:
      QuickReplySwitch::Flip(*m_host);
      break;
    case QuickReplyAction::EditAutoReply:
      m_host->EditAutoReply();
      break;
    case QuickReplyAction::EditWelcome:
      m_host->EditWelcome();
      break;
    case QuickReplyAction::EditPhrases:
      m_host->ShowEditChatDlg();
      break;
    case QuickReplyAction::SendPhrase:
      SendInput(phrase);
      break;
    case QuickReplyAction::Nothing:
      break;
  }
}

bool CChatWnd::InsertChosenFace(const FaceItem& face) {
  if (!m_box.GetSafeHwnd()) return false;
  const CString refusal = InsertFaceRefusal(m_room ? m_room->OwnUser() : nullptr, face);
  if (!refusal.IsEmpty()) {
    if (m_chat) m_chat->Delivery().AddChatLine(refusal, 13);
    return false;
  }
  return InsertFace(face.path, face.number) != FALSE;
}

BOOL CChatWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == 1102) {
    SendFromBox();
    return TRUE;
  }
  if (LOWORD(wParam) == 1103) {
    ShowQuickReplyMenu();
    return TRUE;
  }
  if (LOWORD(wParam) == 1101 && HIWORD(wParam) == EN_CHANGE) {
    // The hint went (a first click or key took it away): a later click
    // keeps what the user typed.
    if (m_box.m_bHintShown && GetInputText() != m_placeholder) m_box.m_bHintShown = FALSE;
    return TRUE;
  }
  if (LOWORD(wParam) == 1101 && HIWORD(wParam) == EN_SETFOCUS) {
    // The hint goes whenever the box gets the keyboard, however it came (a
    // click, Tab, the room brought to the front): what is typed next is
    // the whole text, never the hint with it.
    if (ShowsPlaceholder()) DropPlaceholder();
    // What the user types shows in the chat colour it will be sent in (a
    // black default here would hide the colour the font bar chose).
    if (!ShowsPlaceholder()) m_box.SetDefaultFont(m_font, m_colour);
    // An account that must bind a phone is asked to, when the user clicked
    // into the box (not when the focus came from elsewhere).
    if (g_pAppConfig && g_pAppConfig->PhoneBindingNeeded() && m_room) {
      POINT at{};
      ::GetCursorPos(&at);
      ScreenToClient(&at);
      CRect box;
      m_box.GetClientRect(&box);
      if (at.x >= 0 && at.y >= 0 && at.x <= box.Width() && at.y <= box.Height())
        m_room->PostToRoom(WM_ROOM_PROMPTAUTH, 0, 0);
    }
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

LRESULT CChatWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The box's text was cut at its limit: the bar's owner hears of it.
  if (message == WM_RICHEDIT_TEXTCUT) {
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_CHAT_INPUTCUT, 0, 0);
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace chat
