/*
 * Runs the media of a room: who is on which microphone, which window shows whom, and the encoders
 * and decoders behind it. Server records enter through OnServerMessage, window messages through
 * OnRoomMessage and timers through OnRoomTimer; user actions just send requests, and the state
 * changes when the server's notice arrives. The reopen answer starts the decoder's stream, a
 * reschedule request starts the own upload. Library callbacks post to the room window instead of
 * touching this state. m_micWindows links a user to the window that gets the later media and leave
 * messages, and m_ownMicIndex is -1 off the microphone.
 */
#include "RoomMedia.h"

#include "OneOnOne.h"

#include "VideoSurface.h"

#include <QnComSession/RvComSession.h>
#include <audio/AudioConfig.h>
#include <core/AppConfig.h>
#include <platform/path.h>
#include <platform/unicode.h>
#include <platform/window.h>
#include <records/Records.h>
#include <uiskin/Logger.h>
#include <util/TextUtil.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace media {

namespace {

// Capacity handed to the library for a decoder's snapshot; SnapshotOf also caps the written size
// with it.
constexpr int kSnapshotBufferBytes = 506880;
constexpr int kLineSystem = 13;

// Refusal lines of the microphone menu and checks.
const wchar_t* const kOnPublicMic =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在公麦上</font></dt>";
const wchar_t* const kOnPrivateMic =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在私麦上</font></dt>";
const wchar_t* const kOnShowMic =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在表演麦上</font></dt>";
const wchar_t* const kQueuedPublic =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您当前正在排麦,请先取消排麦,再上公麦</font></dt>";
const wchar_t* const kInOneOnOne =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您已在一对一视频中</font></dt>";
const wchar_t* const kPublicFull = L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 公麦已满</font></dt>";
const wchar_t* const kNoPublicRight =
    L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您无权限上公麦</font></dt>";
const wchar_t* const kNoPrivateRight =
    L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您无权限上私麦</font></dt>";
const wchar_t* const kQueuedPrivate =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 你当前正在排麦,请先取消排麦,再上私麦</font></dt>";
const wchar_t* const kPrivateFull = L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 私麦已满</font></dt>";
const wchar_t* const kNoShowRight =
    L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您无权限上表演麦</font></dt>";
const wchar_t* const kQueuedShow =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 您当前正在排麦,请先取消排麦,再上表演麦</font></dt>";
const wchar_t* const kOneOnOneMenu =
    L"<dt><font style=\"font-size:13px\">[系统提示] &nbsp;&nbsp;您已在一对一视频中</font></dt>";
const wchar_t* const kUserInOneOnOne =
    L"<dt><font style=\"font-size:13px\" >[系统消息]：用户当前正在一对一视频中</font></dt>";
const wchar_t* const kUserLeft = L"<dt>%s<font style=\"font-size:13px\">该用户已经离开房间</font></dt>";
const wchar_t* const kSystemUp = L"<dt>%s<font style=\"font-size:13px\">%s被系统自动排上麦，开始主持节目</font></dt>";
const wchar_t* const kSystemDown = L"<dt>%s<font style=\"font-size:13px\">%s被系统自动下麦，停止主持节目</font></dt>";
const wchar_t* const kConnected = L"<dt><font style=\"font-size:13px\">[系统消息]: 成功连接到%s的私聊视频</font></dt>";
const wchar_t* const kLinkColour = L"#0090FF";
const wchar_t* const kTipColour = L"#5BB2F4";
// Compared by exact name, spaces included, and in this order: an earlier name wins over a later
// one wherever the devices stand in the library's list.
const wchar_t* const kPreferredCameras[] = {L"OrbCap Capture", L"LynxCap  Capture", L"Virtual Cam", L"Kestrel Cam",
                                            L"Tessel Capture"};

// Keeps the low 32 bits of a user id. m_micWindows and m_pendingWatch are keyed by this value, so
// each lookup there has to go through it; m_streamIds uses the full id.
std::int32_t Uid32(std::int64_t id) { return static_cast<std::int32_t>(id); }

CString Text(int id) { return GetAppString(id); }

// Both arguments are always passed. A format with a single %s ignores the second, so one helper
// serves the one-name and the two-name prompts.
CString Fmt(const CString& format, const wchar_t* a, const wchar_t* b = L"") {
  CString s;
  s.Format(format.GetString(), a, b);
  return s;
}

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A 24-byte plain element read as a microphone entry.
MicEntry EntryOfPlain(const IE_PLAIN24& p) {
  MicEntry e;
  // The id travels as two words, low half first: words 5 and 1 make 1 * 4294967296 + 5 =
  // 4294967301. OnReconnectMicReq builds its entry in the same layout.
  e.userId = static_cast<std::int64_t>(static_cast<std::uint64_t>(p.words[1]) << 32 | p.words[0]);
  e.ssrc = p.words[2];
  e.kind = static_cast<int>(p.words[3]);
  e.flags = static_cast<int>(p.words[4] & 0xFF);
  e.time = static_cast<std::int32_t>(p.words[5]);
  // Marks that word 5 holds a time, so OnUpMicReq works out a countdown; an entry taken from an
  // IE_MIC does not set this.
  e.hasTime = true;
  return e;
}

std::string Narrow(const CString& text) { return CStringA(text).GetString(); }

void CopyGuid(const std::vector<std::uint8_t>& extra, std::uint8_t out[16]) {
  // The output is cleared first, so a short id is padded with zeros: ten bytes leave the last six
  // at 0. Bytes beyond the sixteenth are dropped.
  std::memset(out, 0, 16);
  std::memcpy(out, extra.data(), std::min<size_t>(extra.size(), 16));
}

}  // namespace

RoomMedia::RoomMedia(IMediaRoomHost& host, IMediaPanels& panels, IMediaLib& lib)
    : m_host(host), m_panels(panels), m_lib(lib) {
  // Kept in an atomic, because the library's threads need the window to post to and must not call
  // the host. A callback that finds it null posts nothing.
  m_roomHwnd = host.RoomHwnd();
  m_lib.Init();
  // The first decoder serves the room's microphones, the second the one-on-one. They are separate
  // so that ending a one-on-one can delete its decoder without touching the room's streams. Init
  // has to come before either is made.
  m_decoder = m_lib.NewDecoder();
  m_decoder2 = m_lib.NewDecoder();
  const CString skin = host.SkinFolder();
  m_lib.SetGlobalProp("WAITPIC", JoinSkinPath(skin, L"PVideo/waitpic.png"));
  m_lib.SetGlobalProp("NOVIDEO", JoinSkinPath(skin, L"PVideo/novideo.png"));
  // Every five seconds this timer gives both decoders their OnTimer call.
  m_host.SetRoomTimer(kTimerDecoders, 5000);
}

RoomMedia::~RoomMedia() {
  // The timer goes first, since its handler uses the decoders. The uploads stop next, while this
  // object still exists to receive their callbacks, and the decoders follow.
  m_host.KillRoomTimer(kTimerDecoders);
  StopOwnUpload();
  DeleteVChatEncoder();
  DestroyDecoder();
  if (m_decoder2) {
    m_lib.StopStream(m_decoder2);
    m_lib.DeleteDecoder(m_decoder2);
    m_decoder2 = 0;
  }
}

// ---------------------------------------------------------------------------
// Small helpers

TUserData* RoomMedia::Own() { return m_host.FindUser(m_host.OwnUserId()); }

CString RoomMedia::UserLink(const TUserData& user) { return m_host.FormatUserLink(user, kLinkColour); }

CString RoomMedia::MicPicture() {
  CString s;
  // As an address the page loads: percent-encoded, whatever the folder's name.
  const CString url(FileUrlOf(JoinSkinPath(m_host.SkinFolder(), L"ChatRoomH/shangmai.png").str()));
  s.Format(L"<img src = \"%s\"/>", url.GetString());
  return s;
}

int RoomMedia::Send(std::uint32_t type, const records::MsgRecord& body, std::int64_t cookie,
                    const qncom_context_header* header) {
  // The cookie is carried as a pointer-sized number and read back from the answer's envelope. What
  // it means depends on the request: a user id for WATCHMIC, a channel for WATCHP2PMIC. A header
  // is given when the record answers a request of the server. Callers treat a negative return as
  // not sent.
  return m_host.SendRoomRequest(type, body, reinterpret_cast<void*>(static_cast<std::intptr_t>(cookie)), header);
}

void RoomMedia::SendWatch(std::int64_t userId, int channel, int flags) {
  MSG_KTV_WATCHMIC_REQ req;
  req.srcid = m_host.OwnUserId();
  req.targetid = userId;
  req.micidx = static_cast<std::uint32_t>(channel);
  req.closedMedia = static_cast<std::uint32_t>(flags);
  // The user id doubles as the cookie, because that is how OnWatchMicRes learns whom the answer is
  // about.
  Send(E_MSG_KTV_WATCHMIC_REQ, req, userId);
}

void RoomMedia::ShowPrompt(const CString& html) {
  if (!html.IsEmpty()) m_host.AddPromptLine(html);
}

void RoomMedia::ShowFailure(std::int32_t code, const char* name, const CString& text) {
  LOGGER_WRITE(LOG_LEVEL_ERROR, "%s failed,errorcode=0x%x", name, static_cast<unsigned>(code));
  m_host.AddSystemMessage(text);
}

void RoomMedia::StopOwnUpload() {
  // May be called at any time: without an encoder it does nothing, and the handle is cleared at
  // the end, so a second call does nothing either. The own audio and video states are left as they
  // are; OnRescheduleReq relies on that to reopen the sound with a new encoder.
  if (!m_encoder) return;
  m_lib.StopVideo(m_encoder);
  m_lib.StopAudio(m_encoder);
  m_lib.DeleteEncoder(m_encoder);
  m_encoder = 0;
}

// ---------------------------------------------------------------------------
// Dispatch

bool RoomMedia::OnServerMessage(std::uint32_t type, const RvComEnvelope& env) {
  // Tries the answer types in turn and reads the result of the one the envelope holds. A record of
  // none of these types gives 0, which reads as success, so the callers check env.record first.
  const auto result = [&env]() -> std::int32_t {
    // Every answer handled here is a result-first record.
    if (auto* r = env.Record<MSG_KTV_UPMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_DOWNMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_WAITMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_WATCHMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_WATCHP2PMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_SETMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_CLOSEMIC_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_ONLINESTATE_RES>()) return r->result;
    if (auto* r = env.Record<MSG_KTV_RECONNMIC_RES>()) return r->result;
    return 0;
  };
  switch (type) {
    case E_MSG_KTV_UPMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_UPMIC_REQ>()) OnUpMicReq(*r);
      return true;
    case E_MSG_KTV_UPMIC_RES:
      if (env.record) OnUpMicRes(result());
      return true;
    case E_MSG_KTV_DOWNMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_DOWNMIC_REQ>()) OnDownMicReq(*r);
      return true;
    case E_MSG_KTV_DOWNMIC_RES:
      if (env.record) OnDownMicRes(result());
      return true;
    case E_MSG_KTV_WAITMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_WAITMIC_REQ>()) OnWaitMicReq(*r);
      return true;
    case E_MSG_KTV_WAITMIC_RES:
      if (env.record) OnWaitMicRes(result());
      return true;
    case E_MSG_KTV_REOPENSCHEDULE_RES:
      if (auto* r = env.Record<MSG_KTV_REOPENSCHEDULE_RES>()) OnKTVReOpenScheduleRes(*r);
      return true;
    case E_MSG_KTV_RESCHEDULE_REQ:
      if (auto* r = env.Record<MSG_KTV_RESCHEDULE_REQ>()) OnRescheduleReq(*r, env.Header());
      return true;
    case E_MSG_KTV_WATCHMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_WATCHMIC_REQ>()) OnWatchMicReq(*r, env.Header());
      return true;
    case E_MSG_KTV_WATCHMIC_RES:
      if (env.record) OnWatchMicRes(result(), static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(env.cookie)));
      return true;
    case E_MSG_KTV_WATCHP2PMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_WATCHP2PMIC_REQ>()) OnWatchP2PMicReq(*r, env.Header());
      return true;
    case E_MSG_KTV_WATCHP2PMIC_RES:
      // A failure is only logged; a grant refreshes the one-on-one window of that channel.
      if (env.record && result() < 0)
        LOGGER_WRITE(LOG_LEVEL_ERROR, "E_MSG_KTV_WATCHP2PMIC_RES failed,errorcode=0x%x",
                     static_cast<unsigned>(result()));
      else if (env.record && m_oneOnOne)
        m_oneOnOne->PostMediaStateToChannel(static_cast<int>(reinterpret_cast<std::intptr_t>(env.cookie)), 0, 0);
      return true;
    case E_MSG_KTV_SETMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_SETMIC_REQ>()) OnSetMicReq(*r);
      return true;
    case E_MSG_KTV_SETMIC_RES:
    case E_MSG_KTV_CLOSEMIC_RES: {
      // Success needs no step here, as the change itself arrives as a notice. A failure without a
      // text of its own is shown as its code in hexadecimal.
      if (!env.record || result() >= 0) return true;
      CString text = m_host.GetResultCodeText(result());
      if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(result()));
      ShowFailure(result(), type == E_MSG_KTV_SETMIC_RES ? "E_MSG_KTV_SETMIC_RES" : "E_MSG_KTV_CLOSEMIC_RES", text);
      return true;
    }
    case E_MSG_KTV_ONLINESTATE_RES:
      if (env.record) OnOnlineStateRes(result());
      return true;
    case E_MSG_KTV_RECONNMIC_REQ:
      if (auto* r = env.Record<MSG_KTV_RECONNMIC_REQ>()) OnReconnectMicReq(*r);
      return true;
    case E_MSG_KTV_RECONNMIC_RES:
      if (auto* r = env.Record<MSG_KTV_RECONNMIC_RES>()) OnReconnectMicRes(r->result, r->values.size());
      return true;
    case E_MSG_KTV_VERIFYCODE_REQ:
      return true;  // nothing to do
    default:
      return false;
  }
}

