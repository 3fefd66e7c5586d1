/*
 * Routes everything a room receives through three entry points: server envelopes, window messages
 * and timers. A server envelope passes a range check and a check that its connection is still
 * current, then kTable decides whether RoomCore answers it or a chat, media or feature port gets
 * it. Window messages and timers go through plain switches that act on the same ports. Results
 * that must outlast a call go into m_state, which the pacing, clock offset and owner checks read
 * back later. The constructor has to fill the ports first, because the methods after it call
 * through them without null checks.
 */
#include "room/RoomCore.h"

#include <uiskin/Logger.h>

#include "core/AppConfig.h"
#include "proto/ResultCode.h"
#include "room/RoomText.h"
#include "util/Machine.h"
#include "util/TextUtil.h"

namespace room {

namespace {

using G = HandlerGroup;

// FindDispatchEntry returns the first match, so a type should appear once. Adding a kRoom row is
// not enough by itself: without its own branch in Dispatch or a case in OnOtherReply, the message
// falls through to a default that does nothing.
constexpr DispatchEntry kTable[] = {
    {1, G::kRoom, "connect event"},
    {2, G::kRoom, "close event"},
    {29, G::kRoom, "OnHeartBeatRes"},
    {35, G::kRoom, "OnQueryPlatformRes"},
    {37, G::kFeature, "OnQueryUserRes"},
    {257, G::kFeature, "OnQuerySpecRes"},
    {263, G::kMedia, "OnOnlineStateRes"},
    {264, G::kFeature, "OnKickUserReq"},
    {265, G::kFeature, "OnKickUserRes"},
    {266, G::kFeature, "OnSetSpeakReq"},
    {267, G::kFeature, "OnSetSpeakRes"},
    {268, G::kFeature, "OnSetLevelReq"},
    {269, G::kFeature, "OnSetLevelRes"},
    {270, G::kMedia, "OnRescheduleReq"},
    {272, G::kChat, "OnChatMessage"},
    {273, G::kChat, "OnChatMessageRes"},
    {274, G::kFeature, "OnPropNotify"},
    {275, G::kFeature, "OnPropRes"},
    {276, G::kRoom, "OnUserNotify"},
    {278, G::kMedia, "OnUpMicReq"},
    {279, G::kMedia, "OnUpMicRes"},
    {280, G::kMedia, "OnDownMicReq"},
    {281, G::kMedia, "OnDownMicRes"},
    {282, G::kFeature, "OnAdminSetPostReq"},
    {283, G::kFeature, "OnAdminSetPostRes"},
    {285, G::kRoom, "OnQueryRoomRes"},
    {287, G::kMedia, "OnKTVReOpenScheduleRes"},
    {288, G::kMedia, "OnWatchMicReq"},
    {289, G::kMedia, "OnWatchMicRes"},
    {291, G::kMedia, "OnCloseMicRes"},
    {292, G::kFeature, "OnSetRoomReq"},
    {293, G::kFeature, "OnSetRoomRes"},
    {294, G::kMedia, "OnSetMicReq"},
    {295, G::kMedia, "OnSetMicRes"},
    {296, G::kRoom, "OnChangeNotify"},
    {298, G::kMedia, "OnWaitMicReq"},
    {299, G::kMedia, "OnWaitMicRes"},
    {304, G::kFreeOnly, "none"},
    {305, G::kFeature, "OnSongListRes"},
    {306, G::kFeature, "OnAddSongNotify"},
    {307, G::kFeature, "OnEditSongRes"},
    {314, G::kFeature, "OnStampSealReq"},
    {315, G::kFeature, "OnStampSealRes"},
    {316, G::kFeature, "OnAskVChatReq"},
    {317, G::kFeature, "OnAskVChatRes"},
    {318, G::kFeature, "OnAnswerVChatReq"},
    {319, G::kFeature, "OnAnswerVChatRes"},
    {320, G::kFeature, "OnVChatMsg320"},
    {321, G::kFeature, "OnVChatMsg321"},
    {322, G::kMedia, "OnWatchP2PMicReq"},
    {323, G::kMedia, "OnWatchP2PMicRes"},
    {326, G::kFeature, "OnVChatStartReq"},
    {327, G::kFeature, "OnVChatStartRes"},
    {329, G::kFeature, "OnAskPacketRes"},
    {333, G::kFeature, "OnMsg333"},
    {335, G::kRoom, "OnQueryNetStatusRes"},
    {336, G::kFeature, "OnGameInviteReq"},
    {337, G::kFeature, "OnGameInviteRes"},
    {338, G::kFeature, "OnGameAnswerReq"},
    {339, G::kFeature, "OnGameAnswerRes"},
    {342, G::kMedia, "OnReconnectMicReq"},
    {343, G::kMedia, "OnReconnectMicRes"},
    {344, G::kMedia, "OnMsg344"},
    {345, G::kRoom, "OnVerifyCodeRes"},
    {1025, G::kRoom, "OnLoginRes"},
    {1036, G::kFeature, "OnRoomRankRes"},
};

// Pairs an answer type with a printf-style format for ReportAnswerFailure, which passes the same
// two arguments to whichever row matches.
struct FailureText {
  std::uint32_t type;
  const char* text;
};

// A type without a row here logs nothing on failure, though its message can still be shown. A
// format may use at most two integer arguments, the result code and then a 0.
constexpr FailureText kFailureTexts[] = {
    {29, "E_MSG_HEART_BEAT_RES failed,errorcode=0x%x"},
    {35, "E_MSG_QUERY_PLATFORM_RES failed,errorcode=0x%x"},
    {37, "E_MSG_QUERY_USER_RES failed,errorcode=0x%x"},
    {257, "E_MSG_KTV_QUERYSPEC_RES failed,errorcode=0x%x"},
    {265, "E_MSG_KTV_KICKUSER_RES failed,errorcode=0x%x"},
    {267, "E_MSG_KTV_SETSPEAK_RES failed,errorcode=0x%x"},
    {269, "E_MSG_KTV_SETLEVEL_RES failed,errorcode=0x%x"},
    {273, "E_MSG_KTV_MESSEGE_RES failed,errorcode=0x%x"},
    {275, "E_MSG_KTV_PROP_RES failed,errorcode=0x%x"},
    {279, "E_MSG_KTV_UPMIC_RES failed,errorcode=0x%x"},
    {281, "E_MSG_KTV_DOWNMIC_RES failed,errorcode=0x%x"},
    {283, "E_MSG_KTV_ADMIN_SETPOST_RES failed,errorcode=0x%x"},
    {285, "E_MSG_KTV_QUERYROOM_RES failed,errorcode=0x%x"},
    {287, "E_MSG_KTV_REOPENSCHEDULE_RES failed,errorcode=0x%x"},
    {289, "E_MSG_KTV_WATCHMIC_RES failed,errorcode=0x%x,uid=%d"},
    {291, "E_MSG_KTV_CLOSEMIC_RES failed,errorcode=0x%x"},
    {293, "E_MSG_KTV_SETROOM_RES failed,errorcode=0x%x"},
    {295, "E_MSG_KTV_SETMIC_RES failed,errorcode=0x%x"},
    {299, "E_MSG_KTV_WAITMIC_RES failed,errorcode=0x%x"},
    {315, "MSG_KTV_STAMPSEAL_RES failed,errorcode=0x%x"},
    {323, "E_MSG_KTV_WATCHP2PMIC_RES failed,errorcode=0x%x"},
    {329, "E_MSG_KTV_ASK_PACKET_RES failed,errorcode=0x%x"},
    {335, "MSG_KTV_QUERY_NETSTATUS_RES failed,code=%x"},
    {343, "MSG_KTV_RECONNMIC_RES failed,code=%x"},
    {1025, "E_MSG_KTV_LOGIN_RES failed,errorcode=0x%x"},
};

// The logging stand-ins for ports the window did not hand in.
NoRoomPanes g_noPanes;
NoMemberPanel g_noMembers;
NoRoomHost g_noHost;
NoRoomTransport g_noTransport;
NoRoomTimers g_noTimers;
NoRoomPoster g_noPoster;
const IClock g_clock;
const NoNetworkProbe g_network;
const NoRoomSettingsView g_settings;
NoChatHandler g_noChat;
NoMediaHandler g_noMedia;
IFeatureHandler g_noFeatures;

template <class T, class U>
T* Or(T* port, U& fallback) {
  return port ? port : &fallback;
}

}  // namespace

std::span<const DispatchEntry> DispatchTable() { return kTable; }

// A linear scan. The pointer refers to the constant table, so it stays valid and is not to be
// freed; null means the type has no handler.
const DispatchEntry* FindDispatchEntry(std::uint32_t type) {
  for (const DispatchEntry& e : kTable)
    if (e.type == type) return &e;
  return nullptr;
}

// The cast to unsigned makes a negative code print as its 32-bit pattern: without a table text, -1
// gives "ffffffff".
std::wstring ResultText(int result) {
  if (const wchar_t* text = GetResultCodeText(result)) return text;
  return FormatWString(L"%0x", static_cast<unsigned>(result));
}

void ReportAnswerFailure(std::uint32_t type, int result, IRoomPanes& panes, bool showMessage) {
  if (showMessage) {
    const std::wstring text = ResultText(result);
    // A code whose table text is an empty string shows no line, but the log entry below is still
    // written.
    if (!text.empty()) panes.AddSystemMessage(text);
  }
  for (const FailureText& f : kFailureTexts)
    if (f.type == type) {
      // The extra 0 fills the uid placeholder in the text of type 289; the other formats have one
      // placeholder and ignore it.
      LOGGER_ERROR(f.text, static_cast<unsigned>(result), 0);
      return;
    }
}

// After this no port is null, so the other methods test only whether a transport is connected, not
// whether the port exists. m_state.own is not covered by this and can still be null.
RoomCore::RoomCore(RoomPorts ports) : m_ports(ports) {
  m_ports.panes = Or(m_ports.panes, g_noPanes);
  m_ports.members = Or(m_ports.members, g_noMembers);
  m_ports.host = Or(m_ports.host, g_noHost);
  m_ports.transport = Or(m_ports.transport, g_noTransport);
  m_ports.timers = Or(m_ports.timers, g_noTimers);
  m_ports.poster = Or(m_ports.poster, g_noPoster);
  if (!m_ports.clock) m_ports.clock = &g_clock;
  if (!m_ports.network) m_ports.network = &g_network;
  if (!m_ports.settings) m_ports.settings = &g_settings;
  m_ports.chat = Or(m_ports.chat, g_noChat);
  m_ports.media = Or(m_ports.media, g_noMedia);
  m_ports.features = Or(m_ports.features, g_noFeatures);
  // The probes are wrapped, not called, so the devices are queried when the probe is used and not
  // while the room is being built.
  m_hasCamera = [] { return HasCamera(); };
  m_hasMicrophone = [] { return HasMicrophone(); };
}

RoomCore::~RoomCore() { Shutdown(); }

// The destructor calls this again after the window has, so stopping the watchdog must be
// repeatable. The pointer is null until a watchdog has been created.
void RoomCore::Shutdown() {
  if (m_watchdog) m_watchdog->Stop();
}

// Frees any record the core kept before, so the pointer passed in must not be that record. From
// here on, writes through m_state.own change the caller's record as well.
void RoomCore::SetOwnUser(TUserData* shared) {
  m_ownStore.reset();
  m_state.own = shared;
}

// The copy is made before the old stored record is released, so passing the record currently in
// use works.
void RoomCore::SetOwnUser(const TUserData& own) {
  m_ownStore = std::make_unique<TUserData>(own);
  m_state.own = m_ownStore.get();
}

void RoomCore::SetLoginRequest(const MSG_KTV_LOGIN_REQ& request) { m_state.loginRequest = request; }

void RoomCore::SetDeviceProbes(std::function<bool()> camera, std::function<bool()> microphone) {
  m_hasCamera = std::move(camera);
  m_hasMicrophone = std::move(microphone);
}

void RoomCore::OnServerMessage(unsigned message, std::unique_ptr<RvComEnvelope> envelope) {
  // The envelope and the record it owns are freed when this returns, in
  // every case: handled, without a handler, or stale.
  if (!envelope || message < WM_RVCOM_MSG || message > WM_RVCOM_MSG_LAST) return;
  const std::uint32_t type = message - WM_RVCOM_MSG;
  // Messages already queued when a connection is replaced can still arrive. Without this check, a
  // late close event of the old connection would run OnCloseEvent against the new one.
  if (!m_ports.transport->IsCurrent(*envelope)) {
    LOGGER_DEBUG("room: message %u of a replaced connection dropped", type);
    return;
  }
  Dispatch(type, *envelope);
}

// The envelope is only lent to the handlers. Record returns null when the envelope does not hold
// the requested record, and such a message is dropped without a log line.
void RoomCore::Dispatch(std::uint32_t type, const RvComEnvelope& envelope) {
  const DispatchEntry* entry = FindDispatchEntry(type);
  if (!entry) return;  // no handler: the envelope is freed by the caller
  switch (entry->group) {
    case G::kRoom:
      if (type == RVCOM_EVT_CONNECT) {
        // Types 1 and 2 count only when the envelope is marked as an event; anything else carrying
        // those numbers is ignored.
        if (envelope.IsEvent()) OnConnectEvent();
      } else if (type == RVCOM_EVT_CLOSE) {
        if (envelope.IsEvent()) OnCloseEvent();
      } else if (type == E_MSG_KTV_LOGIN_RES) {
        OnLoginRes(envelope);
      } else if (type == E_MSG_KTV_USER_NOTIFY) {
        if (const auto* notify = envelope.Record<MSG_KTV_USER_NOTIFY>()) OnUserNotify(*notify);
      } else if (type == E_MSG_KTV_CHANGE_NOTIFY) {
        if (const auto* notice = envelope.Record<MSG_KTV_CHANGE_NOTIFY>()) OnChangeNotify(*notice);
      } else {
        OnOtherReply(type, envelope);
      }
      break;
    case G::kChat:
      m_ports.chat->OnServerMessage(type, envelope);
      break;
    case G::kMedia:
      m_ports.media->OnServerMessage(type, envelope);
      break;
    case G::kFeature:
      m_ports.features->OnServerMessage(type, envelope);
      break;
    case G::kFreeOnly:
      break;
  }
}

void RoomCore::OnHeartBeatRes() { m_state.lastAnswerMs.store(m_ports.clock->NowMs()); }

// Each case looks at the record first and ignores the reply when there is none. Negative results
// are failures, so a result of 0 or more counts as success in the heartbeat and platform cases.
void RoomCore::OnOtherReply(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_HEART_BEAT_RES:
      if (const auto* res = envelope.Record<MSG_HEART_BEAT_RES>()) {
        // Returning here leaves the last-answer tick unrenewed, so a refused heartbeat does not
        // count as a sign of life.
        if (res->result < 0) return ReportAnswerFailure(type, res->result, *m_ports.panes);
        OnHeartBeatRes();
        // The field is the server's clock in seconds. An answer without one
        // (0) keeps the offset: taken as is it would put the room's clock
        // back to 1970.
        if (res->interval != 0) {
          m_serverGmt = res->interval;
          // Local time minus server time: with the local clock at 1000 and the server at 940 the
          // offset is 60, and subtracting it from local time gives server time.
          m_state.serverTimeOffset = m_ports.clock->WallSeconds() - res->interval;
        }
      }
      break;
    case E_MSG_QUERY_PLATFORM_RES:
      if (const auto* res = envelope.Record<MSG_QUERY_PLATFORM_RES>()) {
        if (res->result < 0) return ReportAnswerFailure(type, res->result, *m_ports.panes);
        // Replaces the whole list, so an answer without platforms empties it.
        m_state.platforms.assign(res->platforms.begin(), res->platforms.end());
      }
      break;
    case E_MSG_KTV_QUERYROOM_RES:
      if (const auto* res = envelope.Record<MSG_KTV_QUERYROOM_RES>(); res && res->result < 0) {
        // Logs only, because the fixed line below takes the place of the result-code text;
        // otherwise the user would see two messages.
        ReportAnswerFailure(type, res->result, *m_ports.panes, false);
        m_ports.panes->AddSystemMessage(L"此房间不存在！");
      }
      break;
    case E_MSG_KTV_QUERY_NETSTATUS_RES:
      if (const auto* res = envelope.Record<MSG_KTV_QUERY_NETSTATUS_RES>(); res && res->result < 0)
        ReportAnswerFailure(type, res->result, *m_ports.panes, false);
      break;
    case E_MSG_KTV_VERIFYCODE_RES:
      if (const auto* res = envelope.Record<MSG_KTV_VERIFYCODE_RES>()) {
        // The code has its top bit set, so it is cast to the signed form that result holds,
        // -2147418076.
        if (res->result == static_cast<std::int32_t>(0x80010024)) {
          m_state.verificationPending = false;
          m_ports.host->ShowPromptBox(L"验证错误次数太多", {}, {});
        } else if (res->result == 0) {
          m_ports.panes->AddSystemTip(L"验证码校验成功", kTipColour);
        }
      }
      break;
    default:
      break;
  }
}

