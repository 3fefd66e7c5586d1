#include "GlueVChat.h"

#include "chat/ChatLinkCommands.h"

#include "MediaDefs.h"
#include "RoomLogic.h"
#include "RoomWnd.h"
#include "chat/ChatMessages.h"
#include "web/PageCommand.h"

#include <platform/window.h>

namespace glue {

VChatFeature::~VChatFeature() { Detach(); }

void VChatFeature::Attach() {
  media::RoomMedia* media = m_parts.media.get();
  if (!media || m_logic) return;
  m_dialog = std::make_unique<media::COneOnOneVideoDlg>();
  m_dialog->SetRoom(media, m_parts.Hwnd());
  m_logic = std::make_unique<media::OneOnOneVideo>(m_port, m_port, *media, *m_dialog,
                                                   [this] { return m_parts.core ? m_parts.core->State().roomId : 0; });
  media->SetOneOnOne(m_logic.get());
}

void VChatFeature::Detach() {
  if (m_parts.media) m_parts.media->SetOneOnOne(nullptr);
  m_logic.reset();
  // The room's own preview goes back to the room before the dialog goes.
  if (m_dialog && m_dialog->GetSafeHwnd()) {
    m_dialog->Close();
    m_dialog->DestroyWindow();
  }
  m_dialog.reset();
}

bool VChatFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  if (m_logic) return m_logic->OnServerMessage(type, envelope);
  // A room without media (the game room) takes the messages and does nothing.
  return type >= E_MSG_KTV_ASKVCHAT_REQ && type <= E_MSG_KTV_ENDVCHAT_RES || type == E_MSG_KTV_VCHATSTART_REQ ||
         type == E_MSG_KTV_VCHATSTART_RES;
}

void VChatFeature::OnUserLeft(std::int64_t userId) {
  if (m_logic) m_logic->OnUserLeft(userId);
}

bool VChatFeature::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == media::WM_ROOM_ENDVCHAT) {
    std::unique_ptr<CString> peer = platform::TakePayload<CString>(lParam);
    if (m_logic && peer) m_logic->EndVChat(*peer);
    if (result) *result = 0;
    return true;
  }
  if (message == chat::WM_ROOM_LINKVCHAT && static_cast<int>(wParam) == skin::web::kPageAskVChat) {
    // The invitation line's Agree and Refuse links, handed on by the chat's
    // link table.
    std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
    if (m_logic && link) m_logic->ReplyOneOnOneInvite(*link);
    if (result) *result = 0;
    return true;
  }
  if (message == media::WM_ROOM_DESTROYFLOATVIDEO && m_dialog && m_dialog->Watched(static_cast<std::int64_t>(lParam))) {
    // A watched one-on-one's dialog closed: its decoding ends with it.
    if (m_parts.media)
      if (media::CFloatVideoDlg* watched = m_dialog->Watched(static_cast<std::int64_t>(lParam)))
        m_parts.media->StopVChatDecode(watched->Channel());
    m_dialog->DestroyWatched(static_cast<std::int64_t>(lParam));
    if (result) *result = 0;
    return true;
  }
  // The frame's restore reaches every room: a running one-on-one's dialog
  // comes back with its room only while the frame shows that room.
  if (message == media::WM_ROOM_FRAMESHOWN && m_logic &&
      (::IsWindowVisible(m_parts.Hwnd()) || !m_dialog || m_dialog->ShowState() != 1))
    m_logic->OnFrameShown();
  return false;
}

VChatFeature* RoomVChatOf(HWND room) {
  auto* window = dynamic_cast<CChatRoomWnd*>(CWnd::FromHandle(room));
  auto* logic = window ? dynamic_cast<RoomLogic*>(window->GetLogic()) : nullptr;
  return logic ? &logic->VChat() : nullptr;
}

}  // namespace glue
