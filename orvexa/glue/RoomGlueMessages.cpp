#include "RoomGlueMessages.h"

#include "GlueAdmin.h"

#include "MediaDefs.h"
#include "MemberWnd.h"
#include "MenuXP.h"
#include "RoomConfig.h"
#include "RoomLogic.h"
#include "RoomMenus.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "WndText.h"
#include "BitmapPool.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatMessages.h"
#include "chat/ChatPanes.h"
#include "chat/ChatText.h"
#include "chat/ChatTypes.h"
#include "chat/Faces.h"
#include "chat/FontBar.h"
#include "chat/ToolBar.h"
#include "core/AppConfig.h"
#include "room/Rights.h"
#include "uiskin/Logger.h"

#include <set>
#include <string>

namespace glue {

namespace {

constexpr UINT kWmOpenUrl = WM_USER + 150;

void SystemLine(RoomParts& parts, const CString& html) {
  if (parts.chat) parts.chat->Delivery().AddChatLine(html, 13);
}

const TUserData* Own(RoomParts& parts) { return parts.core ? parts.core->State().own : nullptr; }

LOGFONTW ConfigFont() {
  const RoomFontBlock& f = CRoomConfig::Instance()->m_chatFont;
  LOGFONTW font{};
  font.lfHeight = f.height;
  font.lfWeight = f.weight;
  font.lfItalic = f.italic;
  font.lfUnderline = f.underline;
  font.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(font.lfFaceName, f.faceName.GetString(), 31);
  return font;
}

void SaveSettings(RoomParts& parts) {
  if (const TUserData* own = Own(parts); own && !own->idText.IsEmpty()) SaveRoomConfig(own->idText);
}

// 1146 with wParam 1 flips the horn strip's scrolling (wParam 0, the horn
// composer, is the horns' port's: GlueHorns.cpp).
void OpenHorn(RoomParts& parts, WPARAM wParam) {
  if (wParam != 1) return;
  CRoomConfig* config = CRoomConfig::Instance();
  config->bChatBroad = config->bChatBroad ? 0 : 1;
  if (auto* strip = dynamic_cast<chat::CBroadWnd*>(parts.Panel(kSlotHornStrip))) {
    strip->SetAutoScroll(config->bChatBroad != 0);
    chat::UpdateHornScrollButton(strip, config->bChatBroad != 0);
  }
  SaveSettings(parts);
}

bool OnMicrophone(const TUserData& user) {
  return user.micState == media::kMicPublic || user.micState == media::kMicOpenPrivate ||
         user.micState == media::kMicConsentPrivate || user.micState == media::kMicPerformance ||
         user.micState == media::kMicOneOnOne;
}

// 1148: the tool menus other than the chat settings menu (the window's own).
void ToolMenu(RoomParts& parts, WPARAM wParam, LPARAM kind) {
  const TUserData* own = Own(parts);
  switch (kind) {
    // 2, the shout composer, is the horns' port's (GlueHorns.cpp).
    // 3, the colour bar, is the chat port's (GlueChat.cpp).
    case 4: {  // lucky pick filter
      const TUserData* row = own ? parts.core->Users().Find(own->userId) : nullptr;
      if (!row || !OnMicrophone(*row)) {
        SystemLine(parts,
                   L"<dt><font style=\"font-size:13px\" color=\"#000000\">[系统提示]</font><font "
                   L"style=\"font-size:13px\" color=\"#FF0000\">此功能仅对上麦主持用户开放！</font>");
        return;
      }
      LuckyPickMenu(parts);
      return;
    }
    case 6:
      if (HWND hwnd = parts.Hwnd()) ::PostMessageW(hwnd, kWmOpenUrl, 0, 8);
      return;
    // 7, the stamp command, is the props' port's (GlueProps.cpp).
    case 8:
      if (auto* pane = dynamic_cast<chat::CWndChatBottom*>(parts.Panel(kSlotSecondaryPane))) pane->TogglePrivateView();
      return;
    default:
      return;
  }
}

// 1160: the menu of a performer's video window.
void VideoUserMenu(RoomParts& parts, WPARAM wParam, std::int64_t userId) {
  const TUserData* own = Own(parts);
  const TUserData* found = parts.core->Users().Find(userId);
  CChatRoomWnd* room = parts.RoomWnd();
  if (!own || !found || !room) return;
  const TUserData user = *found;
  const bool isOwn = own->userId == userId;
  const TUserData* ownRow = parts.core->Users().Find(own->userId);
  const bool mayAct =
      !isOwn && (room::CheckUserRight(wParam == 1 ? 4 : 1, ownRow ? *ownRow : *own, &user, own->visible != 0) ||
                 own->lobbyLevelIndex == 27 || parts.core->State().mayorId == own->userId);
  CMenuXP menu;
  for (const MenuItem& item : VideoUserMenuItems(user.micState, isOwn, mayAct))
    menu.AppendText(item.command, item.caption);
  const UINT chosen = room->TrackMenu(menu);
  switch (chosen) {
    case 32891:
      ::PostMessageW(parts.Hwnd(), media::WM_ROOM_SELECTUSER, 1, static_cast<LPARAM>(userId));
      break;
    case 32892:
      ::PostMessageW(parts.Hwnd(), media::WM_ROOM_SELECTUSER, 2, static_cast<LPARAM>(userId));
      break;
    case 32893:  // the member list selects the user and scrolls to him
      if (UIStore* store = parts.Store())
        if (::IMemberPanel* panel = store->GetMemberPanel()) panel->SelectUser(userId);
      break;
    case 32894:
      // One's own 下麦 is the room's microphone action (which takes him
      // off); another member's is his taking down.
      if (isOwn)
        ::PostMessageW(parts.Hwnd(), media::WM_ROOM_MICACTION2, 0, 0);
      else if (parts.media)
        parts.media->DownMike(userId);
      break;
    default:
      break;
  }
}

// 1167: close the private microphone of a user the own user watches.
void CloseMic(RoomParts& parts, std::int64_t userId) {
  const TUserData* own = Own(parts);
  const TUserData* row = own ? parts.core->Users().Find(own->userId) : nullptr;
  if (!row || row->micState <= 2 || !parts.media) return;
  media::IFloatSlot* slot = parts.media->FindFloatVideoDlg(userId, 0);
  MSG_KTV_CLOSEMIC_REQ req;
  req.ownId = own->userId;
  req.targetId = userId;
  req.channel = slot ? static_cast<std::uint32_t>(slot->Channel()) : 0;
  if (parts.session && parts.session->GetTransport())
    parts.session->GetTransport()->send(E_MSG_KTV_CLOSEMIC_REQ, &req,
                                        reinterpret_cast<void*>(static_cast<std::intptr_t>(userId)), nullptr);
}

// 1358: a member's own floating video was closed by the viewer.
void DropFloatVideo(RoomParts& parts, std::int64_t userId) {
  if (!parts.media) return;
  if (media::IFloatSlot* slot = parts.media->FindFloatVideoDlg(userId, 0)) {
    slot->Hide();
    slot->Release();
  }
}

// 1055: the menu of a horn line's link (the link text owned here).
void HornLinkMenu(RoomParts& parts, WPARAM kind, const CString& link) {
  if (kind == 0) {  // a "userid=" link: the user menu of that user
    CString user;
    if (LinkValue(link, L"userid", &user) && parts.Hwnd())
      ::PostMessageW(parts.Hwnd(), WM_USER + 134, 0, static_cast<LPARAM>(UserIdFromText(user.GetString())));
    return;
  }
  CString broom, password, user, world, type;
  if (!LinkValue(link, L"broomid", &broom) || !LinkValue(link, L"roompwd", &password) ||
      !LinkValue(link, L"userid", &user) || !LinkValue(link, L"world", &world) || !LinkValue(link, L"roomtype", &type))
    return;
  const TUserData* own = Own(parts);
  CChatRoomWnd* room = parts.RoomWnd();
  if (!own || !room) return;
  const std::int64_t userId = UserIdFromText(user.GetString()), broomId = UserIdFromText(broom.GetString());
  // The first level index is the record's room pair.
  const std::vector<UINT> items = HornLinkMenuItems(own->roomLevelIndex, own->GetRoomLevel(), userId == own->userId,
                                                    broomId, TextToInt(world.GetString()));
  if (items.empty()) return;
  CMenuXP menu;
  for (UINT id : items) menu.AppendText(id, id == 32910 ? L"禁止发送全站喇叭" : L"进入该用户所在房间");
  const UINT chosen = room->TrackMenu(menu);
  if (chosen == 32910) {
    MSG_KTV_SETSPEAK_REQ req;
    req.targetId = userId;
    req.ownId = own->userId;
    req.allow = 0;
    req.scope = 1;  // the site-wide horn
    if (parts.session && parts.session->GetTransport())
      parts.session->GetTransport()->send(E_MSG_KTV_SETSPEAK_REQ, &req, nullptr, nullptr);
  } else if (chosen == 32911) {
    if (broomId == parts.core->State().roomId) {
      SystemLine(parts, L"<dt><font style=\"font-size:13px\">[提示]&nbsp;&nbsp; 您已经在该用户所在房间！</font></dt>");
      return;
    }
    CString enter;
    if (type == L"1")
      enter.Format(L"roomid=%d&roompwd=%d&visable=1&type=100&rtype=1&", static_cast<int>(broomId),
                   TextToInt(password.GetString()));
    else
      enter.Format(L"roomid=%d&roompwd=%d&visable=1&type=%s&", static_cast<int>(broomId),
                   TextToInt(password.GetString()), type.GetString());
    parts.window.HostCommand(L"ENTER_ROOM", reinterpret_cast<std::intptr_t>(enter.GetString()));
  }
}

// 1338: the countdowns of the performer windows named by the bits of lParam.
void VideoTimers(RoomParts& parts, WPARAM minutes, LPARAM mask) {
  if (!parts.mediaPanels) return;
  for (int i = 0; i < 3; ++i)
    if (mask & (1 << i))
      if (media::IVideoSlot* video = parts.mediaPanels->VideoWindow(i))
        video->StartMicCountdown(static_cast<int>(minutes) * 60, 0);
}

// 1339: the set of timed performer windows changed (wParam the new mask,
// lParam the old mask | minutes << 8): a window now in the set counts the
// minutes down, one that left it stops counting.
void VideoTimersChanged(RoomParts& parts, WPARAM newMask, LPARAM oldMaskAndMinutes) {
  if (!parts.mediaPanels) return;
  const int oldMask = static_cast<int>(oldMaskAndMinutes & 0xFF);
  const int minutes = static_cast<int>((oldMaskAndMinutes >> 8) & 0xFF);
  for (int i = 0; i < 3; ++i) {
    media::IVideoSlot* video = parts.mediaPanels->VideoWindow(i);
    if (!video) continue;
    if (newMask & (1u << i))
      video->StartMicCountdown(minutes * 60, 0);
    else if (oldMask & (1 << i))
      video->StartMicCountdown(0, -1);
  }
}

// 1352: the main frame shows the room's frame again. Every room hears it,
// those behind other tabs too: a floating video comes back only as its room
// showed it, and only over its own room.
void FrameShown(RoomParts& parts) {
  HWND hwnd = parts.Hwnd();
  if (!hwnd) return;
  ::PostMessageW(hwnd, WM_SIZE, 0, 0);
  if (parts.mediaPanels)
    for (int i = 0; i < 10; ++i)
      if (media::IFloatSlot* slot = parts.mediaPanels->FloatSlot(i); slot && slot->UseState() == 2) slot->ReShow();
  if (UIStore* store = parts.Store())
    for (int i = 0; i < 3 && i < store->GetVideoCount(); ++i)
      if (CWnd* video = store->GetVideoWnd(i); video && video->GetSafeHwnd()) {
        if (auto* overlays = dynamic_cast<IVideoPictureSize*>(video)) overlays->UpdateOverlayPositions();
        video->Invalidate(FALSE);
      }
}

// 1387: the public view showed or hid its lucky strip.
void LuckyStrip(RoomParts& parts) {
  CWnd* strip = parts.Panel(kSlotLuckyStrip);
  CChatRoomWnd* room = parts.RoomWnd();
  ILayoutBase* layout = room ? room->GetLayout() : nullptr;
  if (!strip || !layout) return;
  const BOOL shown = strip->IsWindowVisible();
  layout->ShowLuckyReward(shown);
  if (shown) parts.core->NoteLuckyStripShown();
}

}  // namespace

// The in-room message card in the horn strip, after the greeting files are
// loaded (an empty message still shows the card's picture).
void ShowInRoomMessage(RoomParts& parts) {
  CChatRoomWnd* room = parts.RoomWnd();
  if (!room) return;
  const COLORREF back = g_pAppConfig ? g_pAppConfig->m_clrHtmlBack : 15595005;
  room->AddChatLine(chat::FormatSysBroadHtml(room->InRoomMessage(), ::GetTickCount(), back, GetSkinFolder()),
                    chat::CHATLINE_HORN);
}

void AfterRoomLogin(RoomParts& parts) {
  if (!parts.core || !parts.core->State().inRoom) return;
  const TUserData* own = Own(parts);
  if (auto* tools = dynamic_cast<chat::CToolBarWnd*>(parts.Panel(kSlotToolBar)); tools && own) {
    tools->UpdateInvisibleButtons();
    tools->SetPublicChatDisabled(own->visible == 0);
  }
  if (CChatRoomWnd* room = parts.RoomWnd()) {
    room->CheckOwnUserData(own ? parts.core->Users().Find(own->userId) : nullptr);
    room->ShowRoomGuide();
  }
  ShowInRoomMessage(parts);
  if (!own || own->idText.IsEmpty() || !LoadRoomConfig(own->idText)) return;
  const CRoomConfig* config = CRoomConfig::Instance();
  if (auto* input = dynamic_cast<chat::CChatWnd*>(parts.Panel(kSlotChatInput))) {
    input->SetLogFont(ConfigFont());
    input->SetTextColor(static_cast<COLORREF>(config->m_chatFont.color));
  }
  if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(parts.Panel(kSlotPublicView)))
    view->SetAutoScroll(config->bChatScroll != 0);
  if (auto* strip = dynamic_cast<chat::CBroadWnd*>(parts.Panel(kSlotHornStrip))) {
    strip->SetAutoScroll(config->bChatBroad != 0);
    chat::UpdateHornScrollButton(strip, config->bChatBroad != 0);
  }
}

