// The room's settings and information as its owner and managers change them:
// the room-settings notice (292) compared with the announced copy to decide
// which lines every member sees, the room-information notice (282) that
// replaces the greeting, topic and bulletins, the answers 283 and 293, and
// the two requests built from the working copy that the back office edits.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "room/FeatureRouter.h"
#include "room/RoomCore.h"
#include "room/RoomPorts.h"

namespace admin {

// What travels with the settings notice's timer changes.
inline constexpr unsigned kWmVideoTimer = 1024 + 314;   // wParam minutes, lParam slot mask
inline constexpr unsigned kWmVideoTimer2 = 1024 + 315;  // wParam new mask, lParam old mask | minutes << 8
inline constexpr unsigned kWmApplySetting = 1024 + 142;

// One line a notice shows.
struct SettingsLine {
  std::wstring html;
  // true: the public-chat-below-VIP line, handed straight to the chat view
  // and the second pane; false: a line of type 13 through the chat.
  bool direct = false;
};

// The timers the performer slots restart after a settings notice.
struct VideoTimerChange {
  bool minutesChanged = false;
  int minutes = 0;
  int oldMask = 0;  // the announced mask before the notice
  bool maskChanged = false;
  int newMask = 0;
};

// The actor text of a settings line: " " + the actor's link when present,
// else "用户<id>".
std::wstring SettingsActorText(const TUserData* actor, std::int64_t actorId, const std::wstring& link);

// The room-settings notice applied to both copies: the lines it makes in
// order, the new flags word in `flags`, the timer changes in `timers`.
// `roomWord` is the word the lines call the room.
std::vector<SettingsLine> ApplySettingsNotice(room::RoomSettings& working, room::RoomSettings& announced,
                                              std::uint32_t& flags, const IE_ROOMSETTING& element,
                                              const std::wstring& actor, const std::wstring& roomWord,
                                              VideoTimerChange* timers);

// The room-information notice applied to the working copy (the announced
// copy follows for the greeting and bulletins). Returns the actor id of the
// last item (0 without items).
std::int64_t ApplyInfoNotice(room::RoomSettings& working, room::RoomSettings& announced,
                             const records::List<IE_ADMINPOST>& items);
// "[系统提示]: <actor>修改了房间基本信息" line.
std::wstring InfoChangedLine(const std::wstring& actor);

// The room flags of a request: the managed bits from the working copy, every
// other bit as last received.
std::uint32_t RequestFlags(std::uint32_t lastFlags, const room::RoomSettings& working);
MSG_KTV_SETROOM_REQ BuildSetRoomRequest(std::int64_t actorId, std::uint32_t lastFlags,
                                        const room::RoomSettings& working);
MSG_KTV_ADMIN_SETPOST_REQ BuildSetPostRequest(std::int64_t actorId, const room::RoomSettings& working);

// The text a bulletin shows: cut at the last marker.
std::wstring ShownBulletin(const std::wstring& bulletin);
bool IsMarkedBulletin(const std::wstring& bulletin);
// What the editor gets of a bulletin, and the bulletin after the editor
// returned `edited` (the marker kept when the old one had it).
std::wstring EditableBulletin(const std::wstring& bulletin);
std::wstring EditedBulletin(const std::wstring& old, const std::wstring& edited);
std::wstring BulletinMarker();

// What the room does for the settings feature beside the core's ports.
class ISettingsRoom {
 public:
  virtual ~ISettingsRoom() = default;
  // A user's link in a line (FormatUserLink).
  virtual std::wstring UserLink(const TUserData& user, const std::wstring& colour) = 0;
  // The address line's place lookup on a worker (prefix + "(" + place + ")").
  virtual void StartAddressLookup(const std::wstring& address, const std::wstring& prefix) = 0;
  // The back office, asked to reload after a notice changed the working copy.
  virtual void SettingsChanged() = 0;
};

// The feature: 257, 282, 283, 292, 293 and the applying of the working copy
// (WM_ROOM_APPLYSETTING).
class RoomSettingsFeature : public room::IRoomFeature {
 public:
  RoomSettingsFeature(room::RoomCore& core, room::IRoomPanes& panes, room::IRoomTransport& transport,
                      room::IRoomPoster& poster, ISettingsRoom& room)
      : m_core(core), m_panes(panes), m_transport(transport), m_poster(poster), m_room(room) {}

  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER&) override {}
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t) override {}
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}

  // WM_ROOM_APPLYSETTING: 1 sends 282, 3 sends 292 from the working copy.
  // Kind 2 (appoint a deputy) is the set-level request's; false for it.
  bool Apply(int kind);
  // The user address query (256).
  void QueryAddress(std::int64_t userId);

  void OnSetRoomReq(const MSG_KTV_SETROOM_REQ& notice);
  void OnAdminSetPostReq(const MSG_KTV_ADMIN_SETPOST_REQ& notice);
  void OnQuerySpecRes(const MSG_KTV_QUERYSPEC_RES& answer);
  const std::wstring& LastQueriedAddress() const { return m_lastAddress; }

 private:
  std::wstring ActorLink(std::int64_t actorId, bool leadingSpace);
  void AddLine(const std::wstring& html, int type);

  room::RoomCore& m_core;
  room::IRoomPanes& m_panes;
  room::IRoomTransport& m_transport;
  room::IRoomPoster& m_poster;
  ISettingsRoom& m_room;
  std::wstring m_lastAddress;
};

}  // namespace admin