// The list of microphones is asked for one second after the login; its answer then starts the
// decoder's stream.
void RoomMedia::OnRoomLoggedIn() { m_host.SetRoomTimer(kTimerReopen, 1000); }

void RoomMedia::OnSessionClosed() {
  // No reopen timer here: there is no session to ask on, and the next login arms the timer itself.
  // CloseAllVideos leaves the own window's entry in place.
  CloseAllVideos(false);
  if (m_encoder) StopOwnUpload();
  // The room server forgets the queue with the connection: a member who was
  // queued (or on a microphone) starts the next session with the 排麦
  // button, not a leave button for a queue she is no longer in.
  if (TUserData* own = Own(); own && own->micState == kMicQueued) own->micState = kMicOff;
  // Shows the queue button again, in the option bar and the member window alike, so both agree
  // with the state just set.
  if (IOptionSlot* bar = m_panels.OptionBar()) bar->SetWaitState(1);
  m_host.SetMemberMicButton(0);
}

// Window timers repeat until killed. The three request timers below are killed before their
// request is sent and so fire once for each arming; the decoder timer keeps running. Returns false
// for a timer that is not the media code's.
bool RoomMedia::OnRoomTimer(UINT_PTR id) {
  switch (id) {
    case kTimerDecoders:
      if (m_decoder) m_lib.OnTimer(m_decoder);
      if (m_decoder2) m_lib.OnTimer(m_decoder2);
      return true;
    case kTimerReopen: {
      // Where the reopen request fails, OnKTVReOpenScheduleRes arms this timer again.
      m_host.KillRoomTimer(kTimerReopen);
      MSG_KTV_REOPENSCHEDULE_REQ req;
      Send(E_MSG_KTV_REOPENSCHEDULE_REQ, req);
      return true;
    }
    case kTimerUpMicRetry: {
      // Armed by every login answer: only a member who was on a microphone
      // before (a re-login) applies again; anyone else would ask for the
      // public one, and one who is on a microphone again already (taken
      // within the second) would be taken off and put on once more.
      m_host.KillRoomTimer(kTimerUpMicRetry);
      const TUserData* own = Own();
      const bool onMic = own && (own->micState == kMicPublic || own->micState == kMicOpenPrivate ||
                                 own->micState == kMicConsentPrivate || own->micState == kMicPerformance ||
                                 own->micState == kMicOneOnOne);
      // Index -1 means there was no microphone to return to. Otherwise the member applies for the
      // same index, with the kind of her last application that was sent.
      if (m_ownMicIndex != -1 && !onMic) ApplyUpMike(m_host.OwnUserId(), m_pendingUpMicKind, m_ownMicIndex);
      return true;
    }
    case kTimerMicReconnect: {
      m_host.KillRoomTimer(kTimerMicReconnect);
      MSG_KTV_RECONNMIC_REQ req;
      // Relies on m_ownMicIndex having survived the lost upload: OnMediaReconnect stops the
      // encoder but leaves the index alone.
      req.val0 = static_cast<std::uint32_t>(m_ownMicIndex);
      Send(E_MSG_KTV_RECONNMIC_REQ, req);
      return true;
    }
    default:
      return false;
  }
}

