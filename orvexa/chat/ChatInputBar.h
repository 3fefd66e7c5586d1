// The chat input bar (panel slot 9): the rich-edit box, the send button and
// the quick-reply button. Enter and the send button send the box's face text
// under the input's length rule through the room's chat.
#pragma once

#include <BMPButton.h>
#include <RichEditEx.h>

#include "ChatController.h"
#include "Faces.h"
#include "InputLogic.h"
#include "QuickReply.h"

namespace chat {

class CChatWnd : public CWnd {
 public:
  CChatWnd();
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  void SetChat(IChatRoom* room, ChatController* chat) {
    m_room = room;
    m_chat = chat;
  }
  void SetLogFont(const LOGFONTW& font);
  void SetTextColor(COLORREF colour);
  void SetPlaceholder(const CString& text);
  BOOL InsertFace(const CString& picture, int number);
  CString GetInputText() const;
  // The length rule and the hand-over to the room; true when the text left.
  bool SendInput(const CString& text);
  // Enter or the send button.
  void SendFromBox();
  bool LoadGreets(const std::vector<CString>& paths) { return m_greets.Load(paths); }
  // The quick-reply menu's host (the automatic-reply settings and editors).
  void SetQuickReplyHost(IQuickReplyHost* host) { m_host = host ? host : &NullQuickReplyHost(); }
  // greet.xml's places; empty: the own user's (GreetFilePaths).
  void SetGreetPaths(const std::vector<CString>& paths) { m_greetPaths = paths; }
  // Command 1103: reads greet.xml, shows the menu at the cursor and acts on
  // the choice.
  // `choose` picks an entry instead of the user (tests).
  void ShowQuickReplyMenu(const std::function<UINT(CMenuXP&)>& choose = {});
  // The room's answer to a chosen face (WM_ROOM_INSERTFACE): a VIP face the
  // own user may not use gives the refusal line, else the picture goes in.
  bool InsertChosenFace(const FaceItem& face);
  const QuickReplies& Greets() const { return m_greets; }
  CRichEditEx& Box() { return m_box; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The box shows the grey placeholder (or the emptiness a click left of it).
  bool ShowsPlaceholder() const;
  // Takes the placeholder away, keeping typed text, and types in the chat font.
  void DropPlaceholder();

  CRichEditEx m_box;
  CBMPButton m_send, m_reply;
  LOGFONTW m_font{};
  COLORREF m_colour = 0;
  CString m_placeholder;
  QuickReplies m_greets;
  IChatRoom* m_room = nullptr;
  ChatController* m_chat = nullptr;
  int m_layoutKind = 1;
  IQuickReplyHost* m_host = &NullQuickReplyHost();
  std::vector<CString> m_greetPaths;
};

}  // namespace chat
