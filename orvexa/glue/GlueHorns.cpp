/*
 * Joins the horn and shout composers to the room: window messages open them, and what they compose
 * goes out through the chat port. The horn composer is made once by CreateWindows, and opening it
 * does nothing unless that succeeded; the shout composer is made when it is first opened. Each
 * starts with its own font block of the room configuration, and a saved font goes back into that
 * block. Horns and system lines also need the room's chat part and are skipped without it.
 */
#include "GlueHorns.h"

#include <uiskin/Logger.h>

#include <platform/messages.h>

#include "GlueChat.h"
#include "RoomLogic.h"
#include "chat/ChatController.h"
#include "chat/ChatMessages.h"
#include "chat/HornSending.h"
#include "core/AppConfig.h"
#include "wnd/RoomConfig.h"
#include "wnd/RoomWnd.h"

namespace glue {
namespace {

// Starts from the stock GUI font, so fields the block does not hold, such as the character set,
// keep usable values; an empty face name keeps the stock face.
LOGFONTW HornFontOfBlock(const RoomFontBlock& block) {
  LOGFONTW font{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  font.lfHeight = block.height;
  font.lfWeight = block.weight;
  font.lfItalic = block.italic;
  font.lfUnderline = block.underline;
  // LF_FACESIZE is 32, so at most 31 characters are copied and the last element is left for the
  // terminator.
  if (!block.faceName.IsEmpty()) wcsncpy(font.lfFaceName, block.faceName.GetString(), LF_FACESIZE - 1);
  return font;
}

void HornStoreFont(RoomFontBlock& block, const LOGFONTW& font, COLORREF colour) {
  block.color = static_cast<int>(colour);
  block.height = font.lfHeight;
  block.weight = font.lfWeight;
  block.italic = font.lfItalic;
  block.underline = font.lfUnderline;
  block.faceName = font.lfFaceName;
}

}  // namespace

HornPort::HornPort(RoomParts& parts, ChatPort& chat) : m_parts(parts), m_chat(chat) {}

HornPort::~HornPort() { DestroyWindows(); }

void HornPort::CreateWindows() {
  if (m_horn) return;
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  m_horn = std::make_unique<chat::CBroadOptionDlg>();
  m_horn->SetRoom(&m_chat, this);
  m_horn->SetOwnerWindow(m_parts.Hwnd());
  const RoomFontBlock& block = CRoomConfig::Instance()->m_broadFont;
  m_horn->SetStartFont(HornFontOfBlock(block), static_cast<COLORREF>(block.color));
  // m_horn is already set here, so a failed Create leaves an object without a window; that is why
  // later uses test GetSafeHwnd besides the pointer.
  if (!m_horn->Create(2007, room)) LOGGER_ERROR(L"room: the horn composer could not be made");
}

// Windows are destroyed while their objects still exist. A repeated call finds both pointers
// empty, so the destructor may follow an explicit call.
void HornPort::DestroyWindows() {
  if (m_horn && m_horn->GetSafeHwnd()) m_horn->DestroyWindow();
  if (m_shout && m_shout->GetSafeHwnd()) m_shout->DestroyWindow();
  m_horn.reset();
  m_shout.reset();
}

void HornPort::OpenHornComposer() {
  const TUserData* own = m_chat.OwnUser();
  // Only a known own record with visible 0 is refused; a missing record still opens the composer,
  // with null and level 0.
  if (own && own->visible == 0) {
    if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(chat::kHornInvisibleLine, chat::CHATLINE_SYSTEM);
    return;
  }
  if (!m_horn || !m_horn->GetSafeHwnd()) return;
  m_horn->Open(own, own ? GetLevelIndex(own->GetRoleLevel()) : 0);
}

void HornPort::OpenShoutComposer() {
  const TUserData* own = m_chat.OwnUser();
  const TUserData* row = own ? m_chat.FindUser(own->userId) : nullptr;
  if (!row) return;
  // The level comes from the room's own row for the user: 13 gets the system line, 14 goes on to
  // the composer.
  if (row->GetRoomLevel() <= 13) {
    if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(GetAppString(10275), chat::CHATLINE_SYSTEM);
    return;
  }
  if (!m_shout) {
    m_shout = std::make_unique<chat::CAdviceDlg>();
    m_shout->SetRoom(&m_chat, this);
    const RoomFontBlock& block = CRoomConfig::Instance()->m_adFont;
    m_shout->SetStartFont(HornFontOfBlock(block), static_cast<COLORREF>(block.color));
  }
  // An existing window is reused. After a failed Create the object stays, and the next opening
  // tries again.
  if (!m_shout->GetSafeHwnd() && !m_shout->Create(2007, m_parts.RoomWnd())) return;
  m_shout->ShowWindow(SW_SHOW);
}

int HornPort::SendHorn(const CString& chatText, int hornKind, int cardIndex) {
  if (!m_parts.chat) return 0;
  return chat::SendHorn(m_chat, *m_parts.chat, chatText, hornKind, cardIndex);
}

void HornPort::SendShout(const CString& chatText) { m_chat.SendShout(chatText); }

bool HornPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (result) *result = 0;
  switch (message) {
    case chat::WM_ROOM_OPENHORN:
      if (wParam != 0) return false;  // 1: the strip's scrolling (the glue's)
      OpenHornComposer();
      return true;
    case chat::WM_ROOM_SETTINGSMENU:
      if (lParam != 2) return false;
      OpenShoutComposer();
      return true;
    case chat::WM_ROOM_SENDHORN: {
      // The payload is taken first in the condition, so the posted string is freed even when it is
      // empty or the chat part is missing.
      if (wParam == 0) {
        // A notice of the composer (posted, owned).
        if (auto line = platform::TakePayload<CString>(lParam); line && !line->IsEmpty() && m_parts.chat)
          m_parts.chat->Delivery().AddChatLine(*line, chat::CHATLINE_SYSTEM);
        return true;
      }
      // The horn's chat text (sent synchronously, the composer's own).
      const auto* text = reinterpret_cast<const CString*>(lParam);
      if (!text || text->IsEmpty() || !m_horn || !m_horn->GetSafeHwnd()) return true;
      // The composer hears OnHornSent only on result 1, and its window is tested again because the
      // send ran in between.
      if (SendHorn(*text, m_horn->HornKind(), m_horn->CardIndex()) == 1 && m_horn->GetSafeHwnd()) m_horn->OnHornSent();
      return true;
    }
    default:
      return false;
  }
}

std::int64_t HornPort::HornRoomId() const { return m_chat.RoomId(); }

CString HornPort::HornTextToHtml(const CString& chatText) const {
  return m_parts.chat ? m_parts.chat->TextToHtml(chatText, CString()) : ChatTextToHtml(chatText, CString());
}

void HornPort::ShowPhraseEditor() { m_chat.ShowEditChatDlg(); }

// The block in memory changes first; saving needs the own record's idText, so without that record
// nothing is saved.
void HornPort::SaveHornFont(const LOGFONTW& font, COLORREF colour) {
  HornStoreFont(CRoomConfig::Instance()->m_broadFont, font, colour);
  if (const TUserData* own = m_chat.OwnUser()) SaveRoomConfig(own->idText);
}

void HornPort::SaveShoutFont(const LOGFONTW& font, COLORREF colour) {
  HornStoreFont(CRoomConfig::Instance()->m_adFont, font, colour);
  if (const TUserData* own = m_chat.OwnUser()) SaveRoomConfig(own->idText);
}

}  // namespace glue