bool RoomMedia::OnRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Set before anything else, so the messages that have no answer of their own return 0; volume
  // and mute replace it with the mixer's status.
  if (result) *result = 0;
  switch (message) {
    case WM_ROOM_MEDIALEVELS:
      // Takes over the block that PostLevels posted, so it is freed here once the levels are
      // drawn.
      if (auto levels = platform::TakePayload<MicLevels>(lParam)) ShowMicLevels(levels->channel, levels->values);
      return true;
    case WM_ROOM_MEDIALOST:
      m_host.AddSystemTip(L"与视频服务器断开连接.", kTipColour);
      CloseAllVideos(true);
      return true;
    case WM_ROOM_MEDIARECONNECT:
      OnMediaReconnect(static_cast<std::uint32_t>(wParam));
      return true;
    case WM_ROOM_MEDIAERROR:
      // wParam tells two cases apart: 0 hands the library's own value back to the encoder,
      // anything else is a device failure shown to the user, with text 10319 for lParam 0 and
      // 10320 otherwise.
      if (wParam == 0) {
        if (m_encoder) m_lib.EncoderEvent(m_encoder, 0, lParam);
      } else {
        m_host.AddSystemMessage(Text(lParam == 0 ? 10319 : 10320));
      }
      return true;
    case WM_ROOM_SNAPSHOTSAVED:
      m_host.AddChatLine(Text(10321), kLineSystem);
      return true;
    case WM_ROOM_MICACTION:
      // The action is in lParam (the member window's button sends 1 or 4,
      // the option bar 0).
      OnMicAction(static_cast<int>(lParam));
      return true;
    case WM_ROOM_MICACTION2:
      // Go on a public microphone (wParam set), or toggle the microphone or
      // the queue.
      OnMicAction(wParam != 0 ? 1 : 0);
      // wParam 0 gives action 0, which leaves the microphone or toggles the queue depending on the
      // own state.
      return true;
    case WM_ROOM_VOLUME:
    case WM_ROOM_MEDIASWITCH:
      if (result) *result = SetMixerLine(message == WM_ROOM_VOLUME, static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    case WM_ROOM_FLOATVIDEOCMD: {
      // A slot dialog was closed by its viewer: pause its channel and tell the owner.
      const std::int64_t userId = static_cast<std::int64_t>(lParam);
      // Pausing works at once on this side. The request with both media closed goes out if the
      // slot is already hidden, since PriMicSendConReq returns early for a visible one. Its answer
      // finds both bits pending and leaves the slot disconnected and hidden.
      if (IFloatSlot* slot = FindFloatVideoDlg(userId, 0)) {
        if (m_decoder) m_lib.PlayPause(m_decoder, slot->Channel(), 0);
        PriMicSendConReq(userId, slot->Channel(), slot->Stream(), kFlagVideoClosed | kFlagAudioClosed, 0, 1);
      }
      return true;
    }
    case WM_ROOM_CLOSEFLOATVIDEO:
      // The slot whose member left has reset its stream; free it.
      for (int i = 0; i < kFloatSlots; ++i)
        if (IFloatSlot* slot = m_panels.FloatSlot(i); slot && slot->UseState() == 2 && slot->Stream() == 0)
          slot->Release();
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Requests of user operations

int RoomMedia::ApplyUpMike(std::int64_t targetId, int kind, int micIndex) {
  TUserData* own = Own();
  if (!own) return 0;
  if (!own->visible) {
    ShowPrompt(Text(10190));
    return 0;
  }
  if (!m_host.FindUser(targetId)) return 0;
  MSG_KTV_UPMIC_REQ req;
  // A performance has a fixed channel, so the caller's index is ignored for it. For the other
  // kinds the index is passed through, and callers without a certain place in mind give -1.
  req.ie_index = kind == kKindPerformance ? kPerformanceChannel : micIndex;
  IE_MIC mic;
  mic.userId = targetId;
  mic.priv = static_cast<std::uint32_t>(kind);
  // Asks to start with the sound closed. When the notice comes back with this flag, m_ownAudioOn
  // becomes 0 and the member opens the sound herself.
  mic.flag = kFlagAudioClosed;
  req.mics.push_back(mic);
  req.srcuid = own->userId;
  LOGGER_DEBUG("ApplyUpMike upmic ie_index:%d, uid:%lld, ssrc:%d, flag:%d, srcuid:%lld, priv:%d", req.ie_index,
               static_cast<long long>(targetId), 0, mic.flag, static_cast<long long>(req.srcuid), kind);
  if (Send(E_MSG_KTV_UPMIC_REQ, req) < 0) return 0;
  // Remembered only after a successful send; the retry timer uses it to apply for the same kind
  // after a new login.
  m_pendingUpMicKind = kind;
  return 1;
}

int RoomMedia::UpPublicMike(std::int64_t targetId, int micIndex) {
  if (micIndex > kMaxPublicChannel) return 0;
  TUserData* target = m_host.FindUser(targetId);
  TUserData* own = Own();
  // The checks run on the target, who may be another member, not on the user who asks. Unlike
  // ApplyUpMike, this path does not record the kind for the retry timer.
  if (!target || !own || !CheckCanUpPublicMic(*target)) return 0;
  MSG_KTV_UPMIC_REQ req;
  req.ie_index = micIndex;
  IE_MIC mic;
  mic.userId = targetId;
  mic.priv = kKindPublic;
  mic.flag = kFlagAudioClosed;
  req.mics.push_back(mic);
  req.srcuid = own->userId;
  LOGGER_DEBUG("UpPublicMike upmic ie_index:%d, uid:%lld,  ssrc:%d, flag:%d, srcuid:%lld, priv:%d", micIndex,
               static_cast<long long>(targetId), 0, mic.flag, static_cast<long long>(req.srcuid), 0);
  return Send(E_MSG_KTV_UPMIC_REQ, req) >= 0 ? 1 : 0;
}

// Takes the target off the microphone, the own user or another member. A return of 1 means the
// request was sent; windows, buttons and the member's state change in OnDownMicReq.
int RoomMedia::DownMike(std::int64_t targetId) {
  TUserData* own = Own();
  if (!own) return 0;
  if (!own->visible) {
    ShowPrompt(Text(10190));
    return 0;
  }
  if (!m_host.FindUser(targetId)) return 0;
  MSG_KTV_DOWNMIC_REQ req;
  req.targetid = targetId;
  req.sourceid = own->userId;
  return Send(E_MSG_KTV_DOWNMIC_REQ, req) >= 0 ? 1 : 0;
}

int RoomMedia::ToggleWaitMic(std::int64_t targetId) {
  TUserData* target = m_host.FindUser(targetId);
  if (!target) return 0;
  TUserData* own = Own();
  if (own && !own->visible) {
    ShowPrompt(Text(10190));
    return 0;
  }
  MSG_KTV_WAITMIC_REQ req;
  // The direction follows from the state on record: a queued member leaves the queue, any other
  // joins it. The state itself changes in OnWaitMicReq.
  req.leave = target->micState == kMicQueued ? 1 : 0;
  req.userId = targetId;
  return Send(E_MSG_KTV_WAITMIC_REQ, req) >= 0 ? 1 : 0;
}

int RoomMedia::TogglePrivateMic(std::int64_t targetId) {
  TUserData* target = m_host.FindUser(targetId);
  if (!target) return 0;
  // An open private microphone is given up and any other state applies for one, except a
  // one-on-one, which holds the member's media and just gives a prompt.
  if (target->micState == kMicOpenPrivate) return DownMike(targetId);
  if (target->micState == kMicOneOnOne) {
    ShowPrompt(kUserInOneOnOne);
    return 0;
  }
  return ApplyUpMike(targetId, kKindOpenPrivate, -1);
}

void RoomMedia::WatchPrivateMic(std::int64_t targetId) {
  TUserData* target = m_host.FindUser(targetId);
  if (!target) {
    ShowPrompt(Fmt(kUserLeft, GetPromptIconHtml().GetString()));
    return;
  }
  TUserData* own = Own();
  if (!own) return;
  // Index 2 is refused, 3 may connect.
  if (own->lobbyLevelIndex < 3) {  // the second level index: VIP and above may connect
    ShowPrompt(Text(10208));
    return;
  }
  // The slot was filled when the member went on the microphone, even if nobody watched, so it
  // already knows channel and stream. Closed bits 0 ask for picture and sound. Without a slot
  // there is nothing to connect to, and the user gets a prompt.
  if (IFloatSlot* slot = FindFloatVideoDlg(targetId, 0)) {
    PriMicSendConReq(targetId, slot->Channel(), slot->Stream(), 0, 0, 1);
    return;
  }
  ShowPrompt(Fmt(Text(10209), UserLink(*target).GetString()));
}

// Returns 1 if the given user may go on a public microphone, and shows the reason itself if not.
// The state is checked first, then visibility, then free windows. Despite the parameter's name,
// UpPublicMike passes the target here.
int RoomMedia::CheckCanUpPublicMic(const TUserData& own) {
  const wchar_t* refusal = nullptr;
  switch (own.micState) {
    case kMicPublic:
      refusal = kOnPublicMic;
      break;
    case kMicOpenPrivate:
      refusal = kOnPrivateMic;
      break;
    case kMicPerformance:
      refusal = kOnShowMic;
      break;
    case kMicQueued:
      refusal = kQueuedPublic;
      break;
    case kMicOneOnOne:
      m_host.AddChatLine(kInOneOnOne, kLineSystem);
      return 0;
    default:
      break;
  }
  if (refusal) {
    ShowPrompt(refusal);
    return 0;
  }
  if (!own.visible) {
    m_host.AddChatLine(Text(10190), kLineSystem);
    return 0;
  }
  const int windows = m_panels.VideoWindowCount();
  auto shows = [this](int i) {
    IVideoSlot* w = m_panels.VideoWindow(i);
    return w && !w->UserIdText().IsEmpty();
  };
  // Full is decided here for layouts of one or three windows alone, where each window has to show
  // a user id. With any other count the question is left to the server.
  if ((windows == 1 && shows(0)) || (windows == 3 && shows(0) && shows(1) && shows(2))) {
    m_host.AddChatLine(kPublicFull, kLineSystem);
    return 0;
  }
  return 1;
}

// The option bar's volume sliders and switches: wParam names the line (0
// the speakers, 1 the microphone on the recording mixer, 2 the microphone on
// the playback mixer, 3 the analog line, 4 the wave output), lParam the
// percent or the mute flag. The media settings dialog would handle them the
// same way; the room sets the mixer itself.
LRESULT RoomMedia::SetMixerLine(bool volume, int line, int value) {
  static constexpr struct {
    int mixer;
    int source;
  } kLines[] = {
      {2, kMixerDestination}, {1, kMixerMicrophone}, {2, kMixerMicrophone}, {1, kMixerAnalog}, {2, kMixerWaveOut}};
  // The status codes are 87 for an unknown line, 1 for a volume outside 0 to 100, 12 when there is
  // no mixer or it refuses, and 0 for success.
  if (line < 0 || line >= static_cast<int>(std::size(kLines))) return 87;
  if (volume && (value < 0 || value > 100)) return 1;
  CAudioConfig* mixer = Singleton<CAudioConfig>::Peek();
  if (!mixer) return 12;
  const auto& l = kLines[line];
  if (volume) return mixer->SetLineVolume(l.mixer, value, l.source) == 1 ? 0 : 12;
  return mixer->SetLineMute(l.mixer, value ? TRUE : FALSE, l.source) ? 0 : 12;
}

// Posts the close message instead of closing, so the slots are still open when this returns. Slots
// without a window or already hidden are passed over.
void RoomMedia::CloseVisibleFloatVideos() {
  for (int i = 0; i < 10; ++i)
    if (IFloatSlot* slot = m_panels.FloatSlot(i); slot && slot->Hwnd() && slot->IsVisible())
      PostMessage(slot->Hwnd(), WM_FLOATVIDEO_CLOSE, 0, 0);
}

// Offers the ways onto a microphone and hands the choice to OnMicAction, which does the checking.
// A room with a performance microphone offers that one in place of the private one. Opening all
// private microphones is added from level index 22 on, by room or lobby level.
void RoomMedia::ShowMicMenu() {
  const TUserData* own = Own();
  std::vector<std::pair<int, CString>> entries{{1, L"上公麦"}};
  if (!m_host.HasPerformanceMic()) entries.push_back({2, L"上私麦"});
  if (m_host.HasPerformanceMic()) entries.push_back({3, L"上表演麦"});
  entries.push_back({4, L"排麦"});
  if (own && (own->roomLevelIndex > 21 || own->lobbyLevelIndex > 21)) {
    entries.push_back({0, CString()});
    entries.push_back({5, L"打开所有私麦"});
  }
  const int chosen = m_host.TrackMenuAtCursor(entries);
  if (chosen >= 1 && chosen <= 3) {
    OnMicAction(chosen);
  } else if (chosen == 4) {
    // The menu's numbers are not quite the action's: 1 to 3 pass through, but entry 4, the queue,
    // is action 0. Action 4 would take the user off the microphone.
    OnMicAction(0);
  } else if (chosen == 5) {
    // Works on the list of ids and looks each user up again, so a member who has gone is skipped.
    for (std::int64_t id : m_host.UserIds())
      if (const TUserData* u = m_host.FindUser(id); u && u->micState == kMicOpenPrivate) WatchPrivateMic(id);
  }
}

// Carries out one microphone action of the own user: 0 toggles the queue or leaves the microphone,
// 1 to 3 go on a public, private or performance microphone, 4 leaves, 5 toggles the queue without
// the room's queue check. State and levels are read once at the start; the requests below change
// nothing until the server's notice.
void RoomMedia::OnMicAction(int action) {
  TUserData* own = Own();
  if (!own) return;
  const int roomLevel = own->GetRoomLevel();
  const int levelIndex = own->roomLevelIndex;
  const std::int64_t ownId = own->userId;
  const int state = own->micState;
  auto line = [this](const wchar_t* text) { m_host.AddChatLine(text, kLineSystem); };
  switch (action) {
    case 0:
      // Off or queued means the button concerns the queue, if the room has one. On a one-on-one it
      // just explains; in the states left over the user is on a microphone and comes down.
      if (state == kMicOff || state == kMicQueued || state == kMicNone) {
        if (m_host.AllowsMicQueue())
          ToggleWaitMic(ownId);
        else
          ShowPrompt(Text(10280));
      } else if (state == kMicOneOnOne) {
        ShowPrompt(kOneOnOneMenu);
      } else {
        DownMike(ownId);
      }
      break;
    case 1:
      if (roomLevel > 12) {
        // A layout with a single window has one public place, index 0; with more windows -1 names
        // no place.
        if (CheckCanUpPublicMic(*own)) ApplyUpMike(ownId, kKindPublic, m_panels.VideoWindowCount() <= 1 ? 0 : -1);
      } else {
        ShowPrompt(kNoPublicRight);
      }
      break;
    case 2:
      // The first refusal that fits is the one shown: lobby level index up to 2, then room level
      // up to 12, then the current state.
      if (levelIndex <= 2) {
        ShowPrompt(Text(10737));
      } else if (roomLevel <= 12) {
        line(kNoPrivateRight);
      } else if (state == kMicPublic) {
        line(kOnPublicMic);
      } else if (state == kMicOpenPrivate) {
        line(kOnPrivateMic);
      } else if (state == kMicPerformance) {
        line(kOnShowMic);
      } else if (state == kMicQueued) {
        line(kQueuedPrivate);
      } else if (state == kMicOneOnOne) {
        line(kInOneOnOne);
      } else {
        // Private microphones count as full when each of the kFloatSlots slots exists and is in
        // use state 2; the loop stops at the first that is not.
        bool full = true;
        for (int i = 0; i < kFloatSlots && full; ++i)
          if (IFloatSlot* slot = m_panels.FloatSlot(i); !slot || slot->UseState() != 2) full = false;
        if (full)
          line(kPrivateFull);
        else
          ApplyUpMike(ownId, kKindOpenPrivate, -1);
      }
      break;
    case 3:
      if (roomLevel <= 12) {
        line(kNoShowRight);
      } else if (state == kMicPublic) {
        line(kOnPublicMic);
      } else if (state == kMicOpenPrivate) {
        line(kOnPrivateMic);
      } else if (state == kMicPerformance) {
        line(kOnShowMic);
      } else if (state == kMicQueued) {
        line(kQueuedShow);
      } else if (state == kMicOneOnOne) {
        line(kInOneOnOne);
      } else {
        // The index is irrelevant here, as ApplyUpMike puts kPerformanceChannel in its place.
        ApplyUpMike(ownId, kKindPerformance, -1);
      }
      break;
    case 4:
      DownMike(ownId);
      break;
    case 5:
      ToggleWaitMic(ownId);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Microphone notifications

void RoomMedia::OnUpMicReq(const MSG_KTV_UPMIC_REQ& req) {
  MicEntry e;
  // The plain entry is preferred because it also carries the time; an IE_MIC is the fallback. Just
  // the first entry is used.
  if (!req.list48.empty()) {
    e = EntryOfPlain(req.list48.front());
  } else if (!req.mics.empty()) {
    const IE_MIC& m = req.mics.front();
    e.userId = m.userId;
    e.ssrc = m.ssrc;
    e.kind = static_cast<int>(m.priv);
    e.flags = m.flag;
  } else {
    return;
  }
  // Stored before the user is looked up, so the stream is known even for someone not listed yet. A
  // zero id is skipped and cannot wipe out a good one. OnReconnectMicReq needs this, as its notice
  // names no stream.
  if (e.ssrc) m_streamIds[e.userId] = e.ssrc;
  TUserData* user = m_host.FindUser(e.userId);
  if (!user) return;
  const std::int64_t ownId = m_host.OwnUserId();
  const bool own = e.userId == ownId;
  const int channel = req.ie_index;
  if (own) {
    // Has to be set before anything starts: StartDecode compares channels with it, and the
    // microphone start takes it as the channel for the level display.
    m_ownMicIndex = channel;
    // From here on 0 means closed and 1 open, where -1 meant off the microphone. A notice with
    // just the audio flag gives sound 0 and video 1.
    m_ownAudioOn = (e.flags & kFlagAudioClosed) ? 0 : 1;
    m_ownVideoOn = (e.flags & kFlagVideoClosed) ? 0 : 1;
    // Going on a microphone unmutes the microphone of both mixers.
    if (CAudioConfig* mixer = Singleton<CAudioConfig>::Peek()) {
      mixer->SetLineMute(1, FALSE, kMixerMicrophone);
      mixer->SetLineMute(2, FALSE, kMixerMicrophone);
      // The option bar's microphone switch shows the microphone on again.
      if (HWND room = m_host.RoomHwnd()) ::PostMessage(room, WM_ROOM_MEDIAOPTION, 3, 0);
    }
    if (m_host.IsFrameMinimised()) m_host.RestoreFrame();
  }
  LOGGER_INFO("OnUpMicReq,priv=%d,micidx=%d,uid=%lld", e.kind, channel, static_cast<long long>(e.userId));
  // The entry's time is the end of the turn by the server's clock; the offset brings it to the
  // local one. Time 1000, offset 5 and local time 945 leave 60 seconds. Without a time the result
  // is 0 and no countdown starts.
  const std::int64_t secondsLeft = e.hasTime ? e.time + m_host.ClockOffset() - NowSeconds() : 0;
  const WPARAM audioState = MediaStateOf(e.flags, kFlagAudioClosed);
  const LPARAM videoState = static_cast<LPARAM>(MediaStateOf(e.flags, kFlagVideoClosed));

  switch (e.kind) {
    case kKindPublic: {
      user->micState = kMicPublic;
      // A channel outside the layout has no window: the state is still set and announced, but no
      // entry is made in m_micWindows.
      IVideoSlot* w = channel >= 0 && channel < m_panels.VideoWindowCount() ? m_panels.VideoWindow(channel) : nullptr;
      HWND stored = nullptr;
      if (w) {
        if (own) {
          // The own picture is the camera's preview placed in the slot; the other members'
          // pictures are decoded from their stream. That is why the slot window is stored for the
          // own user and the drawing surface for the others.
          if (HWND preview = m_panels.LocalPreview()) w->AttachLocalPreview(preview, 1);
          w->SetMicIndex(channel);
        } else {
          w->SetVideoStream(1, e.ssrc, channel);
        }
        w->SetUser(user->idText, user->nickname);
        m_host.SetVideoLevelIcon(*w, *user);
        if (secondsLeft > 0) w->StartMicCountdown(static_cast<int>(secondsLeft), 0);
        if (own) {
          stored = w->Hwnd();
        } else {
          StartDecode(w->SurfaceHwnd(), e.ssrc, channel);
          stored = w->SurfaceHwnd();
        }
        // Later notices for this user find their window through this entry: media switches, watch
        // answers and the end of the turn.
        m_micWindows[Uid32(e.userId)] = stored;
      }
      // Sent, not posted: the window has taken the state before the watch request goes out.
      if (stored) SendMessage(stored, WM_VIDEO_MEDIASTATE, audioState, videoState);
      LOGGER_INFO("OnUpMicReq,priv=%d,micidx=%d,srcid=%lld,targetid=%lld,ssrc=%d", 0, channel,
                  static_cast<long long>(ownId), static_cast<long long>(e.userId), static_cast<int>(e.ssrc));
      // The own stream is not watched, since the preview already shows it.
      if (!own && m_host.IsConnected()) SendWatch(e.userId, channel, 0);
      break;
    }
    case kKindPerformance: {
      if (!m_host.HasPerformanceMic()) break;
      user->micState = kMicPerformance;
      // The panel work is shared with the reopen answer, which shows a performance already under
      // way.
      PutLivePanelLive(*user, e.ssrc, channel, audioState, videoState);
      LOGGER_INFO("OnUpMicReq,priv=%d,micidx=%d,srcid=%lld,targetid=%lld,ssrc=%d", 3, channel,
                  static_cast<long long>(ownId), static_cast<long long>(e.userId), static_cast<int>(e.ssrc));
      if (m_host.IsConnected()) SendWatch(e.userId, channel, 0);
      break;
    }
    case kKindConsentPrivate:
    case kKindOpenPrivate: {
      user->micState = e.kind == kKindConsentPrivate ? kMicConsentPrivate : kMicOpenPrivate;
      // 1 asks for the stream at once, 0 just prepares the slot so that the user can connect later
      // from the prompt below.
      const int decision = AutoWatchPrivateMic(*user);
      // The closed bits are remembered for the answer, while the fifth argument makes the request
      // itself go out with flags 0.
      PriMicSendConReq(e.userId, channel, e.ssrc, e.flags & (kFlagVideoClosed | kFlagAudioClosed), 1, decision);
      // Looked up again, so what follows does not rely on a pointer from before the slot work.
      user = m_host.FindUser(e.userId);
      if (!user) return;
      if (IFloatSlot* slot = FindFloatVideoDlg(e.userId, 0); slot && slot->Hwnd())
        PostMessage(slot->Hwnd(), WM_VIDEO_MEDIASTATE, audioState, videoState);
      if (!decision) ShowPrompt(Fmt(Text(10344), UserLink(*user).GetString(), user->idText.GetString()));
      break;
    }
    default:
      break;
  }

  // The announcement, by the state the user is in now.
  TUserData* causing = m_host.FindUser(req.srcuid);
  // False also when the causing user is not in the room. Id 0 stands for the system, and that line
  // is written for a public microphone only.
  const bool same = causing && causing->userId == user->userId;
  CString line;
  if (user->micState == kMicPublic) {
    if (causing && same)
      line = Fmt(Text(10228), MicPicture().GetString(), UserLink(*user).GetString());
    else if (causing)
      line = Fmt(Text(10229), UserLink(*user).GetString(), UserLink(*causing).GetString());
    else if (req.srcuid == 0)
      line = Fmt(kSystemUp, GetPromptIconHtml().GetString(), UserLink(*user).GetString());
  } else if (user->micState == kMicPerformance) {
    if (causing && same)
      line = Fmt(Text(10230), MicPicture().GetString(), UserLink(*user).GetString());
    else if (causing)
      line = Fmt(Text(10231), UserLink(*user).GetString(), UserLink(*causing).GetString());
    m_host.ShowLayoutTip(user->nickname + L"(" + user->idText + L")");
  } else if (causing && !same) {
    // The two branches from here on serve the states other than public and performance: first a
    // member placed by someone else, then one who went on herself.
    line = Fmt(Text(10233), UserLink(*user).GetString(), UserLink(*causing).GetString());
  } else if (causing) {
    line = Fmt(Text(10232), MicPicture().GetString(), UserLink(*user).GetString());
    TUserData* ownRecord = Own();
    const int end = line.Find(L"</dt>");
    // The 5 is the length of the closing tag, so the hint lands inside the line: "abc</dt>" has 8
    // characters and the insertion is at 3. It assumes the tag ends the line; the search above
    // just makes sure that there is one.
    if (ownRecord && ownRecord->GetRoomLevel() <= 2 && end >= 0) line.Insert(line.GetLength() - 5, Text(10701));
  }
  if (own) {
    // The own line is announced only if the camera has started. OnRescheduleReq sets this flag
    // when the upload begins, so without a running camera the member goes on without a line.
    if (m_cameraStarted == 0) line.Empty();
    // 0 shows the leaving picture, and a click then takes the user off instead of opening the
    // menu.
    if (IOptionSlot* bar = m_panels.OptionBar()) bar->SetWaitState(0);
    m_host.SetMemberMicButton(1);
  }
  ShowPrompt(line);
  m_host.RefreshMember(*user);
  if (own) m_host.FlashFrame();
}

void RoomMedia::OnUpMicRes(std::int32_t result) {
  // A granted application needs nothing here; OnUpMicReq does the work when the notice arrives.
  if (result >= 0) return;
  CString text;
  TUserData* own = Own();
  if (result == static_cast<std::int32_t>(0x8014000C)) {
    text = Text(10225);
  } else if (result == static_cast<std::int32_t>(0x80140002)) {
    // The same code in a down or permission case has its own wording: lobby level indexes 14 and
    // 17 get a special text for 0x80010019, the others the general one. An unknown code is shown
    // inside text 10224.
    text = Text(10706);
  } else if (result == static_cast<std::int32_t>(0x80010019) && own &&
             (own->lobbyLevelIndex == 14 || own->lobbyLevelIndex == 17)) {
    text = L"权限不足，请联系加管";
  } else {
    text = m_host.GetResultCodeText(result);
    if (text.IsEmpty()) text.Format(Text(10224).GetString(), static_cast<unsigned>(result));
  }
  ShowFailure(result, "E_MSG_KTV_UPMIC_RES", text);
}

void RoomMedia::OnDownMicRes(std::int32_t result) {
  // Success is silent, as OnDownMicReq follows with the change. A code without a text is shown as
  // plain hexadecimal.
  if (result >= 0) return;
  CString text = m_host.GetResultCodeText(result);
  if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(result));
  ShowFailure(result, "E_MSG_KTV_DOWNMIC_RES", text);
}

void RoomMedia::OnWaitMicRes(std::int32_t result) {
  // Like the other answers, this handles failure alone; the queue itself is redrawn by
  // OnWaitMicReq.
  if (result >= 0) return;
  CString text;
  if (result == static_cast<std::int32_t>(0x80140002)) {
    text = Text(10706);
  } else {
    text = m_host.GetResultCodeText(result);
    if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(result));
  }
  ShowFailure(result, "E_MSG_KTV_WAITMIC_RES", text);
}

// Takes a member off the microphone. A one-on-one ends on its own path; otherwise the own upload
// stops, the change is announced, and the window is told to clear. The window part works from the
// id alone, so it also clears the picture of a member who has already left the room.
void RoomMedia::OnDownMicReq(const MSG_KTV_DOWNMIC_REQ& req) {
  LOGGER_DEBUG("OnDownMicReq,targetid=%lld,sourceid=%lld", static_cast<long long>(req.targetid),
               static_cast<long long>(req.sourceid));
  TUserData* target = m_host.FindUser(req.targetid);
  // Handled first and on its own, since a one-on-one uses the second encoder and decoder and has
  // no entry in m_micWindows made here.
  if (target && target->micState == kMicOneOnOne) {
    // A one-on-one ends: the own user's closes its dialog and media.
    if (m_oneOnOne) m_oneOnOne->OnDownMic(*target);
    target->micState = kMicOff;
    m_host.RefreshMember(*target);
    return;
  }
  const bool own = req.targetid == m_host.OwnUserId();
  if (own) {
    // With -1 the media states match neither 0 nor 1, so ApplyOwnSwitches neither starts nor stops
    // a device off the microphone.
    m_ownMicIndex = -1;
    m_ownVideoOn = -1;
    m_ownAudioOn = -1;
    if (!Own()) return;
    StopOwnUpload();
  }
  if (target) {
    TUserData* causing = m_host.FindUser(req.sourceid);
    CString line;
    if (causing && causing->userId == target->userId)
      line = Fmt(Text(10234), UserLink(*target).GetString());
    else if (causing)
      line = Fmt(Text(10236), UserLink(*target).GetString(), UserLink(*causing).GetString());
    else if (req.sourceid == 0)
      line = Fmt(kSystemDown, GetPromptIconHtml().GetString(), UserLink(*target).GetString());
    if (own) {
      // The flag is read before it is reset: a turn whose camera never started was not announced
      // and so ends without a line too.
      if (m_cameraStarted == 0) line.Empty();
      m_cameraStarted = 0;
      if (IOptionSlot* bar = m_panels.OptionBar()) bar->SetWaitState(1);
      m_host.SetMemberMicButton(0);
    }
    ShowPrompt(line);
    target->micState = kMicOff;
    m_host.RefreshMember(*target);
  }
  const auto it = m_micWindows.find(Uid32(req.targetid));
  if (it != m_micWindows.end()) {
    if (HWND window = it->second) {
      LOGGER_DEBUG("OnDownMicReq,sendmessage,id=%d", Uid32(req.targetid));
      IVideoSlot* slot = nullptr;
      for (int i = 0; i < m_panels.VideoWindowCount() && !slot; ++i) {
        IVideoSlot* w = m_panels.VideoWindow(i);
        // Prefers the slot that shows this user by id and tells it directly. A window that belongs
        // to no public slot, such as a floating one, gets the message below, with the low 16 bits
        // of both ids: target 0x12345 and source 0x6789 make 0x23456789.
        if (w && UserIdFromText(w->UserIdText()) == req.targetid) slot = w;
      }
      if (slot)
        slot->NotifyDownMic();
      else
        PostMessage(window, WM_VIDEO_DOWNMIC, 0,
                    static_cast<LPARAM>((static_cast<std::uint32_t>(req.targetid & 0xFFFF) << 16) |
                                        static_cast<std::uint32_t>(req.sourceid & 0xFFFF)));
    }
    // Dropped even when the window is null, so a later notice for this user finds no stale entry.
    m_micWindows.erase(Uid32(req.targetid));
  }
  LOGGER_DEBUG("OnDownMicReq end");
}

// Applies one change of the queue and redraws the member list's queue from the server's order. The
// title marks are set again on each listed user, because the list is built from copies.
void RoomMedia::OnWaitMicReq(const MSG_KTV_WAITMIC_REQ& req) {
  TUserData* acting = m_host.FindUser(req.userId);
  if (!acting) return;
  const CString mayor = m_host.MayorIdText(), mayoress = m_host.MayoressIdText(), third = m_host.ThirdIdText();
  auto mark = [&](TUserData& u) {
    // The checks run in turn and the later mark stays: an id that is both mayor and mayoress ends
    // with 4. An empty id text matches nobody.
    if (!mayor.IsEmpty() && u.idText == mayor) u.titleMark = 2;
    if (!mayoress.IsEmpty() && u.idText == mayoress) u.titleMark = 4;
    if (!third.IsEmpty() && u.idText == third) u.roomVipMark = 1;
  };
  mark(*acting);
  acting->micState = req.leave == 0 ? kMicQueued : kMicOff;
  if (req.userId == m_host.OwnUserId()) {
    // Having left the queue shows the queue button again, having joined it the leaving one; the
    // two calls below take opposite values for that.
    const int waiting = acting->micState == kMicOff ? 1 : 0;
    if (IOptionSlot* bar = m_panels.OptionBar()) bar->SetWaitState(waiting);
    m_host.SetMemberMicButton(waiting ? 0 : 1);
  }
  // Copies the acting user, so mark and state have to be set before this line. She comes first and
  // is skipped in the loop: user 7 joining with queue 5, 7, 6 gives 7, 5, 6.
  std::vector<TUserData> list{*acting};
  const std::vector<std::int64_t> ids =
      req.queue.empty() ? std::vector<std::int64_t>{}
                        : std::vector<std::int64_t>(req.queue.front().begin(), req.queue.front().end());
  for (std::int64_t id : ids) {
    if (id == req.userId) continue;
    if (TUserData* u = m_host.FindUser(id)) {
      mark(*u);
      u->micState = kMicQueued;
      list.push_back(*u);
    }
  }
  if (!ids.empty() && req.leave != 0) list.push_back(*acting);
  m_host.SetMemberQueue(list);
}

// ---------------------------------------------------------------------------
// Media control

int RoomMedia::InitMediaEnc(const CString& server, std::uint16_t port, const std::uint8_t* guid16, int serverClass) {
  // A second 270 moves the upload: the old encoder stops first, so it neither
  // keeps capturing nor sends to the old server.
  StopOwnUpload();
  // The room's callbacks are given here, so this encoder reports a lost connection through
  // OnEncoderEvent.
  m_encoder = m_lib.NewEncoder(this);
  CString guidText;
  for (int i = 0; i < 16 && guid16; ++i) guidText.AppendFormat(L"%02x", guid16[i]);
  LOGGER_DEBUG("initmediaenc,ip=%ls,port=%d,guid=%ls,layer=%u", server.GetString(), port, guidText.GetString(),
               static_cast<unsigned>(serverClass));
  if (!m_encoder) return 0;
  // A server of class 2 gets the tag "!", the others none. The start calls that follow need the
  // encoder made here and return 0 without it.
  return m_lib.StartTransfer(m_encoder, serverClass == 2 ? "!" : nullptr, Narrow(server), port, m_host.LocalAddress(),
                             guid16);
}

int RoomMedia::StartCamera(const VideoParams& params) { return StartCameraOn(m_encoder, params); }

// Starts the camera on the given encoder, the room's or the one-on-one's. Returns 0 without an
// encoder, a device or a preview window, otherwise the library's answer. The device is picked anew
// on each start, so a changed setting takes effect the next time the camera opens.
int RoomMedia::StartCameraOn(std::uint32_t encoder, const VideoParams& params) {
  if (!encoder) return 0;
  const std::vector<MediaDevice> devices = m_lib.EnumDevices();
  if (devices.empty()) return 0;
  // Manual choice needs the setting to be exactly 0. A missing one reads as -1 and means the
  // automatic choice.
  const bool manual = m_host.DeviceSettingInt(L"AutoDev", -1) == 0;
  int chosen = devices.front().id;
  if (manual) {
    const CString camera = m_host.DeviceSettingText(L"camera");
    for (const MediaDevice& d : devices)
      if (d.video && d.id != 0 && d.name == camera.str()) {
        chosen = d.id;
        break;
      }
  } else {
    bool found = false;
    // The names are the outer loop, so the order of preference counts and not the order of the
    // devices. If none is present, the id set at the start stays.
    for (const wchar_t* preferred : kPreferredCameras) {
      for (const MediaDevice& d : devices)
        if (d.video && d.id != 0 && d.name == preferred) {
          chosen = d.id;
          found = true;
          break;
        }
      if (found) break;
    }
  }
  HWND preview = m_panels.LocalPreview();
  if (!chosen || !preview) return 0;
  // Device errors reach the room window as WM_ROOM_MEDIAERROR, where OnRoomMessage handles them.
  return m_lib.StartVideo(encoder, chosen, params, this, preview, m_host.RoomHwnd(), WM_ROOM_MEDIAERROR);
}

int RoomMedia::StartMicrophone(const AudioParams& params) { return StartMicrophoneOn(m_encoder, params); }

int RoomMedia::StartMicrophoneOn(std::uint32_t encoder, const AudioParams& params) {
  if (!encoder) return 0;
  const std::vector<MediaDevice> devices = m_lib.EnumDevices();
  if (devices.empty()) return 0;
  int chosen = 0;
  // Takes the first device that is not a camera; without one, chosen stays 0 and nothing starts.
  for (const MediaDevice& d : devices)
    if (!d.video) {
      chosen = d.id;
      break;
    }
  // Works on a copy, so the server's values stay unchanged for the next start. Words 5 to 7 come
  // from the user's settings, read anew on each start.
  AudioParams p = params;
  p.words[5] = m_host.AudioSettingInt(L"AES");
  p.words[6] = m_host.AudioSettingInt(L"EchoLength");
  p.words[7] = m_host.AudioSettingInt(L"AGC");
  if (!chosen) return 0;
  // The own index travels along as the channel of the level display and is fixed for this run of
  // the sound, so it has to be set before.
  return m_lib.StartAudio(encoder, chosen, p, this, m_ownMicIndex, m_host.RoomHwnd(), WM_ROOM_MEDIAERROR);
}

// Stops the capture but keeps the encoder and its transfer, so the camera can start again without
// a new server address.
int RoomMedia::StopCamera() {
  if (!m_encoder) return 0;
  m_lib.StopVideo(m_encoder);
  return 1;
}

int RoomMedia::StartDecodeStream(const CString& server, std::uint16_t port, int serverClass,
                                 const std::uint8_t* guid16) {
  if (!m_decoder) return 0;
  return m_lib.StartStream(m_decoder, server, port, m_host.LocalAddress(), guid16,
                           static_cast<std::uint16_t>(serverClass));
}

int RoomMedia::StartDecode(HWND window, std::uint32_t ssrc, int channel) {
  if (!m_decoder || !window) return 0;
  // The last argument is 1 for another member's channel and 0 for the own one.
  return m_lib.StartDecode(m_decoder, channel, ssrc, window, channel != m_ownMicIndex ? 1 : 0);
}

int RoomMedia::StopDecode(int channel) { return m_decoder ? m_lib.StopDecode(m_decoder, channel) : 0; }

void RoomMedia::DestroyDecoder() {
  if (!m_decoder) return;
  // Playback of channels 0 to 12 is paused before the stream stops and the decoder goes. Clearing
  // the handle afterwards makes the timer and the other methods skip it.
  for (int channel = 0; channel <= 12; ++channel) m_lib.PlayPause(m_decoder, channel, 0);
  m_lib.StopStream(m_decoder);
  m_lib.DeleteDecoder(m_decoder);
  m_decoder = 0;
}

// Clears the other members' pictures and stops the room's stream. With reopen set, the microphones
// are asked for again after five seconds, which suits a lost media server while the room session
// lives on.
void RoomMedia::CloseAllVideos(bool reopen) {
  const std::int32_t own = Uid32(m_host.OwnUserId());
  for (auto it = m_micWindows.begin(); it != m_micWindows.end();) {
    // The own entry stays: its picture is the local preview, which does not depend on the stream.
    // Entries with a null window stay as well. Erasing returns the next element, so the loop must
    // not step on in that branch.
    if (it->first != own && it->second) {
      LOGGER_DEBUG("closevideo,id=%d", it->first);
      PostMessage(it->second, WM_VIDEO_DOWNMIC, 0, 0);
      it = m_micWindows.erase(it);
    } else {
      ++it;
    }
  }
  if (m_decoder) m_lib.StopStream(m_decoder);
  if (reopen) m_host.SetRoomTimer(kTimerReopen, 5000);
  m_host.AddSystemTip(L"正在重连视频服务器....", kTipColour);
}

void RoomMedia::OnMediaReconnect(std::uint32_t encoder) {
  // The notice was posted from a library thread, and the encoder may have been replaced since.
  // Acting on an old handle would stop the new upload.
  if (!encoder || encoder != m_encoder) return;
  StopOwnUpload();
  if (IOptionSlot* bar = m_panels.OptionBar()) bar->SetWaitState(1);
  m_host.SetMemberMicButton(0);
  const auto it = m_micWindows.find(Uid32(m_host.OwnUserId()));
  if (it != m_micWindows.end()) {
    if (it->second) PostMessage(it->second, WM_VIDEO_DOWNMIC, 0, 0);
    m_micWindows.erase(it);
  }
  // After three seconds the server is asked to put the member back. m_ownMicIndex still names her
  // place for that request.
  m_host.SetRoomTimer(kTimerMicReconnect, 3000);
}

// Brings the room's picture up to date after a login or a lost stream. It first connects the
// decoder to the given server, then walks the microphones and sets up each member's window, much
// as OnUpMicReq does for one, but without announcements. The decoder's stream has to come first,
// because StartDecode works on it.
void RoomMedia::OnKTVReOpenScheduleRes(const MSG_KTV_REOPENSCHEDULE_RES& res) {
  if (res.result < 0) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "E_MSG_KTV_REOPENSCHEDULE_RES failed,errorcode=0x%x",
                 static_cast<unsigned>(res.result));
    m_host.SetRoomTimer(kTimerReopen, 5000);
    return;
  }
  m_host.KillRoomTimer(kTimerReopen);
  if (!res.addrs.empty()) {
    const IE_MEDIAADDR& a = res.addrs.front();
    std::uint8_t guid[16];
    CopyGuid(a.extra, guid);
    const CString server(platform::FromU16(a.ip).c_str());
    int started = StartDecodeStream(server, a.port, a.translayer, guid);
    // Callbacks are registered only once the stream has started, which the library reports as 1.
    if (started == 1) started = m_lib.SetDecoderCallbacks(m_decoder, this) ? 1 : 0;
    LOGGER_DEBUG("InitMediaDec=%d,serverip=%ls,port=%u", started, server.GetString(), static_cast<unsigned>(a.port));
  }
  // The microphones in use, one entry per channel.
  if (res.list16.empty()) LOGGER_DEBUG("ie_ktvwindowex is empty");
  const std::int64_t ownId = m_host.OwnUserId();
  for (size_t i = 0; i < res.list16.size(); ++i) {
    const MicEntry e = EntryOfPlain(res.list16[i]);
    // The position in the list is the channel. Skipping a user who is not in the room therefore
    // must not shift the ones after.
    const int channel = static_cast<int>(i);
    if (e.userId && e.ssrc) m_streamIds[e.userId] = e.ssrc;
    const std::int64_t secondsLeft = e.time + m_host.ClockOffset() - NowSeconds();
    LOGGER_DEBUG("uid=%lld,ssrc=%d,flag=%d", static_cast<long long>(e.userId), static_cast<int>(e.ssrc), e.flags);
    TUserData* user = m_host.FindUser(e.userId);
    if (!user) continue;
    const WPARAM audioState = MediaStateOf(e.flags, kFlagAudioClosed);
    const LPARAM videoState = static_cast<LPARAM>(MediaStateOf(e.flags, kFlagVideoClosed));
    switch (e.kind) {
      case kKindPublic: {
        user->micState = kMicPublic;
        IVideoSlot* w = channel < m_panels.VideoWindowCount() ? m_panels.VideoWindow(channel) : nullptr;
        HWND surface = nullptr;
        if (w) {
          w->SetUser(user->idText, user->nickname);
          w->SetVideoStream(1, e.ssrc, channel);
          // A turn already over is marked by the second argument: 3 seconds past the end gives
          // (-3, -1), 60 seconds left gives (60, 0).
          w->StartMicCountdown(static_cast<int>(secondsLeft), secondsLeft >= 0 ? 0 : -1);
          m_host.SetVideoLevelIcon(*w, *user);
          if (e.userId != ownId) StartDecode(w->SurfaceHwnd(), e.ssrc, channel);
          surface = w->SurfaceHwnd();
        }
        m_micWindows[Uid32(e.userId)] = surface;
        if (surface) PostMessage(surface, WM_VIDEO_MEDIASTATE, audioState, videoState);
        break;
      }
      case kKindOpenPrivate: {
        user->micState = kMicOpenPrivate;
        // A performer with GetRoomLevel() 27 gets a slot but no automatic request; the viewer has
        // to connect by hand.
        const bool request = AutoWatchPrivateMic(*user) && user->GetRoomLevel() != 27;
        // With request 0 the slot is filled and nothing is sent, so WatchPrivateMic finds channel
        // and stream later.
        PriMicSendConReq(e.userId, channel, e.ssrc, e.flags & (kFlagVideoClosed | kFlagAudioClosed), 1, request);
        user = m_host.FindUser(e.userId);
        if (!user) continue;
        if (IFloatSlot* slot = FindFloatVideoDlg(e.userId, 0); slot && slot->Hwnd())
          PostMessage(slot->Hwnd(), WM_VIDEO_MEDIASTATE, audioState, videoState);
        break;
      }
      case kKindPerformance:
        user->micState = kMicPerformance;
        // A member who enters while someone performs sees the performance at once.
        PutLivePanelLive(*user, e.ssrc, channel, audioState, videoState);
        SendWatch(e.userId, channel, 0);
        LOGGER_INFO("OnKTVReOpenScheduleRes,micidx=%d,srcid=%lld,targetid=%lld", channel, static_cast<long long>(ownId),
                    static_cast<long long>(e.userId));
        break;
      case kKindOneOnOne:
        // Just the state: the media of a one-on-one between others is not shown in the room's
        // windows.
        user->micState = kMicOneOnOne;
        break;
      default:
        break;
    }
    const TUserData* own = m_host.SignedInUser();
    // This viewer has turned automatic watching off, so the prompt with the member's link offers
    // the connection instead.
    if (own && own->manualPrivateMic == 1 && user->micState == kMicOpenPrivate)
      ShowPrompt(Fmt(Text(10344), UserLink(*user).GetString(), user->idText.GetString()));
    m_host.RefreshMember(*user);
  }
}

