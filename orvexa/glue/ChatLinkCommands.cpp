// The links of the chat lines: each command code of a clicked link does its
// one thing. Links that ask another part of the room (stamps, gifts,
// one-on-one video, games, red packets) are posted to the room window as
// that part's message with the link text; the room window's table names
// the part that takes each.
#include <QUrl>

#include <uiskin/Logger.h>
#include <web/PageOrigin.h>

#include <platform/window.h>

#include "GlueChat.h"
#include "RoomLogic.h"
#include "chat/ChatController.h"
#include "chat/ChatLinkCommands.h"
#include "chat/ChatMessages.h"
#include "chat/HornSending.h"
#include "chat/ToolBar.h"
#include "core/AppConfig.h"
#include "proto/ChatRichText.h"
#include "util/Folders.h"
#include "wnd/MemberWnd.h"
#include "wnd/RoomConfig.h"
#include "wnd/RoomPanels.h"
#include "wnd/UIStore.h"

namespace glue {
namespace {

constexpr const wchar_t* kLinkAutoRepliesHidden =
    L"<dt><font style=\"font-size:13px\">[系统提示] 您屏蔽了自动回复提示！</font></dt>";
constexpr const wchar_t* kLinkCharmTipsOn =
    L"<dt><font style=\"font-size:13px\">[系统提示] 您开启了贝壳道具提示！</font></dt>";
constexpr const wchar_t* kLinkCharmTipsOff =
    L"<dt><font style=\"font-size:13px\">[系统提示] 您屏蔽了贝壳道具提示！</font></dt>";

std::int64_t ChatLinkNumber(const CString& value) { return wcstoll(value.GetString(), nullptr, 10); }

// A link's ask for another part's operation: the message with the code and
// a copy of the link text.
void PostLinkAsk(RoomParts& parts, UINT message, int code, const CString& link) {
  chat::NoteLinkAsk(message, code, link);
  if (const HWND room = parts.Hwnd(); room && ::IsWindow(room))
    platform::PostMessageOwned(room, message, static_cast<WPARAM>(code), std::make_unique<CString>(link));
}

}  // namespace

void ChatPort::SendShout(const CString& chatText) {
  if (m_parts.chat) chat::SendShout(*this, *m_parts.chat, m_parts.chat->Delivery(), chatText);
}

void ChatPort::ChatLinkCommand(int code, const CString& link) {
  CString value;
  chat::ChatDelivery* lines = m_parts.chat ? &m_parts.chat->Delivery() : nullptr;
  switch (code) {
    case 0:  // roomid=: enter that room
      if (!chat::LinkKeyValue(link, L"roomid", &value)) return;
      if (ChatLinkNumber(value) == RoomId()) {
        if (lines) lines->AddPromptLine(GetAppString(10183));
        return;
      }
      m_parts.window.HostCommand(L"ENTER_ROOM", reinterpret_cast<std::intptr_t>(link.GetString()));
      return;
    case 1:  // video=: the answer to a request to watch the own private microphone
      if (!chat::WatchAnswerLink(link, nullptr, nullptr)) return;
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKVCHAT, code, link);
      return;
    case 2:  // open=: watch a user's private microphone
      if (!chat::LinkKeyValue(link, L"userid", &value) || !m_parts.media) return;
      m_parts.media->WatchPrivateMic(ChatLinkNumber(value));
      return;
    case 3:  // photo=: the snapshot folder, nothing else
      if (!chat::LinkKeyValue(link, L"photo", &value) || value.IsEmpty()) return;
      chat::OpenSnapshotFolder(GetDocumentsFolder(L"/morvia/", true) + L"/snapshot/");
      return;
    case 4:  // userid=: the member becomes the chat target and is shown in the list
      if (!chat::LinkKeyValue(link, L"userid", &value)) return;
      PostToRoom(chat::WM_ROOM_SELECTUSER, 3, static_cast<LPARAM>(ChatLinkNumber(value)));
      if (UIStore* store = m_parts.Store())
        if (::IMemberPanel* panel = store->GetMemberPanel()) panel->SelectUser(ChatLinkNumber(value));
      return;
    case 5:  // gameurl= or close=
      m_parts.window.HostCommand(L"ENTER_GAME", reinterpret_cast<std::intptr_t>(link.GetString()));
      return;
    case 7:  // link=: a web address
      if (!chat::LinkKeyValue(link, L"link", &value)) return;
      value.Trim();
      chat::OpenLinkAddress(value);
      return;
    case 8:  // money=: the payment page
      if (!chat::LinkKeyValue(link, L"money", &value)) return;
      PostToRoom(chat::WM_ROOM_OPENURL, static_cast<WPARAM>(ChatLinkNumber(value)), 3);
      return;
    case 11: {  // broomid=: the link's "url=" address, wherever it stands
      const int at = link.Find(L"url=");
      const int end = at < 0 ? -1 : link.Find(L'&', at + 4);
      if (end < 0) return;
      value = link.Mid(at + 4, end - at - 4);
      if (!value.IsEmpty()) chat::OpenLinkAddress(value);
      return;
    }
    case 20:  // SendSpeaker=: the horn composer
      PostToRoom(chat::WM_ROOM_OPENHORN, 0, 0);
      return;
    case 21: {  // luckgift=: the lucky-gift win tips off or on
      CRoomConfig* config = CRoomConfig::Instance();
      config->bLuckyGiftTip = config->bLuckyGiftTip ? 0 : 1;
      if (const TUserData* own = OwnUser()) SaveRoomConfig(own->idText);
      SystemLine(GetAppString(config->bLuckyGiftTip ? 10704 : 10705));
      return;
    }
    case 23: {  // Noticectx=: a notice sent as a shout
      const TUserData* own = OwnUser();
      const TUserData* me = own ? FindUser(own->userId) : nullptr;
      if (!me) return;
      if (me->GetRoomLevel() <= 13) {
        SystemLine(GetAppString(10275));
        return;
      }
      const int at = link.Find(L"Noticectx=");
      const int end = link.Find(L'&');
      if (at < 0 || end < at + 10) return;
      const CString notice = link.Mid(at + 10, end - at - 10);
      if (notice.IsEmpty()) return;
      LOGFONTW font{};
      COLORREF colour = 0;
      ChatFont(&font, &colour);
      SendShout(BuildChatRichText(notice, font, colour));
      return;
    }
    case 26:  // sendstamp=: the stamp picker (the stamps' part)
    case 27:  // cleanstamp=: the clear-stamp dialog
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKSTAMP, code, link);
      return;
    case 28:  // AskVChat_Agree= / AskVChat_Refuse=: the one-on-one answer
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKVCHAT, code, link);
      return;
    case 29:  // fetchaward=: the luck turntable
    case 32:  // openpreciousbox=: the prize pool
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKGIFT, code, link);
      return;
    case 30: {  // sendbackgiftid=: a gift sent back
      CString count, user;
      if (!chat::LinkKeyValue(link, L"sendbackgiftid", &value) || !chat::LinkKeyValue(link, L"giftcout", &count) ||
          !chat::LinkKeyValue(link, L"uid", &user))
        return;
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKGIFT, code, link);
      return;
    }
    case 31:  // whatcharm=: the charm help page
    case 35:  // majorhelpweb=: the mayor help page
      if ((code == 31 && link.Find(L"whatcharm=") < 0) || !m_siteSettings) return;
      chat::OpenLinkAddress(CString(m_siteSettings->GetValue(code == 31 ? L"star_dy" : L"Flower")));
      return;
    case 33: {  // closecharmtip=: the charm tips off or on
      CRoomConfig* config = CRoomConfig::Instance();
      config->bCharmTip = config->bCharmTip ? 0 : 1;
      if (const TUserData* own = OwnUser()) SaveRoomConfig(own->idText);
      if (lines) lines->AddPromptLine(config->bCharmTip ? kLinkCharmTipsOff : kLinkCharmTipsOn);
      return;
    }
    case 34:  // AutoReply=: later automatic replies to me stay hidden
      if (m_parts.chat) m_parts.chat->HideAutoReplies();
      if (lines) lines->AddPromptLine(kLinkAutoRepliesHidden);
      return;
    case 36:  // gameid=: a game invitation (the games' part)
      if (!chat::LinkKeyValue(link, L"gameid", &value)) return;
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKGAME, code, link);
      return;
    case 37: {  // qngame=yes: a game page of the site with the own credentials
      CString address;
      const TUserData* own = OwnUser();
      if (!chat::LinkKeyValue(link, L"qngame", &value) || value != L"yes" ||
          !chat::LinkKeyValue(link, L"url", &address) || address.IsEmpty() || !own)
        return;
      // The session id goes only to the site's own pages: a chat line may
      // carry any address.
      if (!skin::web::IsOwnPage(QUrl(address.ToQString()), skin::web::TrustedSitesFromConfig())) {
        LOGGER_WARN(L"chat link: a game page outside the site was not given the session (%ls)", address.GetString());
        return;
      }
      CString page;
      page.Format(L"%suser=%s&pwd=Kyb&sessionId=%s", address.GetString(), own->idText.GetString(),
                  m_parts.core ? m_parts.core->State().sessionId.c_str() : L"");
      chat::OpenLinkAddress(page);
      return;
    }
    case 38:  // gurl=: a game page (the games' part)
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKGAME, code, link);
      return;
    case 40: {  // redpack=: a red packet, or the guest's registration prompt
      const TUserData* own = OwnUser();
      if (own && own->GetRoomLevel() == 0) {
        CString line;
        line.Format(GetAppString(10667).GetString(), L"红包功能需要注册后才能使用！",
                    g_pAppConfig ? g_pAppConfig->GetValue(L"qnreg").GetString() : L"");
        SystemLine(line);
        return;
      }
      if (!ToolBar() || !chat::LinkKeyValue(link, L"redpack", &value)) return;
      PostLinkAsk(m_parts, chat::WM_ROOM_LINKREDPACKET, code, link);
      return;
    }
    case 41:  // qnreg=: a guest is asked to register
      PromptGuestRegistration();
      return;
    default:  // 6, 9, 10, 22, 24, 25, 39, 42, 43: nothing
      return;
  }
}

}  // namespace glue
