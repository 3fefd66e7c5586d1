/*
 * Turns chat texts into HTML fragments and hands each one to the panes that should show it.
 * AddChatLine is the general way in: it dresses the line, sends horn, winning and gift types to
 * their own targets and passes the rest to the panels' RouteChatLine, whose default writes to the
 * chat view and then asks RouteOf for a second target. System, prompt, direct and bulletin lines
 * bypass that routing and pick their panes themselves. A pane pointer is fetched for each line and
 * may be null, which skips that pane. The horn line counter is shared by all ChatDelivery objects.
 */
#include "ChatLines.h"

#include "ChatMessages.h"
#include "ChatText.h"

#include <platform/path.h>

namespace chat {

// The wrappers of our line templates carry classes only; their rules
// (.STYLE1, .win, .box and the rest) are the page's own style sheet
// (ChatPageStyleSheet), so a line never brings a style block: the page
// parses no style text per line and its style rules never change.
CString WrapStyle1(const CString& html) { return CString(L"<span class=\"STYLE1\">") + html + L"</span>"; }

CString WinningBox(const CString& /*skinFolder: the box's picture is the page's .win rule*/, int padding,
                   const CString& html) {
  CString s;
  // The html goes in as it stands, so it must already be markup; a padding of 8 gives
  // "padding:8px".
  s.Format(L"<span class=\"win\" style=\"padding:%dpx\">%s</span>", padding, html.GetString());
  return s;
}

CString LuckBox(const CString& background, const CString& html) {
  const CString url = FileUrl(background);
  return CString(L"<div class=\"box\" style=\"background:url('") + url + L"') no-repeat 0 0\">" + html + L"</div>";
}

CString SystemMessageHtml(const CString& text) {
  return CString(L"<dt><font style=\"font-size:13px\"><b>[系统消息]：</b>") + text + L"</font></dt>";
}

// The colour lands inside a quoted attribute, so it passes through SafeColour first. Callers give
// plain text, as any markup in it would show as characters.
CString SystemTipHtml(const CString& colour, const CString& text) {
  return CString(L"<dt><font style=\"font-size:13px\"  color=\"") + SafeColour(colour, kSystemTipColour) +
         L"\">[系统提示]&nbsp;&nbsp;" + EscapeText(text) + L"</font></dt>";
}

CString NoticeListHead(const CString&) {
  // The list's look (ul, li and the room picture) is the page's own; the
  // head stays a line of its own so that the panes count the list's lines
  // as before.
  return L"<span class=\"notice-head\"></span>";
}

CString NoticeListHtml(const std::vector<CString>& notices) {
  // One line: each line is a whole fragment of its own in the page, so a
  // list opened by one line and closed by another would hold no items.
  CString items;
  // A notice that comes to nothing adds an empty string, so when all of them do, no bare list is
  // written.
  for (const CString& notice : notices) items += NoticeListItem(notice);
  if (items.IsEmpty()) return CString();
  return CString(L"<ul list-style-type:square>") + items + L"</ul>";
}

CString NoticeListItem(const CString& notice) {
  CString text = notice;
  // Only the last cut mark cuts.
  const std::wstring& s = text.str();
  const size_t cut = s.rfind(kNoticeCutMark);
  // With the mark written as M, "aMbMc" keeps "aMb".
  if (cut != std::wstring::npos) text = text.Left(static_cast<int>(cut));
  // Trimming after the cut also removes blanks that stood before the mark, and a notice with only
  // blanks there gives no item.
  text.Trim();
  if (text.IsEmpty()) return CString();
  // Inner line breaks go without a space in their place: "a\r\nb" becomes "ab". This cannot empty
  // the text, since the trim left a non-blank character.
  text.Remove(L'\r');
  text.Remove(L'\n');
  // A notice is the room's text as its managers wrote it: outside text.
  return CString(L"<li><font style=\"font-size:13px\">") + EscapeText(text) + L"</font></li>";
}

// Room and panels are kept as references, so both must outlive this object.
ChatDelivery::ChatDelivery(IChatRoom& room, IChatPanels& panels, CString skinFolder)
    : m_room(room), m_panels(panels), m_skinFolder(std::move(skinFolder)) {}

// Returned by reference so that AddChatLine counts and resets in place. With 30 lines from one
// room and 20 from another, the next horn line from either is the one that resets its strip.
int& ChatDelivery::HornCounter() {
  static int counter = 0;
  return counter;
}

void ChatDelivery::AddChatLine(const CString& html, int type, int padding) {
  if (html.IsEmpty()) return;
  // Luck and winning lines replace this with a box built from the bare html, so they carry no
  // STYLE1 span.
  CString line = WrapStyle1(html);
  if (type == CHATLINE_LUCK || type == CHATLINE_LUCK2)
    line = LuckBox(CString(platform::JoinPath(m_skinFolder.str(),
                                              type == CHATLINE_LUCK ? L"ChatRoomH/luck.jpg" : L"ChatRoomH/luck2.jpg")),
                   html);
  else if (type == CHATLINE_WINNING)
    line = WinningBox(m_skinFolder, padding, html);

  if (type == CHATLINE_HORN || type == CHATLINE_WINNING) {
    IHornStrip* strip = m_panels.HornStrip();
    // Without a strip the line is dropped and the counter stays as it was.
    if (!strip) return;
    int& counter = HornCounter();
    if (++counter > 50) {
      strip->ResetPage();
      counter = 0;
      m_room.PostToRoom(WM_ROOM_REENABLE, strip->Handle(), 0);
    }
    strip->WriteLine(line);
    return;
  }
  // Must stand before the next test, which takes this type too. The pane gets the bare html, not
  // the wrapped line.
  if (type == CHATLINE_GIFT_MINE && m_room.Settings().twoWindowMode) {
    if (ISecondaryPane* pane = m_panels.SecondaryPane()) pane->AppendHtml(html, CHATLINE_GIFT_MINE, false);
    return;
  }
  if (type == CHATLINE_GIFT || type == CHATLINE_GIFT_MINE) {
    if (IPublicView* view = m_panels.PublicView()) view->AppendGift(html);
    return;
  }
  m_panels.RouteChatLine(line, type, Hidden(), m_room.Settings().twoWindowMode);
}

void ChatDelivery::AddSystemMessage(const CString& text) {
  if (text.IsEmpty()) return;
  const CString line = WrapStyle1(SystemMessageHtml(text));
  // Read once, so that both panes get the same answer for one line.
  const bool hidden = Hidden();
  if (IChatView* view = m_panels.ChatView()) view->AppendHtml(line, CHATLINE_SYSTEM, hidden);
  if (ISecondaryPane* pane = m_panels.SecondaryPane()) pane->AppendHtml(line, CHATLINE_SYSTEM, hidden);
}

void ChatDelivery::AddSystemTip(const CString& text, const CString& colour) {
  const CString line = WrapStyle1(SystemTipHtml(colour, text));
  const bool hidden = Hidden();
  if (IChatView* view = m_panels.ChatView()) view->AppendHtml(line, CHATLINE_NOTICE, hidden);
  if (IPublicView* view = m_panels.PublicView()) view->AppendPublic(line, CHATLINE_NOTICE, hidden);
}

void ChatDelivery::AddRoomNoticeList(const std::vector<CString>& notices, int type) {
  if (notices.empty()) return;
  // If every notice comes to nothing, AddChatLine drops the empty list and only this head is
  // delivered.
  AddChatLine(NoticeListHead(m_skinFolder), type);
  AddChatLine(NoticeListHtml(notices), type);
}

void ChatDelivery::AddPromptLine(const CString& html) {
  const CString line = WrapStyle1(html);
  const bool hidden = Hidden();
  if (IChatView* view = m_panels.ChatView()) view->AppendHtml(line, CHATLINE_SYSTEM, hidden);
  if (ISecondaryPane* pane = m_panels.SecondaryPane()) pane->AppendHtml(line, CHATLINE_SYSTEM, hidden);
}

void ChatDelivery::AddDirectPublic(const CString& html, int type) {
  const CString line = WrapStyle1(html);
  const bool hidden = Hidden();
  if (IChatView* view = m_panels.ChatView()) view->AppendHtml(line, type, hidden);
  if (IPublicView* view = m_panels.PublicView()) view->AppendPublic(line, type, hidden);
}

void ChatDelivery::AddBulletin(const CString& html) {
  const CString line = WrapStyle1(html);
  const bool hidden = Hidden();
  if (IChatView* view = m_panels.ChatView()) view->AppendHtml(line, CHATLINE_SHOUT, hidden);
  // The same split that RouteOf makes for type 2.
  if (m_room.Settings().twoWindowMode) {
    if (ISecondaryPane* pane = m_panels.SecondaryPane()) pane->AppendHtml(line, CHATLINE_SHOUT, hidden);
  } else if (IPublicView* view = m_panels.PublicView()) {
    view->AppendPublic(line, CHATLINE_SHOUT, hidden);
  }
}

// ---- routing ----

RouteTarget RouteOf(int type, bool two) {
  // The cast turns a negative type into a huge number, so -1 is dropped by the same test as 17.
  if (static_cast<unsigned>(type) > 16u) return RouteTarget::Dropped;
  using R = RouteTarget;
  // Types 0, 3 and 12 go to the public view in two-window mode and to the secondary pane
  // otherwise; 2 and 4 do the reverse. The mode does not affect the rest.
  switch (type) {
    case 0:
      return two ? R::PublicView : R::SecondaryPane;
    case 1:
      return R::SecondaryPane;
    case 2:
      return two ? R::SecondaryPane : R::PublicView;
    case 3:
      return two ? R::PublicView : R::SecondaryPane;
    case 4:
      return two ? R::SecondaryPane : R::PublicView;
    case 5:
      return R::PublicView;
    case 6:
    case 7:
      return R::SecondaryPane;
    case 8:
      return R::Dropped;
    case 9:
      return R::PublicView;
    case 10:
      return R::SecondaryPane;
    case 11:
      return R::PublicView;
    case 12:
      return two ? R::PublicView : R::SecondaryPane;
    case 13:
      return R::SecondaryPane;
    case 14:
      return R::WebPageOrSecondary;
    case 15:
      return R::Dropped;
    default:
      return R::SecondaryPane;  // 16
  }
}

void RouteChatLineDefault(IChatPanels& panels, const CString& html, int type, bool hidden, bool twoWindowMode) {
  // Comes before the routing, so the chat view shows even a type that RouteOf drops.
  if (IChatView* view = panels.ChatView()) view->AppendHtml(html, type, hidden);
  switch (RouteOf(type, twoWindowMode)) {
    case RouteTarget::Dropped:
      return;
    case RouteTarget::PublicView:
      if (IPublicView* view = panels.PublicView()) view->AppendPublic(html, type, hidden);
      return;
    case RouteTarget::WebPageOrSecondary:
      // A refused line falls through to the secondary pane, so it is not lost.
      if (panels.AppendToWebPage(html, hidden)) return;
      [[fallthrough]];
    case RouteTarget::SecondaryPane:
      if (ISecondaryPane* pane = panels.SecondaryPane()) pane->AppendHtml(html, type, hidden);
      return;
  }
}

void IChatPanels::RouteChatLine(const CString& html, int type, bool hidden, bool twoWindowMode) {
  RouteChatLineDefault(*this, html, type, hidden, twoWindowMode);
}

}  // namespace chat