// Starts or moves the own upload. The order counts: the parameters are stored first, since the
// switches reuse them later, then the encoder is made, and camera and microphone start on it. The
// server is answered last.
void RoomMedia::OnRescheduleReq(const MSG_KTV_RESCHEDULE_REQ& req, const qncom_context_header& header) {
  if (req.addrs.empty()) return;
  const IE_MEDIAADDR& a = req.addrs.front();
  const CString server(platform::FromU16(a.ip).c_str());
  LOGGER_WRITE(LOG_LEVEL_TRACE, "MSG_KTV_RESCHEDULE_REQ,ip=%ls,port=%d", server.GetString(), a.port);
  if (req.ie_video.empty() || req.ie_audio.empty()) {
    LOGGER_WARN("MSG_KTV_RESCHEDULE_REQ,ie_video is empty or ie_audio is empty");
    return;
  }
  const auto& v = req.ie_video.front().words;
  // The server's sixth value moves to the fourth place and the two before it move down: 1, 2, 3,
  // 4, 5, 6 becomes 1, 2, 3, 6, 4, 5, with a 0 at the end.
  const std::int32_t video[7] = {static_cast<std::int32_t>(v[0]),
                                 static_cast<std::int32_t>(v[1]),
                                 static_cast<std::int32_t>(v[2]),
                                 static_cast<std::int32_t>(v[5]),
                                 static_cast<std::int32_t>(v[3]),
                                 static_cast<std::int32_t>(v[4]),
                                 0};
  std::memcpy(m_videoParams.words, video, sizeof(video));
  // The server's six sound values as the library takes them: the rate; the
  // channels and the bit rate as 16-bit numbers; the frame length; the fifth
  // value in eighths; the sixth (whose word the microphone start fills with
  // AES; EchoLength and AGC follow it).
  const auto& au = req.ie_audio.front().words;
  m_audioParams = AudioParams{};
  m_audioParams.words[0] = static_cast<std::int32_t>(au[0]);
  m_audioParams.words[1] = static_cast<std::int32_t>(static_cast<std::uint16_t>(au[1]));
  m_audioParams.words[2] = static_cast<std::int32_t>(static_cast<std::uint16_t>(au[2]));
  m_audioParams.words[3] = static_cast<std::int32_t>(au[3]);
  // A whole-number division: 160 becomes 20, and a remainder is dropped.
  m_audioParams.words[4] = static_cast<std::int32_t>(au[4] / 8);
  m_audioParams.words[5] = static_cast<std::int32_t>(au[5]);
  std::uint8_t guid[16];
  CopyGuid(a.extra, guid);
  InitMediaEnc(server, a.port, guid, a.translayer);
  // Kept beyond this method: OnUpMicReq and OnDownMicReq announce the own turn only if this is not
  // 0.
  m_cameraStarted = StartCamera(m_videoParams);
  if (!m_cameraStarted) ShowPrompt(Text(10187));
  // A new upload after a reconnect: the sound the performer had open goes on
  // with the new encoder (a first upload starts with the sound closed).
  if (m_ownAudioOn == 1 && !StartMicrophone(m_audioParams)) {
    m_ownAudioOn = 0;
    ShowPrompt(Text(10186));
  }
  if (m_host.IsConnected()) {
    MSG_KTV_RESCHEDULE_RES answer;
    // The request's header goes back with the answer, which is how the server matches the two.
    Send(E_MSG_KTV_RESCHEDULE_RES, answer, 0, &header);
  }
}

