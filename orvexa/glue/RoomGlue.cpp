/*
 * Connects the room module to the window layer through hooks registered once, and holds two
 * lookups that the room's windows share: the picture for a level code and the keyword list in the
 * chat's form. LookupMemberHead serves both as the member list's hook and as the source of a video
 * window's icon, for the code that VideoLevelCode picks. RoomKeywords keeps one converted copy and
 * compares generations under the lobby's lock, so the copying in KeywordDataOf is repeated only
 * after a refill.
 */
#include "RoomGlue.h"

#include "GlueProps.h"

#include "lobby/KeywordMap.h"

#include <mutex>

#include "MemberPages.h"
#include "RoomLogicLink.h"
#include "RoomNoticesGlue.h"
#include "core/AppConfig.h"
#include "room/MemberOrder.h"
#include "members/MemberBmpMgr.h"
#include "chat/Faces.h"
#include "games/GameHost.h"

namespace glue {

bool LookupMemberHead(int levelCode, MemberHead* out) {
  if (!out) return false;
  // head.xml's entry of the level (or of its bracket): pictures and tips.
  if (const HeadInfo* head = CMemberBmpMgr::Instance()->GetHeadByLevel(levelCode);
      head && !(head->picture.IsEmpty() && head->gif.IsEmpty())) {
    out->picture = head->picture;
    out->tip = head->tip;
    out->gif = head->gif;
    out->special = head->special;
    out->specialTip = head->specialTip;
    return true;
  }
  if (levelCode <= 0 || !g_pAppConfig) return false;
  // The level's picture is "<code>.gif" among the head pictures of the
  // site or the client.
  CString name;
  name.Format(L"%d.gif", levelCode);
  const CString picture = g_pAppConfig->GetHeadResource(name.GetString(), false);
  if (picture.IsEmpty()) return false;
  out->picture = picture;
  return true;
}

int VideoLevelCode(const TUserData& user, bool ordinaryRoom) {
  // The site-wide index is tested first, so 28 gives -1 even when the room index is 19, 20 or 21.
  // With room index 19 and room code 1250, the result is 1250 in an ordinary room and 1310
  // otherwise.
  if (user.lobbyLevelIndex < 0 || user.lobbyLevelIndex > 27) return -1;
  if (user.roomLevelIndex == 19) return ordinaryRoom ? user.roomLevelCode : 1310;
  if (user.roomLevelIndex == 20 || user.roomLevelIndex == 21) return user.roomLevelCode;
  return user.lobbyLevelCode;
}

void RegisterRoomParts() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterRoomLogicFactory(&MakeRoomLogic);
    RegisterPanelCreators();
    games::RegisterGamePanels();
    RegisterGiftShowPanels();
    SetMemberOrder(&room::MemberOrderLess);
    SetMemberHeadLookup(&LookupMemberHead);
    AddResourceUpdateHook([] { chat::CFaceMgr::Instance().NotifyObservers(); });
    AddLastFrameHook(&ReleaseStampManager);
  });
}

chat::KeywordData KeywordDataOf(const KeywordMap& lobby) {
  chat::KeywordData data;
  std::lock_guard<std::mutex> guard(lobby.lock);
  for (const auto& [group, entries] : lobby.classes) {
    auto& to = data[CString(group.c_str())];
    for (const auto& [entry, words] : entries) {
      auto& list = to[CString(entry.c_str())];
      list.reserve(words.size());
      for (const std::wstring& w : words)
        if (!w.empty()) list.emplace_back(w.c_str());
    }
  }
  return data;
}

void RoomKeywords::Attach(const KeywordMap* lobby) {
  m_lobby = lobby;
  m_data.reset();
}

const chat::KeywordData* RoomKeywords::Current() {
  if (!m_lobby) return nullptr;
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(m_lobby->lock);
    generation = m_lobby->generation;
  }
  // The lock is released by now because KeywordDataOf takes it itself, and one thread must not
  // lock a std::mutex twice. Replacing the copy ends the life of pointers returned earlier.
  if (!m_data || generation != m_generation) {
    // Taken before the copy: a refill between the two is seen next time.
    m_data = std::make_unique<chat::KeywordData>(KeywordDataOf(*m_lobby));
    m_generation = generation;
  }
  return m_data.get();
}

}  // namespace glue