void RoomCore::OnTimer(unsigned id) {
  switch (id) {
    case kTimerRelogin:
      // Killed before Reconnect, so that a relogin timer armed during that call is not cancelled
      // by this line.
      m_ports.timers->KillTimer(kTimerRelogin);
      m_ports.panes->AddSystemTip(L"正在重新登录....", kTipColour);
      m_ports.host->Reconnect();
      break;
    case kTimerNotices:
      // This timer is not killed here, unlike the one-shot timers. The line type travels as wParam
      // and comes back in OnRoomMessage, which hands it to the notice list.
      m_ports.poster->Post(kWmShowNotices, kLineNotice, 0);
      break;
    case kTimerReopenMedia: {
      // One shot: ask the room server for the media addresses again.
      m_ports.timers->KillTimer(kTimerReopenMedia);
      // Stays -1 when there is no transport, so the trace line shows that nothing was sent.
      int sent = -1;
      if (m_ports.transport->HasTransport()) {
        MSG_KTV_REOPENSCHEDULE_REQ req;
        // Without an own record the mode is 0; otherwise only the low byte is sent, as the field
        // is one byte wide.
        req.mediaRecvMode = static_cast<std::uint8_t>(m_state.own ? m_state.own->mediaRecv & 0xFF : 0);
        req.ipclass = static_cast<std::uint8_t>(m_state.networkClass & 0xFF);
        req.port = 10010;
        req.address = u"0.0.0.0";
        sent = m_ports.transport->Send(E_MSG_KTV_REOPENSCHEDULE_REQ, req, false);
      }
      LOGGER_TRACE("send MSG_KTV_REOPENSCHEDULE_REQ result=%d", sent);
      break;
    }
    case kTimerReconnectMic:
      // One shot: the own broadcast's encoder was lost; a zeroed request.
      m_ports.timers->KillTimer(kTimerReconnectMic);
      if (m_ports.transport->HasTransport()) {
        LOGGER_TRACE("send MSG_KTV_RECONNMIC_REQ");
        if (const int ret = m_ports.transport->Send(E_MSG_KTV_RECONNMIC_REQ, MSG_KTV_RECONNMIC_REQ{}, false); ret < 0)
          LOGGER_ERROR("send MSG_KTV_RECONNMIC_REQ failed,ret=%d", ret);
      }
      break;
    case kTimerDecoders:
    case kTimerUpMicRetry:
      m_ports.media->OnTimer(id);
      break;
    case kTimerGiftQueue:
    case kTimerStamps:
    case kTimerGroupGift:
      m_ports.features->OnTimer(id);
      break;
    default:
      break;
  }
}