// Opens or closes picture and sound. For another member this pauses the decoder here and tells the
// server what is watched; for the own user it switches the devices through ApplyOwnSwitches.
int RoomMedia::MultimediaOption(const MultimediaRequest& r) {
  TUserData* own = Own();
  if (!own) return 0;
  const int flags = (r.videoClosed ? kFlagVideoClosed : 0) | (r.audioClosed ? kFlagAudioClosed : 0);
  if (r.userId != own->userId) {
    if (r.channel > kPerformanceChannel || r.channel < 0) return 0;
    // The play bits are the reverse of the closed flags, 1 for picture and 2 for sound: both open
    // gives 3, picture closed with sound open gives 2, both closed 0. This happens before the
    // connection check, so the local effect comes even offline.
    if (m_decoder) m_lib.PlayPause(m_decoder, r.channel, (r.videoClosed ? 0 : 1) + (r.audioClosed ? 0 : 2));
    if (!m_host.IsConnected()) return 0;
    LOGGER_INFO("MultimediaOption,micidx=%d,srcid=%lld,targetid=%lld,flag=%d,nmdia=%d", r.channel,
                static_cast<long long>(own->userId), static_cast<long long>(r.userId), flags, 0);
    MSG_KTV_WATCHMIC_REQ req;
    req.srcid = own->userId;
    req.targetid = r.userId;
    req.micidx = static_cast<std::uint32_t>(r.channel);
    req.closedMedia = static_cast<std::uint32_t>(flags);
    return Send(E_MSG_KTV_WATCHMIC_REQ, req, r.userId);
  }
  return ApplyOwnSwitches(m_encoder, r, r.channel, true);
}

