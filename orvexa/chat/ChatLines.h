// Chat lines (HTML fragments with a line type) and their delivery to the
// panes: the central AddChatLine, system messages, system tips, the room's
// notice list, the luck and winning boxes and the prompt lines.
#pragma once

#include <vector>

#include <platform/cstring.h>

#include "ChatPanels.h"
#include "ChatRoomContext.h"

namespace chat {

// The STYLE1 wrapper every line delivered to a pane carries.
CString WrapStyle1(const CString& html);
CString WinningBox(const CString& skinFolder, int padding, const CString& html);
CString LuckBox(const CString& background, const CString& html);
CString SystemMessageHtml(const CString& text);                     // text 10281; `text` is the caller's HTML
CString SystemTipHtml(const CString& colour, const CString& text);  // text is escaped here
inline constexpr const wchar_t* kSystemTipColour = L"#5BB2F4";
inline constexpr const wchar_t* kNoticeCutMark = L"{567055FB-C0C7-4BEE-A74B-4BDDE6F4BEF1}";
// A notice as its list item, empty when nothing is left of it.
CString NoticeListItem(const CString& notice);
CString NoticeListHead(const CString& skinFolder);
// The notices' list with its items (raw notice texts, escaped here), empty
// when no item is left.
CString NoticeListHtml(const std::vector<CString>& notices);

class ChatDelivery {
 public:
  ChatDelivery(IChatRoom& room, IChatPanels& panels, CString skinFolder = CString());

  void AddChatLine(const CString& html, int type, int padding = 0);
  void AddSystemMessage(const CString& text);
  void AddSystemTip(const CString& text, const CString& colour);
  void AddRoomNoticeList(const std::vector<CString>& notices, int type);
  // A prompt line: wrapped, to the chat view and, with type 13, to the
  // secondary pane.
  void AddPromptLine(const CString& html);
  // Straight to the chat view and, with `type`, to the public view (lines of
  // a sender who is not in the user table).
  void AddDirectPublic(const CString& html, int type);
  // Bulletins: the chat view, and the secondary pane in two-window mode or
  // the public view otherwise, with type 2.
  void AddBulletin(const CString& html);

  void SetSkinFolder(const CString& folder) { m_skinFolder = folder; }
  // The room is not on screen: panes keep their scroll position.
  bool Hidden() const { return !m_room.IsShown(); }
  // Lines written to horn strips since the last reset, over all rooms.
  static int& HornCounter();

 private:
  IChatRoom& m_room;
  IChatPanels& m_panels;
  CString m_skinFolder;
};

}  // namespace chat
