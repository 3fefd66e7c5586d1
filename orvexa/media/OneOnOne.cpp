/*
 * Carries a one-on-one video from invitation to teardown. An invitation leaves with a fresh token
 * kept in m_tokens; the invited side keeps the token in m_received, and its answer must bring back
 * the same one to be accepted. The server's start message then drives the media: the message about
 * the own user opens the decode stream, encoder and camera, while the one about the peer attaches
 * the peer's picture to a window. Requests only send; the screen and the media change when the
 * server's messages come in. OnDownMic takes the view, devices and coders down again.
 */
#include "OneOnOne.h"

#include "MediaDefs.h"
#include "RoomMedia.h"

#include <QnComSession/RvComSession.h>
#include <core/AppConfig.h>
#include <platform/unicode.h>
#include <uiskin/Logger.h>
#include <util/TextUtil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace media {

namespace {

constexpr int kVcLineType = 13;
// The remaining wait shown by InviteOneOnOneVideo is counted down from a literal 5 seconds, so the
// two must change together.
constexpr std::uint32_t kVcInviteSpacingMs = 5000;
constexpr int kVcWatchSide = 1850;
// Compared for equality with the signed-in user's lobbyLevelIndex, both before a watch is
// requested and before its answer is shown; a higher level does not qualify.
constexpr int kVcWatcherLevel = 27;
const wchar_t* const kVcLinkColour = L"#0090FF";
// Used when an invitation arrives without a token text. It is not empty, so the links of the line
// still pass the empty-token check in ReplyOneOnOneInvite.
const wchar_t* const kVcNoToken = L"xvyzc_wsdsx";

const wchar_t* const kVcInvisibleInvite =
    L"<dt><font style=\"font-size:13px\" >[系统提示] &nbsp;&nbsp; 您当前处于隐身状态，不能进行一对一视频！</font></dt>";
const wchar_t* const kVcUserGone = L"<dt>%s<font style=\"font-size:13px\">该用户已经离开房间</font></dt>";
const wchar_t* const kVcInviterHidden =
    L"<dt><font style=\"font-size:13px\">[系统提示] "
    L"&nbsp;&nbsp;对方处于隐身或者穿越状态，不能进行一对一视频</font></dt>";
// The invitation line. Its two links are the page's own command links; the
// line carries no script (the panes run none): a click sends the answer.
const wchar_t* const kVcInvitationLine =
    L"<dl class=\"vchat\"><dt><font style=\"font-size:13px\" color=\"#000000\">[提示] %s<a class=\"btn_request\" "
    L"href=?AskVChat_Agree=1&targetid=%s&token=%s&agree=0&>同意</a>&nbsp; or &nbsp;<a class=\"btn_request\" "
    L"href=?AskVChat_Refuse=1&targetid=%s&token=%s&agree=1&>拒绝</a></font></dt></dl>";

// The busy tips by microphone state: own, then the other's.
struct VcBusyTip {
  int state;
  const wchar_t* own;
  const wchar_t* other;
};
// Holds one entry for each state from 2 to 7, the range VcIsBusy tests. A new busy state needs an
// entry as well, or the refusal would be silent.
constexpr VcBusyTip kVcBusyTips[] = {
    {kMicPublic, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，您正在公麦。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，对方正在公麦。</font></dt>"},
    {kMicOpenPrivate, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，您正在私麦。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，对方正在私麦。</font></dt>"},
    {4, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，您正在视频中。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，对方视频中。</font></dt>"},
    {5, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，您正在视频中。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，对方视频中。</font></dt>"},
    {kMicQueued, L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，您正在排麦。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 请求失败，对方正在排麦。</font></dt>"},
    {kMicOneOnOne,
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 连接失败，您正在一对一视频。</font></dt>",
     L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 连接失败，对方正在一对一视频。</font></dt>"},
};

const VcBusyTip* VcBusyTipOf(int state) {
  for (const VcBusyTip& t : kVcBusyTips)
    if (t.state == state) return &t;
  return nullptr;
}

// States -1, 0 and 1 count as free. Waiting in the queue (6) counts as busy although the user is
// not speaking yet.
bool VcIsBusy(int state) { return state >= 2 && state <= 7; }

CString VcFmt(const CString& format, const wchar_t* a) {
  CString s;
  s.Format(format.GetString(), a);
  return s;
}

std::wstring VcWide(const std::u16string& text) { return platform::FromU16(text); }

std::u16string VcU16(const CString& text) { return platform::ToU16(std::wstring(text.GetString())); }

// The count is cut to 32 bits and wraps after about 49.7 days. Callers must therefore compare
// ticks by unsigned subtraction, not by order.
std::uint32_t VcDefaultTick() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::int64_t VcDefaultSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The stream element's flags byte and the media states it stands for.
WPARAM VcSoundState(std::uint32_t flags) { return (flags & kFlagAudioClosed) ? 1 : 2; }
// Flags 0x02 give 1 here and 2 from VcSoundState; flags 0 give 2 from both. The two results travel
// together in PostMediaState, sound first.
LPARAM VcVideoState(std::uint32_t flags) { return (flags & kFlagVideoClosed) ? 1 : 2; }

// The result has 16 bytes whatever arrives: a shorter field is filled up with zeros, a longer one
// is cut.
void VcGuidOf(const std::vector<std::uint8_t>& extra, std::uint8_t out[16]) {
  std::memset(out, 0, 16);
  std::memcpy(out, extra.data(), std::min<size_t>(extra.size(), 16));
}

VideoParams VcVideoParamsOf(const IE_PLAIN24& p) {
  // As the reschedule message gives them: width, height, rate, key interval,
  // quality, bit rate; the library takes the bit rate fourth.
  VideoParams v;
  const auto& w = p.words;
  // Words 320, 240, 15, 50, 80, 200 become 320, 240, 15, 200, 50, 80, 0: the sixth moves to fourth
  // place and the seventh is filled with zero.
  const std::int32_t words[7] = {static_cast<std::int32_t>(w[0]),
                                 static_cast<std::int32_t>(w[1]),
                                 static_cast<std::int32_t>(w[2]),
                                 static_cast<std::int32_t>(w[5]),
                                 static_cast<std::int32_t>(w[3]),
                                 static_cast<std::int32_t>(w[4]),
                                 0};
  std::memcpy(v.words, words, sizeof(words));
  return v;
}

AudioParams VcAudioParamsOf(const IE_PLAIN24& p) {
  AudioParams a;
  const auto& w = p.words;
  a.words[0] = static_cast<std::int32_t>(w[0]);
  // Only the low 16 bits of this word and the next count, so 0x00010002 is taken as 2.
  a.words[1] = static_cast<std::int32_t>(static_cast<std::uint16_t>(w[1]));
  a.words[2] = static_cast<std::int32_t>(static_cast<std::uint16_t>(w[2]));
  a.words[3] = static_cast<std::int32_t>(w[3]);
  // A value of 64000 is passed on as 8000, which is bits turned into bytes; a remainder is
  // dropped. Words 6 and 7 of the result keep their initial zero.
  a.words[4] = static_cast<std::int32_t>(w[4] / 8);
  a.words[5] = static_cast<std::int32_t>(w[5]);
  return a;
}

}  // namespace

// Joins the two halves in which the answer messages carry an id: low 5 and high 1 give 4294967301.
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::int64_t VChatAnswerPeer(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
}

// ------------------------------------------------------------------ tokens --

CString MakeShuffledMd5Token(std::vector<CString> texts, unsigned seed) {
  // Reseeds the process-wide generator, so other users of rand in the same runtime state are
  // affected too. The same texts and seed give the same order again.
  std::srand(seed);
  CString joined;
  while (texts.size() > 1) {
    // With three texts this draws twice, from three and then from two; the last text is appended
    // without a draw. An empty list skips both steps and hashes an empty string.
    const size_t index = static_cast<size_t>(std::rand()) % texts.size();
    joined += texts[index];
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (!texts.empty()) joined += texts.front();
  const std::string bytes = WideToAnsi(std::wstring(joined.GetString()));
  return CString(AnsiToWide(Md5Hex(bytes)).c_str());
}

bool VChatTokenList::Has(const CString& token) const {
  return std::find(m_tokens.begin(), m_tokens.end(), token) != m_tokens.end();
}

// Keeps at most kMax tokens by dropping the oldest first, so an invitation that waits behind kMax
// newer ones can no longer be answered.
void VChatTokenList::Remember(const CString& token) {
  if (m_tokens.size() >= kMax) m_tokens.pop_front();
  m_tokens.push_back(token);
}

bool VChatTokenList::Take(const CString& text) {
  // Searches from the newest token back and removes one match only. A reverse iterator's base
  // points one element past it, hence the step by one before erase.
  for (auto it = m_tokens.rbegin(); it != m_tokens.rend(); ++it)
    if (*it == text) {
      m_tokens.erase(std::next(it).base());
      return true;
    }
  return false;
}

// Relies on the layout built in InviteOneOnOneVideo: 32 hex digits of the MD5 followed by the
// invited user's id text. The length test keeps Mid from being applied to shorter tokens, and
// erase returns the next position, so the loop advances only when nothing was removed.
void VChatTokenList::DropOfUser(const CString& idText) {
  for (auto it = m_tokens.begin(); it != m_tokens.end();) {
    if (it->GetLength() >= 32 && it->Mid(32) == idText)
      it = m_tokens.erase(it);
    else
      ++it;
  }
}

// -------------------------------------------------------------- the room --

OneOnOneVideo::OneOnOneVideo(IMediaRoomHost& host, IMediaPanels& panels, RoomMedia& media, IOneOnOneView& view,
                             std::function<int()> roomId, Clock clock)
    : m_host(host),
      m_panels(panels),
      m_media(media),
      m_view(view),
      m_roomId(std::move(roomId)),
      m_clock(std::move(clock)) {
  // Either function may be left empty by the caller; filling them here lets the rest of the class
  // call them without a check.
  if (!m_clock.tickMs) m_clock.tickMs = VcDefaultTick;
  if (!m_clock.seconds) m_clock.seconds = VcDefaultSeconds;
}

// Looked up anew on each use, because the table's pointers are valid only until the table changes.
// It can be null, and it is a different lookup from SignedInUser, which supplies the visible flag
// and the level.
TUserData* OneOnOneVideo::OwnRecord() { return m_host.FindUser(m_host.OwnUserId()); }

CString OneOnOneVideo::Link(const TUserData& user) { return m_host.FormatUserLink(user, kVcLinkColour); }

CString OneOnOneVideo::CodeText(std::int32_t code) {
  CString text = m_host.GetResultCodeText(code);
  // A code without a text is shown as plain hex digits, for instance 80140007, so the user still
  // has something to report.
  if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(code));
  return text;
}

void OneOnOneVideo::ShowFailure(std::int32_t code, const char* name, const CString& text) {
  LOGGER_WRITE(LOG_LEVEL_ERROR, "%s failed,errorcode=0x%x", name, static_cast<unsigned>(code));
  m_host.AddSystemMessage(text);
}

// Returns true for each type that belongs to one-on-one video, even when the record can't be read,
// so the caller need not look further. False means the type is someone else's.
bool OneOnOneVideo::OnServerMessage(std::uint32_t type, const RvComEnvelope& env) {
  switch (type) {
    case E_MSG_KTV_ASKVCHAT_REQ:
      if (auto* r = env.Record<MSG_KTV_ASKVCHAT_REQ>()) OnAskVChatReq(*r);
      return true;
    case E_MSG_KTV_ASKVCHAT_RES:
      if (auto* r = env.Record<MSG_KTV_ASKVCHAT_RES>()) OnAskVChatRes(*r);
      return true;
    case E_MSG_KTV_ANSWERVCHAT_REQ:
      if (auto* r = env.Record<MSG_KTV_ANSWERVCHAT_REQ>()) OnAnswerVChatReq(*r);
      return true;
    case E_MSG_KTV_ANSWERVCHAT_RES:
      if (auto* r = env.Record<MSG_KTV_ANSWERVCHAT_RES>()) OnAnswerVChatRes(*r);
      return true;
    case E_MSG_KTV_ENDVCHAT_REQ:
    case E_MSG_KTV_ENDVCHAT_RES:
      // The end reaches both through the down-microphone notification.
      return true;
    case E_MSG_KTV_VCHATSTART_REQ:
      if (auto* r = env.Record<MSG_KTV_VCHATSTART_REQ>()) OnVChatStartReq(*r);
      return true;
    case E_MSG_KTV_VCHATSTART_RES:
      if (auto* r = env.Record<MSG_KTV_VCHATSTART_RES>()) OnVChatStartRes(r->result);
      return true;
    default:
      return false;
  }
}

// Forgets the invitations sent to that user; an answer from them that still arrives finds no token
// and is ignored.
void OneOnOneVideo::OnUserLeft(std::int64_t userId) { m_tokens.DropOfUser(UserIdToText(userId)); }

// The own state is tested first, so when both users are busy only the own reason is shown. A
// missing own record skips that test and leaves the decision to the other user's state.
bool OneOnOneVideo::CanStartVChat(const TUserData& other, bool showTips) {
  const TUserData* own = OwnRecord();
  if (own && VcIsBusy(own->micState)) {
    if (showTips)
      if (const VcBusyTip* tip = VcBusyTipOf(own->micState)) {
        // The own refusals go where the microphone refusals go.
        const int s = own->micState;
        if (s == kMicPublic || s == kMicOpenPrivate || s == kMicQueued || s == kMicOneOnOne)
          m_host.AddPromptLine(tip->own);
        else
          m_host.AddChatLine(tip->own, kVcLineType);
      }
    return false;
  }
  if (VcIsBusy(other.micState)) {
    if (showTips)
      if (const VcBusyTip* tip = VcBusyTipOf(other.micState)) m_host.AddChatLine(tip->other, kVcLineType);
    return false;
  }
  return true;
}

// Checks visibility, presence, busy states and spacing in that order, and reports the first
// obstacle that applies. Only a request that passes them all, with the room connected, creates a
// token.
void OneOnOneVideo::InviteOneOnOneVideo(std::int64_t targetId) {
  TUserData* self = m_host.SignedInUser();
  if (!self) return;
  if (!self->visible) {
    m_host.AddPromptLine(kVcInvisibleInvite);
    return;
  }
  TUserData* target = m_host.FindUser(targetId);
  if (!target) {
    m_host.AddPromptLine(VcFmt(kVcUserGone, GetPromptIconHtml().GetString()));
    return;
  }
  if (!CanStartVChat(*target, true)) return;
  const std::uint32_t now = m_clock.tickMs();
  // m_invited lets the first invitation through whatever the clock reads. The unsigned difference
  // stays right when the tick count wraps. After 2300 ms the line says 3 seconds (5 - 2), after
  // 4999 ms it says 1.
  if (m_invited && now - m_lastInvite < kVcInviteSpacingMs) {
    CString line;
    line.Format(GetAppString(10719).GetString(), static_cast<long>(5 - (now - m_lastInvite) / 1000));
    m_host.AddPromptLine(line);
    return;
  }
  m_lastInvite = now;
  m_invited = true;
  if (!m_host.IsConnected()) return;
  const std::int64_t seconds = m_clock.seconds();
  CString when, room;
  when.Format(L"%ld", static_cast<long>(seconds));
  room.Format(L"%ld", static_cast<long>(m_roomId ? m_roomId() : 0));
  const CString ownIdText = UserIdToText(m_host.OwnUserId());
  // The time serves both as one of the hashed texts and as the seed for their order. The id text
  // is appended unhashed so that DropOfUser can find the token again.
  const CString token = MakeShuffledMd5Token({when, ownIdText, room}, static_cast<unsigned>(seconds)) + target->idText;
  // OnAnswerVChatReq accepts an answer only if its token is in this list, so the token has to be
  // stored for each request sent.
  m_tokens.Remember(token);
  MSG_KTV_ASKVCHAT_REQ req;
  req.ownId = m_host.OwnUserId();
  req.peerId = targetId;
  req.texts.push_back(VcU16(token));
  m_host.SendRoomRequest(E_MSG_KTV_ASKVCHAT_REQ, req, nullptr, nullptr);
}

// Handles a click on one of the two links in the invitation line. The link carries everything
// needed: the inviter's id, the token and the answer, 0 to agree and 1 to refuse.
void OneOnOneVideo::ReplyOneOnOneInvite(const CString& link) {
  const std::wstring text(link.GetString());
  std::wstring target, token, agree;
  // Each value runs from its key to the next ampersand, which is why the links in
  // kVcInvitationLine end with one after the agree value.
  GetValueBetween(text, L"targetid=", L"&", target);
  GetValueBetween(text, L"token=", L"&", token);
  GetValueBetween(text, L"agree=", L"&", agree);
  if (token.empty()) return;
  // An invitation is answered once: its line's links are dead afterwards.
  if (!m_received.Has(CString(token.c_str()))) return;
  const std::int64_t inviterId = std::wcstoll(target.c_str(), nullptr, 10);
  const int answer = static_cast<int>(std::wcstol(agree.c_str(), nullptr, 10));
  TUserData* inviter = m_host.FindUser(inviterId);
  if (!inviter) {
    m_host.AddPromptLine(VcFmt(kVcUserGone, GetPromptIconHtml().GetString()));
    return;
  }
  if (!inviter->visible) {
    m_host.AddPromptLine(kVcInviterHidden);
    return;
  }
  TUserData* own = OwnRecord();
  if (!own) return;
  // Agreeing while already in a one-on-one says nothing; a refusal says why.
  const bool tips = !(answer == 0 && own->micState == kMicOneOnOne);
  if (!CanStartVChat(*inviter, tips)) return;
  if (!m_host.IsConnected()) return;
  MSG_KTV_ANSWERVCHAT_REQ req;
  req.result = answer;
  req.id8 = m_host.OwnUserId();
  // The inviter's id goes out as a low and a high half; VChatAnswerPeer puts them together again
  // on the receiving side.
  req.val16 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(inviterId));
  req.val20 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(inviterId) >> 32);
  req.texts.push_back(platform::ToU16(token));
  m_host.SendRoomRequest(E_MSG_KTV_ANSWERVCHAT_REQ, req, nullptr, nullptr);
  // The token is used up only after the answer was handed to the transport. A click turned down
  // earlier, say because a microphone was busy, leaves the links usable for another try.
  m_received.Take(CString(token.c_str()));
}

// Runs on the invited side. The invitation is shown only if both users are in the table and the
// invited one is the own user; the token is kept so that ReplyOneOnOneInvite recognises the click.
void OneOnOneVideo::OnAskVChatReq(const MSG_KTV_ASKVCHAT_REQ& req) {
  TUserData* inviter = m_host.FindUser(req.ownId);
  TUserData* invitee = m_host.FindUser(req.peerId);
  if (!inviter || !invitee || invitee->idText != UserIdToText(m_host.OwnUserId())) return;
  const CString token = req.texts.empty() ? CString(kVcNoToken) : CString(VcWide(req.texts.front()).c_str());
  const CString sentence = VcFmt(GetAppString(10710), Link(*inviter).GetString());
  CString line;
  line.Format(kVcInvitationLine, sentence.GetString(), inviter->idText.GetString(), token.GetString(),
              inviter->idText.GetString(), token.GetString());
  m_received.Remember(token);
  m_host.AddPromptLine(line);
  m_host.FlashFrame();
}

void OneOnOneVideo::OnAskVChatRes(const MSG_KTV_ASKVCHAT_RES& res) {
  TUserData* inviter = m_host.FindUser(res.id8);
  TUserData* invitee = m_host.FindUser(VChatAnswerPeer(res.val16, res.val20));
  if (!inviter || !invitee) return;
  if (res.result < 0) {
    CString text;
    // The result is negative as a signed number, so it is compared as unsigned to match the hex
    // codes.
    switch (static_cast<std::uint32_t>(res.result)) {
      case 0x80140007u:
        text = L"发送请求小于5秒";
        break;
      case 0x80140004u:
        text = L"对方不在房间";
        break;
      case 0x8001001Bu:
        text = L"非法参数";
        break;
      case 0x80010019u:
        text = L"权限不足，低等级不能发给高等级用户";
        break;
      case 0x8001001Cu:
        text = L"对方拒绝视频私聊请求";
        break;
      case 0x80140005u:
        text = L"对方已在视频中，不能一对一视频";
        break;
      default:
        text = CodeText(res.result);
        break;
    }
    ShowFailure(res.result, "E_MSG_KTV_ASKVCHAT_RES", text);
    // A rejected invitation will get no answer, so its token is taken back. After a success the
    // token stays until OnAnswerVChatReq takes it.
    if (!res.texts.empty()) m_tokens.Take(CString(VcWide(res.texts.front()).c_str()));
    return;
  }
  m_host.AddPromptLine(VcFmt(GetAppString(10709), Link(*invitee).GetString()));
}

// Runs on the inviter's side. Taking the token makes the first answer count and a repeated one
// drop out without a message.
void OneOnOneVideo::OnAnswerVChatReq(const MSG_KTV_ANSWERVCHAT_REQ& req) {
  TUserData* answerer = m_host.FindUser(req.id8);
  const std::int64_t inviterId = VChatAnswerPeer(req.val16, req.val20);
  TUserData* inviter = m_host.FindUser(inviterId);
  if (!answerer || !inviter || inviterId != m_host.OwnUserId() || req.texts.empty()) return;
  if (!m_tokens.Take(CString(VcWide(req.texts.front()).c_str()))) return;
  if (req.result == 0)
    m_host.AddPromptLine(VcFmt(GetAppString(10713), Link(*answerer).GetString()));
  else if (req.result == 1)
    m_host.AddPromptLine(VcFmt(GetAppString(10715), Link(*answerer).GetString()));
  m_host.FlashFrame();
}

// Confirms to the answering user that the answer went through, so the lines name the inviter,
// unlike those in OnAnswerVChatReq.
void OneOnOneVideo::OnAnswerVChatRes(const MSG_KTV_ANSWERVCHAT_RES& res) {
  TUserData* answerer = m_host.FindUser(res.id8);
  TUserData* inviter = m_host.FindUser(VChatAnswerPeer(res.val16, res.val20));
  if (!answerer || !inviter || res.id8 != m_host.OwnUserId()) return;
  if (res.result < 0) {
    ShowFailure(res.result, "E_MSG_KTV_ANSWERVCHAT_RES", CodeText(res.result));
    return;
  }
  if (res.result == 0)
    m_host.AddPromptLine(VcFmt(GetAppString(10714), Link(*inviter).GetString()));
  else if (res.result == 1)
    m_host.AddPromptLine(VcFmt(GetAppString(10716), Link(*inviter).GetString()));
}

void OneOnOneVideo::OnVChatStartRes(std::int32_t result) {
  if (result < 0) ShowFailure(result, "E_MSG_KTV_VCHATSTART_RES", CodeText(result));
}

// Serves three cases: id8 of 0 is the answer to a watch request, a userId equal to the own id
// starts the own side, and another userId with the own id as its text starts the peer's side.
// Other pairs only get their microphone state refreshed.
void OneOnOneVideo::OnVChatStartReq(const MSG_KTV_VCHATSTART_REQ& req) {
  m_view.Create();
  const int side = static_cast<int>(static_cast<std::int32_t>(req.val0));
  const std::int64_t userId = req.id16;
  std::int64_t peerId = 0;
  if (!req.texts.empty()) peerId = std::wcstoll(VcWide(req.texts.front()).c_str(), nullptr, 10);
  if (req.id8 == 0) {
    // The answer to a watch request.
    if (!req.list24.empty() && !req.addrs48.empty())
      ShowWatchedVChat(userId, side, req.list24.front().words[2], req.list24.front().words[4], req.addrs48.front());
    return;
  }
  TUserData* user = m_host.FindUser(userId);
  if (!user) return;
  const std::int64_t ownId = m_host.OwnUserId();
  const bool self = userId == ownId;
  // Missing stream data reads as 0, which means sound and picture both open. Flags 0x02 switch the
  // own video off and leave the sound on.
  const std::uint32_t flags = req.list24.empty() ? 0 : req.list24.front().words[4];
  if (self) {
    if (m_host.IsFrameMinimised()) m_host.RestoreFrame();
    if (!req.list24.empty())
      m_media.SetOwnMediaOn((flags & kFlagVideoClosed) ? 0 : 1, (flags & kFlagAudioClosed) ? 0 : 1);
  }
  user->micState = kMicOneOnOne;
  m_host.RefreshMember(*user);
  if (!self && peerId != ownId) return;  // two other members
  m_media.EnsureVChatDecoder();
  // The first address is the one to receive from, and it is opened on the own message only. The
  // second, used further down, is where the encoder sends.
  if (self && !req.addrs48.empty()) {
    const IE_MEDIAADDR& a = req.addrs48.front();
    std::uint8_t guid[16];
    VcGuidOf(a.extra, guid);
    m_media.StartVChatDecodeStream(CString(VcWide(a.ip).c_str()), a.port, a.translayer, guid);
  }
  // This holds for the peer's message too: without a second address the peer's picture is not
  // started, although the decoder already exists.
  if (req.addrs48.size() < 2) return;
  if (self) {
    if (req.list72.empty() || req.list84.empty()) return;
    // Must come before the camera starts, because CaptureVideo is read from the media object a few
    // lines below.
    m_media.SetCaptureParams(VcVideoParamsOf(req.list72.front()), VcAudioParamsOf(req.list84.front()));
    const IE_MEDIAADDR& a = req.addrs48[1];
    std::uint8_t guid[16];
    VcGuidOf(a.extra, guid);
    m_media.InitVChatMediaEnc(CString(VcWide(a.ip).c_str()), a.port, guid, a.translayer);
    m_media.SetCameraStarted(m_media.StartVChatCamera(m_media.CaptureVideo()));
    // Show state 1 is what makes OnFrameShown bring the dialog back when the frame returns.
    if (!m_view.IsVisible()) {
      m_view.SetShowState(1);
      m_view.Show();
    }
  }
  // Only sides 0 and 1 have a place in the dialog; with another value the media started above
  // keeps running but no picture is attached.
  if (!m_view.Exists() || (side != 0 && side != 1) || req.list24.empty()) return;
  const std::uint32_t ssrc = req.list24.front().words[2];
  if (self) {
    m_view.AttachOwnPreview(side, m_panels.LocalPreview());
    m_view.PostMediaState(side, true, VcSoundState(flags), VcVideoState(flags));
  } else {
    // The view returns the window of that side, which the decoder then draws into, so this has to
    // precede StartVChatDecode.
    const HWND area = m_view.SetPeerStream(side, ssrc);
    m_view.SetPeer(*user, side);
    m_view.PostMediaState(side, false, VcSoundState(flags), VcVideoState(flags));
    m_media.StartVChatDecode(area, ssrc, side);
  }
}

// Only asks the server to end the chat. Dialog, camera and coders stay as they are until OnDownMic
// is called for the own user.
void OneOnOneVideo::EndVChat(const CString& peerIdText) {
  if (!m_host.IsConnected()) return;
  MSG_KTV_ENDVCHAT_REQ req;
  req.ownId = m_host.OwnUserId();
  req.peerId = std::wcstoll(peerIdText.GetString(), nullptr, 10);
  m_host.SendRoomRequest(E_MSG_KTV_ENDVCHAT_REQ, req, nullptr, nullptr);
}

void OneOnOneVideo::RequestWatchVChat(std::int64_t userId) {
  const TUserData* self = m_host.SignedInUser();
  if (!self || self->lobbyLevelIndex != kVcWatcherLevel || !m_host.IsConnected()) return;
  MSG_KTV_VCHATSTART_REQ req;
  req.val0 = kVcWatchSide;
  req.id16 = userId;
  // The cookie holds the own id itself, cast to a pointer; it must never be dereferenced.
  m_host.SendRoomRequest(E_MSG_KTV_VCHATSTART_REQ, req,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(m_host.OwnUserId())), nullptr);
}

// Receives only: the decoder and stream are set up as for a peer, but no encoder, camera or
// microphone is started. The level is tested again because the answer arrives on its own, apart
// from the request.
void OneOnOneVideo::ShowWatchedVChat(std::int64_t userId, int side, std::uint32_t ssrc, std::uint32_t flags,
                                     const IE_MEDIAADDR& address) {
  const TUserData* self = m_host.SignedInUser();
  const TUserData* user = m_host.FindUser(userId);
  if (!self || self->lobbyLevelIndex != kVcWatcherLevel || !user) return;
  m_media.EnsureVChatDecoder();
  std::uint8_t guid[16];
  VcGuidOf(address.extra, guid);
  m_media.StartVChatDecodeStream(CString(VcWide(address.ip).c_str()), address.port, address.translayer, guid);
  const HWND picture = m_view.ShowWatched(*user, ssrc, side, VcSoundState(flags), VcVideoState(flags));
  m_media.StartVChatDecode(picture, ssrc, side);
}

bool OneOnOneVideo::IsPeer(std::int64_t userId) {
  // An empty id text converts to 0, so without this test user 0 would match a dialog that has no
  // peer yet.
  if (userId == 0 || !m_view.Exists()) return false;
  return std::wcstoll(m_view.PeerIdText().GetString(), nullptr, 10) == userId;
}

void OneOnOneVideo::OnFrameShown() {
  if (!m_view.Exists()) return;
  // State 2 is set when a chat has ended, so the dialog is kept hidden; state 1 is a running chat.
  // With any other state nothing happens.
  if (m_view.ShowState() == 2)
    m_view.HideAll();
  else if (m_view.ShowState() == 1)
    m_view.Show();
}

void OneOnOneVideo::OnDownMic(const TUserData& target) {
  // Acts on the own user's microphone only; the peer going down alone changes nothing here.
  if (target.userId != m_host.OwnUserId() || !m_view.Exists()) return;
  // The peer's id is read from the view, so the closing line has to be written before the view is
  // closed.
  if (const TUserData* peer = m_host.FindUser(std::wcstoll(m_view.PeerIdText().GetString(), nullptr, 10)))
    m_host.AddPromptLine(VcFmt(GetAppString(10717), Link(*peer).GetString()));
  m_view.HideAll();
  m_view.SetShowState(2);
  m_view.Close();
  // Camera and microphone are stopped before the encoder they feed is deleted. The started mark is
  // cleared last, undoing what OnVChatStartReq set.
  m_media.StopVChatCamera();
  m_media.StopVChatMicrophone();
  m_media.DeleteVChatEncoder();
  m_media.DestroyVChatDecoder();
  m_media.SetCameraStarted(0);
}

}  // namespace media