// The chat's own messages (a face, the font, a chosen member, the font bar,
// the private-line reminder, the chat tabs) are the chat port's (GlueChat.cpp).
bool HandleGlueRoomMessage(RoomParts& parts, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (result) *result = 0;
  if (!parts.core) return false;
  switch (message) {
    case chat::WM_ROOM_OPENHORN:
      OpenHorn(parts, wParam);
      return true;
    case chat::WM_ROOM_SETTINGSMENU:
      ToolMenu(parts, wParam, lParam);
      return true;
    case media::WM_ROOM_VIDEOUSERMENU:
      VideoUserMenu(parts, wParam, static_cast<std::int64_t>(lParam));
      return true;
    case media::WM_ROOM_CLOSEMIC:
      CloseMic(parts, static_cast<std::int64_t>(lParam));
      return true;
    case media::WM_ROOM_DESTROYFLOATVIDEO:
      DropFloatVideo(parts, static_cast<std::int64_t>(lParam));
      return true;
    case WM_USER + 31:
      if (auto link = platform::TakePayload<CString>(lParam)) HornLinkMenu(parts, wParam, *link);
      return true;
    case WM_USER + 114:  // the frame shown or hidden: the floating videos in use follow
      if (parts.mediaPanels)
        for (int i = 0; i < 10; ++i)
          if (media::IFloatSlot* slot = parts.mediaPanels->FloatSlot(i); slot && slot->UseState() == 2) {
            // Only the slots the room had shown come back: one taken for a
            // member who waits for the viewer's 马上连接, or one its viewer
            // closed, would open by itself, and the room would then take it
            // for a connected one and send no watch request.
            if (wParam)
              slot->ReShow();
            else
              slot->Hide();
          }
      return true;
    case WM_USER + 314:
      VideoTimers(parts, wParam, lParam);
      return true;
    case WM_USER + 315:
      VideoTimersChanged(parts, wParam, lParam);
      return true;
    case WM_USER + 328:
      if (wParam == 1) FrameShown(parts);
      return true;
    case chat::WM_ROOM_LUCKYSTRIP:
      LuckyStrip(parts);
      return true;
    default:
      return false;
  }
}

}  // namespace glue