// A handled message always yields result 0, even when a condition inside made it do nothing. False
// leaves the message to the window.
bool RoomCore::OnRoomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
  result = 0;
  switch (message) {
    case kWmHeartbeatDue:
      if (m_ports.transport->HasTransport()) m_ports.transport->Send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}, false);
      return true;
    case kWmHideStripOrTip: {
      const std::uint64_t now = m_ports.clock->NowMs();
      // The tick is not cleared after hiding, so later messages hide the strip again until
      // NoteLuckyStripShown renews it. At 9999 ms it stays, at 10000 ms it goes; the tip below
      // follows the same rule.
      if (now - m_state.luckyStripShownMs.load() >= 10000) m_ports.panes->HideLuckyStrip();
      if (now - m_state.tipSetMs.load() >= 10000) m_ports.panes->SetLayoutTip(0, L"");
      return true;
    }
    case kWmNetLost:
      // Other wParam values are accepted but show nothing.
      if (wParam == 2) m_ports.panes->AddSystemTip(L"请检查您的网络连接是否正常.", kTipColour);
      return true;
    case kWmShowNotices:
      m_ports.panes->AddRoomNoticeList(m_state.notices, static_cast<int>(wParam));
      return true;
    case kWmResourceBusy:
      m_ports.panes->AddSystemMessage(
          L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp; 所需要的资源正在下载，请稍后重试。 </font></dt>");
      return true;
    case kWmSetManualMic:
      if (m_state.own) m_state.own->manualPrivateMic = static_cast<int>(lParam);
      return true;
    case kWmOwnerCommand: {
      // The level comes from the room's user table, not from the own record. A user not yet in the
      // table gets -1 and therefore the refusal text.
      const TUserData* own = m_state.own ? m_users.Find(m_state.own->userId) : nullptr;
      const int level = own ? own->GetRoomLevel() : -1;
      if (level == 19 || level == 20 || level == 21 || level == 27)
        m_ports.host->PostCommand(32828);
      else
        m_ports.panes->AddSystemMessage(GetAppString(10318).str());
      return true;
    }
    case kWmSetOnlineState: {
      const std::uint64_t now = m_ports.clock->NowMs();
      // The flag lets the first request through whatever the clock reads. After a request at
      // 100000 ms, one at 159999 is refused and one at 160000 passes. A refusal does not move the
      // tick, so repeated clicks do not lengthen the wait.
      if (m_state.onlineStateRequested && now - m_state.lastOnlineStateRequestMs < 60000) {
        m_ports.panes->AppendPublic(
            WrapStyle1(L"<dt><font style = \"font-size:13px\">[系统消息]：</font><font style=\"font-size:13px\" "
                       L"color=\"#FF0000\" >操作太频繁，请稍后再试！</font></dt>"),
            kLineSystem);
        return true;
      }
      m_state.onlineStateRequested = true;
      m_state.lastOnlineStateRequestMs = now;
      MSG_KTV_ONLINESTATE_REQ req;
      req.val0 = m_state.OwnId();
      req.state = static_cast<std::uint32_t>(wParam);
      if (m_ports.transport->HasTransport()) m_ports.transport->Send(E_MSG_KTV_ONLINESTATE_REQ, req, false);
      return true;
    }
    case kWmCollectResult: {
      static constexpr const wchar_t* kCollect[] = {L"收藏房间失败.", L"收藏房间成功.", L"房间已收藏.",
                                                    L"收藏的房间不存在或已经被当前平台删除."};
      static constexpr const wchar_t* kRemove[] = {L"取消收藏房间失败.", L"取消收藏房间成功.", L"该房间未收藏.",
                                                   L"取消收藏的房间不存在或已经被当前平台删除."};
      // wParam is the outcome index and lParam picks the table: 1 with lParam 0 gives the text for
      // a successful removal. The value is unsigned, so one bound check keeps the index within the
      // four texts.
      if (wParam < 4) m_ports.panes->AddSystemTip(lParam != 0 ? kCollect[wParam] : kRemove[wParam], kTipColour);
      return true;
    }
    case kWmPromptRegistration:
      // Only a signed-in record with lobby level 0 or below is prompted; with no own record
      // nothing happens.
      if (m_state.own && m_state.own->lobbyLevelIndex <= 0) m_ports.host->Command(L"PROMPT_VISITOR_REG", 0);
      return true;
    case kWmPromptAuth:
      m_ports.host->Command(L"PROMPT_USER_AUTH", 0);
      return true;
    default:
      return false;
  }
}

// Neither reads nor sets the pacing fields, so a call here does not use up the user's own one
// request per minute.
void RoomCore::SendOnlineState(int state) {
  if (!m_ports.transport->HasTransport()) return;
  MSG_KTV_ONLINESTATE_REQ req;
  req.state = static_cast<std::uint32_t>(state);
  m_ports.transport->Send(E_MSG_KTV_ONLINESTATE_REQ, req, false);
}

// Emptiness is tested on the bare line before wrapping, so a builder that returns an empty string
// adds nothing to the pane.
void RoomCore::ShowPublicLine(const std::wstring& line, int lineType) {
  if (!line.empty()) m_ports.panes->AppendPublic(WrapStyle1(line), lineType);
}

void RoomCore::ShowBottomLine(const std::wstring& line, int lineType) {
  if (!line.empty()) m_ports.panes->AppendBottom(WrapStyle1(line), lineType);
}

}  // namespace room