// Brings the own devices to the wanted state and reports it to the server. Each device is touched
// only if its stored state differs, and -1, off the microphone, matches neither case. The room and
// the one-on-one share it with their own encoder; tellMicWindow is false for the latter, whose
// windows are not looked up in m_micWindows.
int RoomMedia::ApplyOwnSwitches(std::uint32_t encoder, const MultimediaRequest& r, int channelField,
                                bool tellMicWindow) {
  TUserData* own = Own();
  if (!own) return 0;
  const int flags = (r.videoClosed ? kFlagVideoClosed : 0) | (r.audioClosed ? kFlagAudioClosed : 0);
  if (r.audioClosed && m_ownAudioOn == 1) {
    if (encoder) m_lib.StopAudio(encoder);
    m_ownAudioOn = 0;
  } else if (!r.audioClosed && m_ownAudioOn == 0) {
    if (StartMicrophoneOn(encoder, m_audioParams)) {
      m_ownAudioOn = 1;
    } else {
      ShowPrompt(Text(10186));
      // The window already shows the sound as open, so it is set back: 1 for closed sound, and 2 -
      // videoClosed gives 1 for a closed and 2 for an open picture.
      const auto it = tellMicWindow ? m_micWindows.find(Uid32(own->userId)) : m_micWindows.end();
      if (it != m_micWindows.end() && it->second)
        PostMessage(it->second, WM_VIDEO_MEDIASTATE, 1, static_cast<LPARAM>(2 - r.videoClosed));
      // Leaves before the camera part and without a report, as the sound the user asked for is not
      // running.
      return 0;
    }
  }
  HWND preview = m_panels.LocalPreview();
  if (r.videoClosed && m_ownVideoOn == 1) {
    if (encoder) {
      m_lib.StopVideo(encoder);
      m_ownVideoOn = 0;
      if (preview) ShowWindow(preview, SW_HIDE);
    }
  } else if (!r.videoClosed && m_ownVideoOn == 0) {
    // The preview is shown before the start, because the camera draws into it, and hidden again if
    // the start fails. In that case m_ownVideoOn stays 0 and the next request tries again.
    if (preview) ShowWindow(preview, SW_SHOW);
    m_cameraStarted = StartCameraOn(encoder, m_videoParams);
    if (encoder) m_lib.ResizeVideo(encoder);
    if (m_cameraStarted) {
      m_ownVideoOn = 1;
    } else {
      if (preview) ShowWindow(preview, SW_HIDE);
      ShowPrompt(Text(10187));
    }
  }
  if (!m_host.IsConnected()) return 0;
  MSG_KTV_SETMIC_REQ req;
  req.userId = own->userId;
  req.userId2 = own->userId;
  // The caller decides this value: the room passes the channel, the one-on-one its side plus 16.
  req.val16 = static_cast<std::uint32_t>(channelField);
  req.closedMedia = static_cast<std::uint32_t>(flags);
  return Send(E_MSG_KTV_SETMIC_REQ, req);
}

// ---------------------------------------------------------------------------
// The live panel

void RoomMedia::PutLivePanelLive(const TUserData& user, std::uint32_t ssrc, int channel, WPARAM audioState,
                                 LPARAM videoState) {
  ILiveSlot* live = m_panels.LivePanel();
  if (!live) return;
  const bool own = user.userId == m_host.OwnUserId();
  HWND stored = nullptr;
  if (own) {
    if (HWND preview = m_panels.LocalPreview()) live->AttachVideoWindow(preview);
    live->SetOwn(1);
    stored = live->Hwnd();
    live->SetLive(1, ssrc, channel);
  } else {
    live->SetOwn(0);
    live->SetLive(1, ssrc, channel);
    StartDecode(live->SurfaceHwnd(), ssrc, channel);
    stored = live->SurfaceHwnd();
  }
  if (stored) m_micWindows[Uid32(user.userId)] = stored;
  live->SetLiveUser(user.idText, user.nickname);
  // A minimised frame keeps the panel hidden; otherwise it appears without taking the focus from
  // what the user types.
  if (live->Hwnd() && !m_host.IsFrameMinimised()) live->ShowNoActivate();
  if (live->Hwnd()) PostMessage(live->Hwnd(), WM_VIDEO_MEDIASTATE, audioState, videoState);
}

void RoomMedia::ShowLivePanel() {
  ILiveSlot* live = m_panels.LivePanel();
  if (!live || !live->Hwnd() || live->IsVisible()) return;
  live->ShowNoActivate();
  // The value 3 resumes picture and sound, which OnLivePanelClosed paused.
  if (live->IsLive() && m_decoder) m_lib.PlayPause(m_decoder, live->Channel(), 3);
}

void RoomMedia::OnLivePanelClosed(std::int64_t userId) {
  // For the performer closing the panel means leaving the microphone. A viewer just pauses the
  // decoder, so the performance can be shown again without a new start.
  if (userId != 0 && userId == m_host.OwnUserId()) {
    DownMike(userId);
    return;
  }
  ILiveSlot* live = m_panels.LivePanel();
  if (live && live->IsLive() && m_decoder) m_lib.PlayPause(m_decoder, live->Channel(), 0);
}

// ---------------------------------------------------------------------------
// The one-on-one pair

int RoomMedia::InitVChatMediaEnc(const CString& server, std::uint16_t port, const std::uint8_t* guid16,
                                 int serverClass) {
  // Unlike the room's upload, an existing encoder is kept and given the new transfer. It has no
  // event receiver, so a lost connection here does not start the room's microphone reconnect.
  if (!m_vchatEncoder) m_vchatEncoder = m_lib.NewEncoder(nullptr);
  if (!m_vchatEncoder) return 0;
  return m_lib.StartTransfer(m_vchatEncoder, serverClass == 2 ? "!" : nullptr, Narrow(server), port,
                             m_host.LocalAddress(), guid16);
}

// Uses the same device choice and preview window as the room's camera, on the one-on-one's
// encoder.
int RoomMedia::StartVChatCamera(const VideoParams& params) { return StartCameraOn(m_vchatEncoder, params); }

int RoomMedia::StartVChatMicrophone(const AudioParams& params) { return StartMicrophoneOn(m_vchatEncoder, params); }

int RoomMedia::StopVChatCamera() {
  // Stops the picture and keeps the encoder for the next start; DeleteVChatEncoder is the final
  // end.
  if (!m_vchatEncoder) return 0;
  m_lib.StopVideo(m_vchatEncoder);
  return 1;
}

int RoomMedia::StopVChatMicrophone() {
  if (!m_vchatEncoder) return 0;
  m_lib.StopAudio(m_vchatEncoder);
  return 1;
}

void RoomMedia::DeleteVChatEncoder() {
  // Does nothing without an encoder, so the end of a conversation and the destructor can both call
  // it.
  if (!m_vchatEncoder) return;
  m_lib.StopVideo(m_vchatEncoder);
  m_lib.StopAudio(m_vchatEncoder);
  m_lib.DeleteEncoder(m_vchatEncoder);
  m_vchatEncoder = 0;
}

void RoomMedia::EnsureVChatDecoder() {
  // The constructor makes this decoder, but DestroyVChatDecoder deletes it, so it has to be made
  // again before another conversation can start its stream.
  if (!m_decoder2) m_decoder2 = m_lib.NewDecoder();
}

int RoomMedia::StartVChatDecodeStream(const CString& server, std::uint16_t port, int serverClass,
                                      const std::uint8_t* guid16) {
  // Without the decoder this returns 0 and starts nothing; EnsureVChatDecoder has to come first.
  if (!m_decoder2) return 0;
  return m_lib.StartStream(m_decoder2, server, port, m_host.LocalAddress(), guid16,
                           static_cast<std::uint16_t>(serverClass));
}

int RoomMedia::StartVChatDecode(HWND window, std::uint32_t ssrc, int channel) {
  if (!m_decoder2 || !window) return 0;
  return m_lib.StartDecode(m_decoder2, channel, ssrc, window, channel != m_ownMicIndex ? 1 : 0);
}

int RoomMedia::StopVChatDecode(int channel) { return m_decoder2 ? m_lib.StopDecode(m_decoder2, channel) : 0; }

void RoomMedia::DestroyVChatDecoder() {
  if (!m_decoder2) return;
  m_lib.StopStream(m_decoder2);
  m_lib.DeleteDecoder(m_decoder2);
  // The cleared handle makes the decoder timer and the other methods skip it until the next
  // EnsureVChatDecoder.
  m_decoder2 = 0;
}

void RoomMedia::SetCaptureParams(const VideoParams& video, const AudioParams& audio) {
  // These fields are shared with the room's upload. They have to be set before a camera or
  // microphone is switched on again, since ApplyOwnSwitches starts the devices with them.
  m_videoParams = video;
  m_audioParams = audio;
}

// The one-on-one's counterpart of MultimediaOption, on the second decoder and encoder.
int RoomMedia::VChatMultimediaOption(const MultimediaRequest& r) {
  TUserData* own = Own();
  if (!own) return 0;
  const int flags = (r.videoClosed ? kFlagVideoClosed : 0) | (r.audioClosed ? kFlagAudioClosed : 0);
  if (r.userId != own->userId) {
    if (r.channel > kPerformanceChannel || r.channel < 0) return 0;
    if (m_decoder2) m_lib.PlayPause(m_decoder2, r.channel, (r.videoClosed ? 0 : 1) + (r.audioClosed ? 0 : 2));
    if (!m_host.IsConnected()) return 0;
    MSG_KTV_WATCHP2PMIC_REQ req;
    req.ownId = own->userId;
    req.targetId = r.userId;
    req.val16 = static_cast<std::uint32_t>(r.channel);
    req.val20 = static_cast<std::uint32_t>(flags);
    // The cookie is the channel here, not the user id; the answer uses it to refresh the window of
    // that side.
    return Send(E_MSG_KTV_WATCHP2PMIC_REQ, req, r.channel);
  }
  // The own side's switch is sent as the side plus 16.
  return ApplyOwnSwitches(m_vchatEncoder, r, r.channel + 16, false);
}

