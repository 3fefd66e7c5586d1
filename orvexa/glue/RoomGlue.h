// The room module's wiring: the room's logic (orvexa/room), chat
// (orvexa/chat) and media (orvexa/media) joined to the room window
// (orvexa/wnd). The module's entry calls RegisterRoomParts before it makes
// its first frame; nothing here registers itself from a static initializer.
#pragma once

#include <cstdint>
#include <memory>

#include "chat/ChatRoomContext.h"

class IRoomLogic;
struct KeywordMap;
class IRoomWindow;
struct MemberHead;

namespace glue {

// Registers, once per process: the room logic factory, the panel creators
// of the chat and media windows, the member order and the level pictures of
// the member list. Safe to call again.
void RegisterRoomParts();

// The logic of one room window: a room session, the room core and the chat
// and media parts, each fed through thin adapters.
std::unique_ptr<IRoomLogic> MakeRoomLogic(IRoomWindow& window, int style);

// The panel creators alone (RegisterRoomParts calls it).
void RegisterPanelCreators();

// The member list's level pictures: head.xml's entry of the level code (or
// of its bracket), else the head picture "<code>.gif"; false when neither.
bool LookupMemberHead(int levelCode, MemberHead* out);

// The level code whose picture a video window shows for its member: the
// room's own code for a deputy (1310 in a special room), an owner or an
// agent, else the member's site-wide code; -1 for none (a site-wide level
// index outside 0..27).
int VideoLevelCode(const TUserData& user, bool ordinaryRoom);

// The lobby's keyword filter (handed to every room as "keyword_filter") in
// the chat's form, copied under the lobby's lock: the one place the two
// forms meet.
chat::KeywordData KeywordDataOf(const KeywordMap& lobby);

// A room's view of the lobby's keyword index: the lobby refills its index
// whenever the filter thread loaded a list (on the user-interface thread),
// so a room open for hours must follow it rather than keep the list it saw
// when it opened. The chat's form is converted again only when the lobby's
// generation moved; read on the user-interface thread.
class RoomKeywords {
 public:
  // The lobby's index (it outlives every room); null drops the filter.
  void Attach(const KeywordMap* lobby);
  // The current list in the chat's form; null without a lobby index.
  const chat::KeywordData* Current();

 private:
  const KeywordMap* m_lobby = nullptr;
  std::uint64_t m_generation = 0;
  std::unique_ptr<chat::KeywordData> m_data;
};

}  // namespace glue
