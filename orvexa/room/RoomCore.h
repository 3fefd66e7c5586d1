// The logic of one open room, apart from its windows: the dispatch of every
// server message, the room window messages it owns, room login and
// re-login, the user table, timers and the heartbeat watchdog, the user
// notifications and the change notices.
//
// The room window (CChatRoomWnd) owns one RoomCore, hands it its ports and
// feeds it: every WM_RVCOM_MSG + type envelope (OnServerMessage), its
// WM_USER messages (OnRoomMessage), its timers (OnTimer). User-interface
// thread only, except where a port says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "QnComSession/RvComSession.h"
#include "room/RoomHandlers.h"
#include "room/RoomPorts.h"
#include "room/RoomState.h"
#include "room/UserTable.h"
#include "room/Watchdog.h"

namespace room {

// Timers of the room window.
enum RoomTimer : unsigned {
  kTimerGiftQueue = 41,
  kTimerDecoders = 44,
  kTimerStamps = 45,
  kTimerReopenMedia = 202,
  kTimerRelogin = 207,
  kTimerUpMicRetry = 209,
  kTimerReconnectMic = 210,
  kTimerGroupGift = 211,
  kTimerNotices = 212,
};

// Room window messages the logic handles (WM_USER + n).
enum RoomMessage : unsigned {
  kWmOwnerCommand = 1024 + 127,
  kWmSetManualMic = 1024 + 181,
  kWmResourceBusy = 1024 + 190,
  kWmShowNotices = 1024 + 223,
  kWmSetOnlineState = 1024 + 355,
  kWmCollectResult = 1024 + 366,
  kWmPromptRegistration = 1024 + 368,
  kWmPromptAuth = 1024 + 1210,
};

// Who handles a received type.
enum class HandlerGroup { kRoom, kChat, kMedia, kFeature, kFreeOnly };

struct DispatchEntry {
  std::uint32_t type;
  HandlerGroup group;
  const char* handler;  // the handler's name, for logs and tests
};

// The whole vocabulary of received types; any other type has no handler.
std::span<const DispatchEntry> DispatchTable();
const DispatchEntry* FindDispatchEntry(std::uint32_t type);

struct RoomPorts {
  IRoomPanes* panes = nullptr;
  IMemberPanel* members = nullptr;
  IRoomHost* host = nullptr;
  IRoomTransport* transport = nullptr;
  IRoomTimers* timers = nullptr;
  IRoomPoster* poster = nullptr;
  const IClock* clock = nullptr;
  const INetworkProbe* network = nullptr;
  const IRoomSettingsView* settings = nullptr;
  IChatHandler* chat = nullptr;
  IMediaHandler* media = nullptr;
  IFeatureHandler* features = nullptr;
};

class RoomCore {
 public:
  // Null ports take defaults that log once and do nothing.
  explicit RoomCore(RoomPorts ports);
  ~RoomCore();
  RoomCore(const RoomCore&) = delete;
  RoomCore& operator=(const RoomCore&) = delete;

  // ---- Data from the lobby ----
  // The signed-in user's record, owned by the lobby and shared with it (it
  // outlives the room); null for none.
  void SetOwnUser(TUserData* shared);
  // A room without a lobby (tests, benchmarks): the core keeps the record.
  void SetOwnUser(const TUserData& own);
  void SetLoginRequest(const MSG_KTV_LOGIN_REQ& request);
  void SetLobbyRoomId(int roomId) { m_state.lobbyRoomId = roomId; }
  void SetSessionId(const std::wstring& sessionId) { m_state.sessionId = sessionId; }
  void SetNetworkClass(int networkClass) { m_state.networkClass = networkClass; }
  // The VIP page the closed-room refusal links to (the site setting "vip").
  void SetVipPageUrl(const std::wstring& url) { m_vipPageUrl = url; }
  // Camera and microphone probes of the connect event (defaults: the
  // machine's devices).
  void SetDeviceProbes(std::function<bool()> camera, std::function<bool()> microphone);
  // "major.minor.build.revision" sent as "version" (default: the client's).
  void SetClientVersionText(const std::wstring& text) { m_versionText = text; }
  // The watchdog's wake period (tests shorten it).
  void SetWatchdogWakeMs(std::uint64_t ms) { m_watchdogWakeMs = ms; }