// ---------------------------------------------------------------------------
// Private microphone watching

IFloatSlot* RoomMedia::FindFloatVideoDlg(std::int64_t key, int mode) {
  for (int i = 0; i < kFloatSlots; ++i) {
    IFloatSlot* slot = m_panels.FloatSlot(i);
    if (!slot) continue;
    if (mode == 0 && slot->UseState() == 2 && UserIdFromText(slot->UserIdText()) == key) return slot;
    if (mode == 1 && slot->Channel() == key) return slot;
  }
  return nullptr;
}

int RoomMedia::AutoWatchPrivateMic(const TUserData& user) {
  if (user.userId == m_host.OwnUserId()) return 1;
  TUserData* own = Own();
  if (!own) return 0;
  const TUserData* account = m_host.SignedInUser();
  const bool manual = account && account->manualPrivateMic == 1;
  // Level index 20 and above, by room or lobby, watches automatically unless the signed-in account
  // has chosen to connect by hand. The own user got 1 above, so her slot is always set up with a
  // request.
  return (own->roomLevelIndex > 19 || own->lobbyLevelIndex > 19) && !manual ? 1 : 0;
}

IFloatSlot* RoomMedia::ShowFloatVideo(const TUserData& user, std::uint32_t ssrc, int channel) {
  for (int i = 0; i < kFloatSlots; ++i) {
    IFloatSlot* slot = m_panels.FloatSlot(i);
    // Takes the first slot not in use state 2. With all of them taken the result is null, and
    // PriMicSendConReq gives up.
    if (slot && slot->UseState() != 2) {
      slot->Occupy(user.idText, user.nickname, ssrc, channel, user.userId == m_host.OwnUserId(),
                   m_host.FloatSlotPlace(i));
      return slot;
    }
  }
  return nullptr;
}

// Makes sure that the member has a floating slot and, if asked, requests the stream. Returns 0
// when no slot could be had or the channel is too high, otherwise 1, even when nothing was sent.
// The slot stays hidden here; ApplyWatchMicAnswer shows it once the other side agrees.
int RoomMedia::PriMicSendConReq(std::int64_t userId, int channel, std::uint32_t ssrc, int closedBits, int noFlags,
                                int request) {
  IFloatSlot* slot = FindFloatVideoDlg(userId, 0);
  if (slot) {
    // Already on screen, so it is connected and needs no second request.
    if (slot->Hwnd() && slot->IsVisible()) return 1;
  } else {
    TUserData* user = m_host.FindUser(userId);
    if (!user) return 0;
    slot = ShowFloatVideo(*user, ssrc, channel);
    if (!slot || !slot->Hwnd()) return 0;
    // Another member's stream is decoded into the slot; the own slot shows the camera's preview.
    const bool own = userId == m_host.OwnUserId();
    if (!own)
      StartDecode(slot->SurfaceHwnd(), ssrc, channel);
    else if (HWND preview = m_panels.LocalPreview())
      slot->AttachLocalPreview(preview);
    // Slot window for the own user, drawing surface for another, the same rule as for the public
    // windows.
    m_micWindows[Uid32(userId)] = own ? slot->Hwnd() : slot->SurfaceHwnd();
  }
  if (!request) return 1;
  if (channel > kPerformanceChannel) return 0;
  // With noFlags the request asks for everything, while the true bits are kept for the answer
  // below. A member whose sound is closed is thus requested with 0, and the answer then plays the
  // picture alone.
  const int flags = noFlags ? 0 : closedBits;
  LOGGER_INFO("PriMicSendConReq,micidx=%d,srcid=%lld,targetid=%lld", channel,
              static_cast<long long>(m_host.OwnUserId()), static_cast<long long>(userId));
  MSG_KTV_WATCHMIC_REQ req;
  req.srcid = m_host.OwnUserId();
  req.targetid = userId;
  req.micidx = static_cast<std::uint32_t>(channel);
  req.closedMedia = static_cast<std::uint32_t>(flags);
  // Remembered only if the request went out. ApplyWatchMicAnswer ignores an answer that has no
  // entry here.
  if (Send(E_MSG_KTV_WATCHMIC_REQ, req, userId) >= 0) m_pendingWatch[Uid32(userId)] = closedBits;
  return 1;
}

void RoomMedia::OnWatchMicReq(const MSG_KTV_WATCHMIC_REQ& req, const qncom_context_header& header) {
  TUserData* own = Own();
  if (!own) return;
  const int flags = static_cast<int>(req.closedMedia);
  // Such a request reports an end and gets no answer. With both media closed it means that the
  // host has shut her private microphone.
  if (flags & kFlagEnds) {
    if ((flags & kFlagVideoClosed) && (flags & kFlagAudioClosed))
      OnPrivateMicClosedByHost(req.srcid, static_cast<int>(req.micidx));
    return;
  }
  // Someone on a public or performance microphone answers at once, without asking the user.
  if (own->micState == kMicPublic || own->micState == kMicPerformance) SendWatchMicAnswer(flags, header);
}

void RoomMedia::SendWatchMicAnswer(int flags, const qncom_context_header& header) {
  MSG_KTV_WATCHMIC_RES answer;
  answer.result = 0;
  // Each medium that the viewer wants must be running: a request with just the video closed asks
  // for sound and gets -2 while m_ownAudioOn is 0.
  if ((!(flags & kFlagAudioClosed) && m_ownAudioOn != 1) || (!(flags & kFlagVideoClosed) && m_ownVideoOn != 1))
    answer.result = -2;
  Send(E_MSG_KTV_WATCHMIC_RES, answer, 0, &header);
}

void RoomMedia::AnswerWatchMicReq(std::int64_t userId, bool agree) {
  if (!m_host.FindUser(userId)) return;
  // Finds the waiting request of this user and answers it once, since it is removed before the
  // answer is sent.
  const auto it = std::find_if(m_watchRequests.begin(), m_watchRequests.end(),
                               [userId](const WatchRequest& r) { return r.userId == userId; });
  if (it == m_watchRequests.end()) return;
  // Copied before the erase, which would leave the iterator unusable; timer and header are still
  // needed.
  const WatchRequest request = *it;
  m_watchRequests.erase(it);
  if (request.timerId && m_roomHwnd.load()) ::KillTimer(m_roomHwnd.load(), request.timerId);
  MSG_KTV_WATCHMIC_RES answer;
  // -1 is a refusal by the user, which the other side shows with a prompt of its own; other
  // negative codes get their general text there.
  answer.result = agree ? 0 : -1;
  Send(E_MSG_KTV_WATCHMIC_RES, answer, 0, &request.header);
}

int RoomMedia::OnPrivateMicClosedByHost(std::int64_t hostId, int channel) {
  if (hostId == m_host.OwnUserId()) return 0;
  IFloatSlot* slot = FindFloatVideoDlg(hostId, 0);
  TUserData* host = m_host.FindUser(hostId);
  // The channel has to match as well, so a late notice about an earlier turn does not close the
  // current one.
  if (!slot || !slot->Hwnd() || slot->Channel() != channel || !host) return 0;
  slot->SetConnectState(0);
  // Hidden, not released: the slot keeps its member and can be connected again.
  if (!m_host.IsFrameMinimised()) slot->Hide();
  ShowPrompt(Fmt(Text(10322), UserLink(*host).GetString()));
  return 1;
}

void RoomMedia::OnWatchMicRes(std::int32_t result, std::int64_t userId) {
  // Tried first, because an answer for a floating slot has to settle that slot, granted or
  // refused. Returns 0 for public and performance microphones, whose windows just get their media
  // state.
  const int handled = ApplyWatchMicAnswer(userId, result);
  if (handled || result >= 0) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "E_MSG_KTV_WATCHMIC_SUCCESS uid=%d", Uid32(userId));
    const auto it = m_micWindows.find(Uid32(userId));
    if (it != m_micWindows.end() && it->second) PostMessage(it->second, WM_VIDEO_MEDIASTATE, 0, 0);
    return;
  }
  LOGGER_WRITE(LOG_LEVEL_ERROR, "E_MSG_KTV_WATCHMIC_RES failed,errorcode=0x%x,uid=%d", static_cast<unsigned>(result),
               Uid32(userId));
}

// Applies the answer to a private watch request: refused, closed, or connected. Returns 1 if the
// answer belonged to a slot with a pending request, else 0, and the caller then treats it as one
// for another kind of microphone.
int RoomMedia::ApplyWatchMicAnswer(std::int64_t userId, std::int32_t result) {
  IFloatSlot* slot = FindFloatVideoDlg(userId, 0);
  if (!slot || !slot->Hwnd()) return 0;
  TUserData* user = m_host.FindUser(userId);
  const auto pending = m_pendingWatch.find(Uid32(userId));
  if (!user || pending == m_pendingWatch.end()) return 0;
  const int bits = pending->second;
  // Each sent request is settled once; a second answer finds nothing and returns 0.
  m_pendingWatch.erase(pending);
  const bool minimised = m_host.IsFrameMinimised();
  if (result < 0) {
    slot->SetConnectState(0);
    if (!minimised) slot->Hide();
    if (result == -1) {
      ShowPrompt(Fmt(Text(10324), UserLink(*user).GetString()));
    } else {
      const CString text = m_host.GetResultCodeText(result);
      if (!text.IsEmpty()) m_host.AddSystemMessage(text);
    }
    return 1;
  }
  // Both closed bits were the viewer's wish to stop, or a member with nothing open, so success
  // here means pausing and hiding, not showing.
  if ((bits & kFlagVideoClosed) && (bits & kFlagAudioClosed)) {
    if (m_decoder) m_lib.PlayPause(m_decoder, slot->Channel(), 0);
    slot->SetConnectState(0);
    if (!minimised) slot->Hide();
    return 1;
  }
  slot->SetConnectState(4);
  if (minimised)
    slot->HideUntilRoomShown();  // the frame's restore shows it
  else
    slot->ShowNoActivate();
  if (bits & (kFlagVideoClosed | kFlagAudioClosed)) {
    // One medium is closed: with the video bit set this plays 0 + 2 = 2, the sound alone; with the
    // audio bit set 1 + 0 = 1, the picture alone.
    if (m_decoder)
      m_lib.PlayPause(m_decoder, slot->Channel(),
                      ((bits & kFlagVideoClosed) ? 0 : 1) + ((bits & kFlagAudioClosed) ? 0 : 2));
    return 1;
  }
  if (m_decoder) m_lib.PlayPause(m_decoder, slot->Channel(), 3);
  // Announced for another member's full connection; the own slot opens without a line.
  if (userId != m_host.OwnUserId()) ShowPrompt(Fmt(kConnected, UserLink(*user).GetString()));
  return 1;
}

void RoomMedia::OnWatchP2PMicReq(const MSG_KTV_WATCHP2PMIC_REQ& req, const qncom_context_header& header) {
  TUserData* own = Own();
  // Outside a one-on-one, and for the notice of an end, no answer is sent.
  if (!own || own->micState != kMicOneOnOne || (req.val20 & kFlagEnds)) return;
  MSG_KTV_WATCHP2PMIC_RES answer;
  const int flags = static_cast<int>(req.val20);
  // Only the one-on-one's other side watches the own side's media.
  if (!m_oneOnOne || !m_oneOnOne->IsPeer(req.ownId)) {
    LOGGER_WARN("one-on-one watch request of %lld refused: not the one-on-one's other side",
                static_cast<long long>(req.ownId));
    answer.result = -2;
  } else if ((!(flags & kFlagAudioClosed) && m_ownAudioOn != 1) || (!(flags & kFlagVideoClosed) && m_ownVideoOn != 1)) {
    answer.result = -2;
  }
  Send(E_MSG_KTV_WATCHP2PMIC_RES, answer, 0, &header);
}

void RoomMedia::OnSetMicReq(const MSG_KTV_SETMIC_REQ& req) {
  const int flags = static_cast<int>(req.closedMedia);
  const WPARAM sound = MediaStateOf(flags, kFlagAudioClosed);
  const LPARAM video = static_cast<LPARAM>(MediaStateOf(flags, kFlagVideoClosed));
  // Room microphones are found by their window. A user without one may be the other side of a
  // one-on-one, so the pair is asked next; with neither, the notice has no effect.
  const auto it = m_micWindows.find(Uid32(req.userId2));
  if (it != m_micWindows.end() && it->second)
    PostMessage(it->second, WM_VIDEO_MEDIASTATE, sound, video);
  else if (m_oneOnOne)
    m_oneOnOne->PostMediaStateToUser(req.userId2, sound, video);  // a one-on-one's switches
}