  // ---- Input from the window ----
  // A WM_RVCOM_MSG + type message: the envelope is handled and freed here.
  void OnServerMessage(unsigned message, std::unique_ptr<RvComEnvelope> envelope);
  // A room window message; true when handled (result set).
  bool OnRoomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result);
  void OnTimer(unsigned id);
  // The window goes: stops the watchdog. Shows nothing.
  void Shutdown();

  // The lucky strip was shown, the layout's tip was set: the watchdog hides
  // each 10 s later.
  void NoteLuckyStripShown() { m_state.luckyStripShownMs.store(m_ports.clock->NowMs()); }
  void NoteLayoutTipSet() { m_state.tipSetMs.store(m_ports.clock->NowMs()); }
  // The lobby's "ONLIE_STATE": 262 with the state, everything else zero
  // (no pacing: the user's own menu goes through kWmSetOnlineState).
  void SendOnlineState(int state);

  // ---- What others read ----
  UserTable& Users() { return m_users; }
  const UserTable& Users() const { return m_users; }
  RoomState& State() { return m_state; }
  // The server time of the login answer ("GMT"), then of each heartbeat answer.
  std::int64_t ServerTime() const { return m_serverGmt; }
  const RoomState& State() const { return m_state; }
  HeartbeatWatchdog* Watchdog() { return m_watchdog.get(); }

  // ---- Handlers (public for the window's own callers and tests) ----
  void OnConnectEvent();
  void OnCloseEvent();
  void OnLoginRes(const RvComEnvelope& envelope);
  void OnUserNotify(const MSG_KTV_USER_NOTIFY& notify);
  void OnChangeNotify(const MSG_KTV_CHANGE_NOTIFY& notice);
  void OnHeartBeatRes();
  // The replies the room keeps for itself: 29, 35, 285, 335, 345.
  void OnOtherReply(std::uint32_t type, const RvComEnvelope& envelope);
  // Change-notice parsers.
  void ApplyOwnValueNotice(std::int64_t userId, int kind, const std::wstring& value);
  void OnChestNotice(const std::wstring& value);
  void OnForceDownMicNotice(const std::wstring& value);
  void OnManagerNotice(const std::wstring& value);
  void OnMajorNotice(const std::wstring& value, bool live);
  void OnRoomFlagNotice(const std::wstring& value);
  void OnNotifyNotice(const std::wstring& value);
  void OnRedPackNotice(const std::wstring& value);

  // The login request's process-wide sequence counter (starts at 10000).
  static std::uint16_t NextLoginSequence();

 private:
  void Dispatch(std::uint32_t type, const RvComEnvelope& envelope);
  void HandleRefusal(int result);
  void ApplyRoomRecord(const IE_ROOMINFO& room);
  void ApplyRoomFlags(std::int32_t flags);
  void ShowPublicLine(const std::wstring& line, int lineType);
  void ShowBottomLine(const std::wstring& line, int lineType);
  void DeliverByPlace(int place, const std::wstring& html);
  TUserData FillUser(const IE_USER& member);
  TUserData MarkedCopy(const TUserData& user) const;
  // Whether the id is one the room marks (mayor, mayoress, the room's VIP).
  bool IsMarked(std::int64_t id) const;
  void ApplyMarks(TUserData& user) const;
  void RecordTitlePictures(const IE_USER& member);
  void ReshowMarked(std::int64_t id);
  int DisplayLevel(const TUserData& user, bool enterNotice) const;

  RoomPorts m_ports;
  RoomState m_state;
  UserTable m_users;
  std::unique_ptr<HeartbeatWatchdog> m_watchdog;
  std::uint64_t m_watchdogWakeMs = 5000;
  std::wstring m_vipPageUrl;
  std::wstring m_versionText;
  std::function<bool()> m_hasCamera;
  std::function<bool()> m_hasMicrophone;
  std::int64_t m_serverGmt = 0;
  std::map<std::int64_t, std::wstring> m_titlePictures;
  std::unique_ptr<TUserData> m_ownStore;
  // What the first login of this window showed of the room record.
  bool m_roomRecordShown = false;
  std::vector<std::wstring> m_shownNotices;
  std::wstring m_shownWhisper;
};

}  // namespace room