void RoomMedia::OnOnlineStateRes(std::int32_t result) {
  if (result < 0) {
    CString text = m_host.GetResultCodeText(result);
    if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(result));
    ShowFailure(result, "E_MSG_KTV_ONLINESTATE_RES", text);
    return;
  }
  // The answer does not say which state holds now, so the stored one is turned over. It is right
  // only if each successful request is answered exactly once.
  if (TUserData* own = m_host.SignedInUser()) own->visible = own->visible ? 0 : 1;
  m_host.OnOwnVisibilityChanged();
}

void RoomMedia::OnReconnectMicRes(std::int32_t result, size_t entries) {
  // A failed reconnect stops the upload and tries again in three seconds, repeating for as long as
  // the server refuses. Success without entries means that the place is gone, so the upload ends
  // for good.
  if (result < 0) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "MSG_KTV_RECONNMIC_RES failed,code=%x", static_cast<unsigned>(result));
    StopOwnUpload();
    m_host.SetRoomTimer(kTimerMicReconnect, 3000);
  } else if (entries == 0) {
    StopOwnUpload();
  }
}

void RoomMedia::OnReconnectMicReq(const MSG_KTV_RECONNMIC_REQ& req) {
  // The entry: the user on the microphone (targetid) and the user who placed
  // it (srcid); the index, kind and media flags travel in the record's words.
  if (req.list16.empty()) {
    LOGGER_WARN("OnReconnectMicReq:windowex is empty");
    return;
  }
  // Turns the first entry into the record that OnUpMicReq reads, so windows, buttons and
  // announcement follow the usual path.
  const IE_MICWINDOW& w = req.list16.front();
  LOGGER_WRITE(LOG_LEVEL_TRACE, "OnReconnectMicReq,idx=%d,uid=%lld", w.micidx, static_cast<long long>(w.targetid));
  MSG_KTV_UPMIC_REQ asUpMic;
  asUpMic.ie_index = w.micidx;
  asUpMic.srcuid = w.srcid;
  IE_PLAIN24 entry;
  entry.words[0] = static_cast<std::uint32_t>(w.targetid);
  entry.words[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(w.targetid) >> 32);
  // The notice names no stream: the member keeps the one the media server
  // gave her, as the room server stated it when she went on the microphone.
  const auto stream = m_streamIds.find(w.targetid);
  if (stream == m_streamIds.end()) {
    // Never stated to this member: the reopen answer lists every microphone's stream.
    LOGGER_WARN("OnReconnectMicReq:no stream id for uid=%lld", static_cast<long long>(w.targetid));
    // The reopen answer sets up this member's window itself, so returning here loses nothing.
    m_host.SetRoomTimer(kTimerReopen, 1000);
    return;
  }
  entry.words[2] = stream->second;
  entry.words[3] = req.val12;
  entry.words[4] = req.val8 & 0xFF;
  // Chosen so that OnUpMicReq finds no time left: now minus offset, plus offset, minus now is 0,
  // and it starts a countdown only above 0.
  entry.words[5] = static_cast<std::uint32_t>(NowSeconds() - m_host.ClockOffset());
  asUpMic.list48.push_back(entry);
  // The same steps as taking the microphone.
  OnUpMicReq(asUpMic);
}

// ---------------------------------------------------------------------------
// Levels, snapshots and the library's callbacks

void RoomMedia::ShowMicLevels(int channel, const MicLevelValues& levels) {
  const int windows = m_panels.VideoWindowCount();
  auto setOn = [&](int i) {
    // Windows beyond the layout give null, so clearing all three is fine in a layout of one.
    if (IVideoSlot* w = i < windows ? m_panels.VideoWindow(i) : nullptr) {
      w->SetSoundLevels(levels.data());
      w->SetSoundActive(1);
    }
  };
  auto clear = [&](int i) {
    if (IVideoSlot* w = i < windows ? m_panels.VideoWindow(i) : nullptr) w->SetSoundActive(0);
  };
  if (channel == 0 && windows >= 1) {
    setOn(0);
    clear(1);
    clear(2);
  } else if (channel == 1) {
    clear(0);
    setOn(1);
    clear(2);
  } else if (channel == 2) {
    clear(0);
    clear(1);
    setOn(2);
  }
  if (channel == kPerformanceChannel) {
    if (ILiveSlot* live = m_panels.LivePanel()) live->SetLevels(levels.data());
    return;
  }
  // A private microphone's levels go to its floating slot, also in a layout
  // with a fourth window (which never shows a private microphone).
  if (channel < windows && channel <= kMaxPublicChannel) return;
  // Reached by channels without a public window: with one window, channel 1 is no public place and
  // goes to the slot holding that channel. A minimised frame draws nothing.
  if (IFloatSlot* slot = FindFloatVideoDlg(channel, 1); slot && !m_host.IsFrameMinimised() && slot->Hwnd())
    slot->SetLevels(levels.data());
}

// Runs on the library's threads, so it works on its arguments and the atomic window handle alone.
// The levels are computed here and not in the window's thread, because the sound block is the
// library's and may be gone afterwards. Sound that yields no levels is dropped.
void RoomMedia::PostLevels(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) {
  auto levels = std::make_unique<MicLevels>();
  levels->channel = channel;
  if (!ComputeLevelValues(pcm, bytes, format.channels, format.bitsPerSample, &levels->values)) return;
  // An owned copy crosses to the user-interface thread; nothing of the library's block is kept.
  if (HWND room = m_roomHwnd.load()) platform::PostMessageOwned(room, WM_ROOM_MEDIALEVELS, 0, std::move(levels));
}

// The channel is the one StartMicrophoneOn gave with the start, so the own levels appear in the
// own window.
void RoomMedia::OnCapturedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) {
  PostLevels(channel, pcm, bytes, format);
}

void RoomMedia::OnDecodedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) {
  PostLevels(channel, pcm, bytes, format);
}

void RoomMedia::OnDecoderEvent(int code) {
  HWND room = m_roomHwnd.load();
  // Only code 3, the lost connection, is acted on. It is posted, so the stream is stopped in the
  // room window's thread and not from inside the library's callback.
  if (code != 3 || !room) return;
  LOGGER_DEBUG("Callback recv NETWORK_DISCONNECTED ReOpenMedia==============\r\n");
  PostMessage(room, WM_ROOM_MEDIALOST, 0, 0);
}

void RoomMedia::OnEncoderEvent(std::uint32_t encoder, int code) {
  // The encoder's handle goes along, so OnMediaReconnect can tell a late report of an old encoder
  // from one of the current upload.
  if (HWND room = m_roomHwnd.load(); room && code == 3)
    PostMessage(room, WM_ROOM_MEDIARECONNECT, static_cast<WPARAM>(encoder), 0);
}

void RoomMedia::OnCapturedFrame(const std::uint8_t* frame, const FrameHeader& header, int flag) {
  // The request is taken with an exchange, so one frame serves one request even if frames arrive
  // together. The frame is tested first: an unusable one does not use the request up, and the next
  // frame gets its chance.
  if (flag != 0 || !frame || m_ownSnapshotRequest.exchange(0) == 0) return;
  if (header.compression == 0) {
    SaveOwnSnapshot(frame, header);
    return;
  }
  FrameHeader rgb = header;
  rgb.size = 40;
  rgb.bitCount = 24;
  rgb.compression = 0;
  // Rows of a bitmap end on a multiple of 4 bytes. Width 322 gives (322 * 24 + 31) / 8 = 969,
  // rounded down to 968, which holds the 966 bytes of pixels. The 64-bit type keeps a huge width
  // from overflowing before the limit below is checked.
  const std::int64_t stride = ((static_cast<std::int64_t>(header.width) * 24 + 31) / 8) & ~3LL;
  // A negative height marks a picture stored from the top down, so its size counts without the
  // sign.
  const std::int64_t bytes = stride * std::abs(header.height);
  if (header.width <= 0 || bytes <= 0 || bytes > 64 * 1024 * 1024) return;
  rgb.sizeImage = static_cast<std::uint32_t>(bytes);
  rgb.clrImportant = 0;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(bytes));
  if (m_lib.ColorConvert(frame, pixels.data(), header)) SaveOwnSnapshot(pixels.data(), rgb);
}

CString RoomMedia::SnapshotFileName(const CString& folder, int year, int month, int day, int hour, int minute,
                                    int second, int random) {
  CString name;
  // Each number has at least two digits: month 3 and day 5 become 0305. The random part tells
  // apart pictures taken within the same second.
  name.Format(L"%s/snapshot/%02d%02d%02d%02d%02d%02d%02d.bmp", folder.GetString(), year, month, day, hour, minute,
              second, random);
  return name;
}

// Writes an optional head and the picture to a new file in the room's snapshot folder, which is
// created when missing. Both the camera's callback and SnapshotOf use it, so the success notice is
// posted to the window instead of shown here. Returns false if the folder or the file could not be
// written.
bool RoomMedia::WriteSnapshotFile(const std::uint8_t* head, size_t headBytes, const std::uint8_t* body,
                                  size_t bodyBytes) {
  const CString folder = m_host.RoomDocumentsFolder();
  std::error_code error;
  const std::filesystem::path dir = platform::NativePath((folder + L"/snapshot/").GetString());
  if (!std::filesystem::is_directory(dir, error)) {
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error)) return false;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const CString name = SnapshotFileName(folder, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                        local.tm_min, local.tm_sec, std::rand() % 100);
  std::ofstream out(platform::NativePath(name.GetString()), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (headBytes) out.write(reinterpret_cast<const char*>(head), static_cast<std::streamsize>(headBytes));
  out.write(reinterpret_cast<const char*>(body), static_cast<std::streamsize>(bodyBytes));
  // Closed before the test, as buffered bytes may fail only now, on a full disk for example.
  out.close();
  if (!out) return false;
  if (HWND room = m_roomHwnd.load()) PostMessage(room, WM_ROOM_SNAPSHOTSAVED, 0, 0);
  return true;
}

// Puts a bitmap file header in front of the camera's picture. Returns 1 when the file was written
// and 0 when not; a depth below 9 bits is given back unchanged and nothing is saved, since such
// pictures need a colour table, which is not written here.
int RoomMedia::SaveOwnSnapshot(const std::uint8_t* pixels, const FrameHeader& h) {
  if (h.bitCount < 9) return h.bitCount;
  if (!pixels || h.width <= 0) return 0;
  std::uint8_t head[54] = {};
  // Bytes are placed one by one, low byte first, as the file format wants them, whatever the
  // alignment of the offset.
  auto put16 = [&head](int at, std::uint32_t v) { head[at] = v & 0xFF, head[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&head](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = (v >> (8 * i)) & 0xFF;
  };
  // The same rounding as in OnCapturedFrame: 24 bits and width 322 give (7728 + 31) / 32 = 242
  // words, 968 bytes a row.
  const std::uint32_t rowBytes = ((h.bitCount * static_cast<std::uint32_t>(h.width) + 31) / 32) * 4;
  const std::uint32_t image = rowBytes * static_cast<std::uint32_t>(std::abs(h.height));
  put16(0, 0x4D42);
  // The file is 14 bytes of file header, 40 of picture header and the pixels, which therefore
  // start at 54, the size of head.
  put32(2, image + 40 + 14);
  put32(10, 40 + 14);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(h.width));
  // Written with its sign, so a picture stored from the top down stays upright.
  put32(22, static_cast<std::uint32_t>(h.height));
  put16(26, h.planes);
  put16(28, h.bitCount);
  put32(30, h.compression);
  put32(34, image);  // the pixels written are those the header counts, never more than the frame holds
  put32(38, static_cast<std::uint32_t>(h.xPelsPerMeter));
  put32(42, static_cast<std::uint32_t>(h.yPelsPerMeter));
  put32(46, h.clrUsed);
  put32(50, h.clrImportant);
  // Takes the smaller of the two sizes if the frame states one: 900 stated against 1000 computed
  // writes 900 bytes.
  const std::uint32_t count = h.sizeImage ? std::min(h.sizeImage, image) : image;
  return WriteSnapshotFile(head, sizeof(head), pixels, count) ? 1 : 0;
}

void RoomMedia::SnapshotMic(int channel) { SnapshotOf(m_decoder, channel); }

void RoomMedia::SnapshotVChat(int channel) { SnapshotOf(m_decoder2, channel); }

// Saves what the decoder gives for a channel. No head is added: the block is written as the
// library filled it. A result below 1 means no picture, and nothing is saved.
void RoomMedia::SnapshotOf(std::uint32_t decoder, int channel) {
  if (!decoder) return;
  std::vector<std::uint8_t> buffer(kSnapshotBufferBytes, 0);
  const int size = m_lib.Snapshot(decoder, channel, buffer.data(), kSnapshotBufferBytes);
  if (size < 1) return;
  // The reported size is capped at the buffer, so a larger number cannot make the write run past
  // its end.
  WriteSnapshotFile(nullptr, 0, buffer.data(), static_cast<size_t>(std::min(size, kSnapshotBufferBytes)));
}

}  // namespace media
