// Room login and re-login: the connect event sends the login request, the
// login answer fills the room, the close event tears it down and schedules
// the next login.
#include <cwctype>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cwchar>

#include <platform/unicode.h>
#include <uiskin/Logger.h>

#include "core/AppConfig.h"
#include "proto/ChatRichText.h"
#include "proto/ResultCode.h"
#include "proto/UserRecordFill.h"
#include "room/MemberOrder.h"
#include "room/RoomCore.h"
#include "room/RoomText.h"
#include "room/StampIds.h"
#include "util/TextUtil.h"

namespace room {

std::wstring ResultText(int result);

namespace {

// Shared by every RoomCore in the process, so two rooms logging in at the same moment still draw
// different numbers.
std::atomic<std::uint16_t> g_loginSequence{10000};

// The codes have the top bit set, so the cast to int makes them negative: 0x80140002 becomes
// -2146172926. That is why a plain result < 0 test in OnLoginRes catches them before HandleRefusal
// tells them apart.
constexpr int kRoomFull = static_cast<int>(0x80140002);
constexpr int kRoomPasswordWrong = static_cast<int>(0x80140003);
constexpr int kPasswordWrong = static_cast<int>(0x800A0002);
constexpr int kServiceUnavailable = static_cast<int>(0x80010004);
constexpr int kInvalidService = static_cast<int>(0x80010016);
constexpr int kRoomClosed = static_cast<int>(0x8014000F);
constexpr int kVipOnly = static_cast<int>(0x80010019);

std::wstring VersionText() {
  BYTE bytes[4] = {};
  GetVersionBytes(bytes);
  return FormatWString(L"%d.%d.%d.%d", static_cast<signed char>(bytes[0]), static_cast<signed char>(bytes[1]),
                       static_cast<signed char>(bytes[2]), static_cast<signed char>(bytes[3]));
}

}  // namespace

// Returns the value before the increment: the first call yields 10000. The counter is 16 bits
// wide, so 65535 is followed by 0.
std::uint16_t RoomCore::NextLoginSequence() { return g_loginSequence.fetch_add(1); }

// Refreshes the stored login request and sends it. The same request object serves each login and
// re-login, so fields that can change between connections are written again here; the rest, such
// as the visible flag OnLoginRes reads back, stays as it was set before.
void RoomCore::OnConnectEvent() {
  if (!m_ports.transport->HasTransport()) return;
  IE_LOGINEX& ex = m_state.loginRequest.loginEx;
  ex.sequence = NextLoginSequence();
  ex.address = u"0.0.0.0";
  // The device checks are optional callbacks; an unset one counts as no device instead of being
  // called.
  ex.login.hasCamera = m_hasCamera && m_hasCamera() ? 1 : 0;
  ex.login.hasMicrophone = m_hasMicrophone && m_hasMicrophone() ? 1 : 0;
  ex.mediaSendMode = 0;
  // Without the clear, each re-login would append another "version" pair to the reused request.
  m_state.loginRequest.params.clear();
  const std::wstring version = m_versionText.empty() ? VersionText() : m_versionText;
  m_state.loginRequest.params.push_back({u"version", platform::ToU16(version)});
  if (m_state.own) {
    // Only the low byte fits the field: a mediaSend of 0x102 is sent as 2. Without an own record
    // the mode stays at the 0 set above.
    ex.mediaSendMode = static_cast<std::uint8_t>(m_state.own->mediaSend & 0xFF);
    ex.ipclass = static_cast<std::uint8_t>(m_state.networkClass);
  }
  m_ports.transport->Send(E_MSG_KTV_LOGIN_REQ, m_state.loginRequest, true);
}

// Drops the connection, empties the room if a login had completed, and schedules the next attempt.
// It does not log in itself: it only arms kTimerRelogin.
void RoomCore::OnCloseEvent() {
  LOGGER_DEBUG("RVCOM_EVT_CLOSE Begin,the userid=%ls,roomid=%d",
               m_state.own ? m_state.own->idText.GetString() : L"null", m_state.roomId);
  m_ports.transport->Close();
  // inRoom is set at the end of a successful OnLoginRes and cleared here, so a second close event,
  // or one before login finished, does not tear down the panel, the table and the media again.
  if (m_state.inRoom) {
    m_ports.members->ClearUsers();
    m_users.Clear();
    m_ports.media->OnConnectionClosed();
    m_state.inRoom = false;
  }
  // False after a refusal, because HandleRefusal clears it; a refused login is therefore not
  // retried merely because the connection closes afterwards.
  if (m_state.reloginOnClose) {
    m_ports.host->Command(L"GET_NEW_IP", 0);
    m_ports.timers->SetTimer(kTimerRelogin, 5000);
  }
  LOGGER_DEBUG("RVCOM_EVT_CLOSE End");
}

// Turns a refusing answer into a prompt, a host command or a delayed retry, depending on the code.
// A code without a known text is shown to the user as its hex number.
void RoomCore::HandleRefusal(int result) {
  LOGGER_ERROR("E_MSG_KTV_LOGIN_RES failed,errorcode=0x%x", static_cast<unsigned>(result));
  std::wstring reason;
  if (const wchar_t* text = GetResultCodeText(result))
    reason = text;
  else
    reason = FormatWString(L"错误代码： %0x", static_cast<unsigned>(result));
  // Cleared for every refusal, including the two service codes below, which arm the retry timer
  // themselves and so do not depend on the close event.
  m_state.reloginOnClose = false;
  switch (result) {
    case kRoomFull:
      m_ports.host->ShowPromptBox(FormatWString(L"进入房间失败(%ls)\n", reason.c_str()), {}, {});
      break;
    case kRoomPasswordWrong:
    case kPasswordWrong:
      // The first wrong password after a successful login goes to the host as PASSWORDERR. The
      // flag is then down, so a further wrong password shows the prompt box, until OnLoginRes
      // raises the flag again.
      if (m_state.passwordForwarding) {
        m_state.passwordForwarding = false;
        m_ports.host->Command(L"PASSWORDERR", 1);
      } else {
        m_ports.host->ShowPromptBox(FormatWString(L"进入房间失败(%ls)", reason.c_str()), {}, {});
      }
      break;
    case kServiceUnavailable:
    case kInvalidService:
      m_ports.panes->AddSystemTip(FormatWString(L"进入房间失败(%ls)", reason.c_str()), kTipColour);
      m_ports.timers->SetTimer(kTimerRelogin, 5000);
      break;
    case kRoomClosed:
    case kVipOnly:
      m_ports.host->ShowPromptBox(L"进入房间失败（该房间已关闭或者仅限管理用户或VIP以上用户进入）",
                                  L"升级为vip享受超多特权", m_vipPageUrl);
      break;
    default:
      m_ports.host->ShowPromptBox(FormatWString(L"进入房间失败(%ls)", reason.c_str()), {}, {});
      break;
  }
}

TUserData RoomCore::FillUser(const IE_USER& member) {
  TUserData user;
  const TUserData* own = m_state.own;
  FillUserFromMember(user, member, own, m_state.IsOrdinaryRoom());
  return user;
}

// An id of 0 means the role is not set and marks nobody. The order matters when one user holds
// both title roles: the madamId test runs last, so titleMark ends as 4, not 2. roomVipMark is a
// separate field and can be combined with either. Marks are only set here, never taken away.
void RoomCore::ApplyMarks(TUserData& user) const {
  if (m_state.mayorId != 0 && user.userId == m_state.mayorId) user.titleMark = 2;
  if (m_state.madamId != 0 && user.userId == m_state.madamId) user.titleMark = 4;
  if (m_state.vipId != 0 && user.userId == m_state.vipId) user.roomVipMark = 1;
}

// The id != 0 test keeps a user id of 0 from matching roles that are unset, since those are 0 as
// well.
bool RoomCore::IsMarked(std::int64_t id) const {
  return id != 0 && (id == m_state.mayorId || id == m_state.madamId || id == m_state.vipId);
}

// Marks a copy so that the record passed in stays unmarked.
TUserData RoomCore::MarkedCopy(const TUserData& user) const {
  TUserData copy = user;
  ApplyMarks(copy);
  return copy;
}

// Stores and announces a picture for each title that has one. Entries are keyed by the title's own
// id, so if two titles carry the same id, the later one with a picture replaces the earlier.
void RoomCore::RecordTitlePictures(const IE_USER& member) {
  for (const IE_TEXTITEM& title : member.titles) {
    const int titleId = static_cast<int>(title.val32);
    if (IsStampId(titleId)) continue;
    const std::wstring path = m_ports.chat->TitlePicture(titleId);
    if (path.empty()) continue;
    m_titlePictures[title.id] = path;
    m_ports.members->SetTitlePicture(title.id, path, Wide(title.text));
  }
}

// Picks which of the two levels a line shows: the lobby level when it is 14, 17 or at least 22,
// otherwise the room level. For an enter notice, lobby levels above 24 also fall back to the room
// level: 23 stays 23, but 30 gives roomLevelIndex, whereas without the notice it gives 30.
int RoomCore::DisplayLevel(const TUserData& user, bool enterNotice) const {
  const int second = user.lobbyLevelIndex;
  if (second == 14 || second == 17 || second >= 22) {
    if (!enterNotice || second <= 24) return second;
  }
  return user.roomLevelIndex;
}

// Handles the login answer in a fixed order: failures leave early, then timing, users, chat lines,
// the room record, the member panel and the microphone queue. The user table has to be filled
// before the room record and the panel steps, because both read from it.
void RoomCore::OnLoginRes(const RvComEnvelope& envelope) {
  FunctionTracer tracer("CChatRoomWnd::OnLoginRes", LOG_LEVEL_TRACE);
  // The frame's result carries the answer's result too: an answer record
  // that refuses is a refusal; a failed result without a refusing record is
  // the transport's own failure (the request failed or timed out).
  const auto* res = envelope.Record<MSG_KTV_LOGIN_RES>();
  if (res && res->result < 0) {
    HandleRefusal(res->result);
    return;
  }
  if (envelope.result < 0) {
    LOGGER_ERROR("MSG_KTV_LOGIN_RES time_out,result=%08x", static_cast<unsigned>(envelope.result));
    m_ports.timers->SetTimer(kTimerRelogin, 5000);
    m_ports.panes->AddSystemTip(L"登录房间超时,正在重新登录......", kTipColour);
    return;
  }
  // A frame that reports no failure but carries no login record is dropped before any room state
  // changes.
  if (!res) return;
  const IClock& clock = *m_ports.clock;

  // 1. Heartbeat and server time.
  if (!res->intervals.empty()) {
    // Stamped before the watchdog starts, so that a time left from an earlier connection is not
    // taken for the latest answer.
    m_state.lastAnswerMs.store(clock.NowMs());
    // The server gives seconds and the state keeps milliseconds: 60 becomes 60000, and 0 selects
    // the default of 30000.
    m_state.heartbeatIntervalMs.store(res->intervals[0] == 0 ? 30000 : res->intervals[0] * 1000ull);
    // Local time minus server time: a local clock at 1000 and a server time of 990 give 10. Server
    // time is therefore the local time minus this offset.
    if (!res->times.empty() && res->times[0] != 0) m_state.serverTimeOffset = clock.WallSeconds() - res->times[0];
    if (!m_watchdog)
      m_watchdog = std::make_unique<HeartbeatWatchdog>(m_state.lastAnswerMs, m_state.heartbeatIntervalMs,
                                                       *m_ports.poster, clock, *m_ports.network, m_watchdogWakeMs);
    m_watchdog->Start();
    if (m_ports.transport->HasTransport()) m_ports.transport->Send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}, false);
  }
  // 2, 3.
  m_ports.panes->AddSystemTip(L"登录房间成功.", kTipColour);
  // Stops a retry that is still pending from a timeout or a close; otherwise it could fire while
  // the room is already logged in.
  m_ports.timers->KillTimer(kTimerRelogin);
  // From here on a lost connection leads to a re-login, and the next wrong password goes to the
  // host first.
  m_state.reloginOnClose = true;
  m_state.passwordForwarding = true;
  // 4.
  if (m_state.own) m_state.own->visible = m_state.loginRequest.loginEx.login.visible & 1;
  // 5.
  m_users.Clear();
  // 7.
  // The server time: the first pair whose key spells GMT in any case; its
  // value a 32-bit decimal number (anything else reads as 0).
  for (const MsgParam& p : res->params) {
    std::wstring key = Wide(p.name);
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    if (key != L"GMT") continue;
    const std::int64_t value = ParseInt64OrZero(Wide(p.value));
    // 1700000000 is kept, while 3000000000 lies above the 32-bit limit and is stored as 0.
    m_serverGmt = value >= INT32_MIN && value <= INT32_MAX ? value : 0;
    break;
  }

  // 8. The users of the first group.
  std::vector<std::pair<std::wstring, int>> collected;
  // Enter lines that must come after all the other enter lines; they wait here until the loop is
  // done.
  std::vector<std::wstring> heldBack;
  if (!res->userGroups.empty()) {
    // Each record is filled where the table will keep it, and the whole
    // list goes into the table at once (one lock, the ids sorted once).
    const TUserData* ownRecord = m_state.own;
    const bool ordinaryRoom = m_state.IsOrdinaryRoom();
    std::vector<TUserData> users;
    // Room for the whole group up front, so that growing the vector never moves records already
    // filled.
    users.reserve(res->userGroups[0].size());
    for (const IE_USER& member : res->userGroups[0]) {
      TUserData& user = users.emplace_back();
      FillUserFromMember(user, member, ownRecord, ordinaryRoom);
      const bool isOwn = m_state.IsOwn(user.userId);
      if (isOwn) {
        TUserData& own = *m_state.own;
        // The own record lives outside the table, so the levels, role, points and coins the server
        // just reported are copied into it separately.
        own.roomLevelIndex = user.roomLevelIndex;
        own.lobbyLevelIndex = user.lobbyLevelIndex;
        own.roomLevelCode = user.roomLevelCode;
        own.lobbyLevelCode = user.lobbyLevelCode;
        own.roomRole = user.roomRole;
        own.points = user.points;
        own.coins = user.coins;
      }
      const int displayLevel = DisplayLevel(user, false);
      std::wstring alreadyHere = isOwn ? std::wstring() : m_ports.chat->BuildAlreadyHereLine(user, 0, displayLevel);
      // Only lines that show are sorted: an empty one would be skipped below.
      if (!alreadyHere.empty()) collected.emplace_back(alreadyHere, displayLevel);
      m_ports.features->ApplyStampInfo(member);
      RecordTitlePictures(member);
      for (const IE_TEXTITEM& title : member.titles) {
        // A local copy, so the replacement id chosen by title text below affects only the lines
        // built here, not the member's record. The stamp test runs on the id as received.
        int titleId = static_cast<int>(title.val32);
        if (IsStampId(titleId) || title.id != user.userId) continue;
        if (title.text == u"龙尊") titleId = 100143;
        alreadyHere = m_ports.chat->BuildAlreadyHereLine(user, titleId, displayLevel);
        const std::wstring enter =
            isOwn ? m_ports.chat->BuildEnterLine(user, titleId, displayLevel, true, L"#ff0000", L"#0b66c2")
                  : m_ports.chat->BuildEnterLine(user, titleId, displayLevel, false, L"#000000", L"#0b66c2");
        // Level 23 together with title 100042 is held back, as are the mayorId user with 100054
        // and the madamId user with 100055; title 100043 is held whatever the level or user.
        const bool hold = (displayLevel == 23 && titleId == 100042) ||
                          (user.userId == m_state.mayorId && titleId == 100054) ||
                          (user.userId == m_state.madamId && titleId == 100055) || titleId == 100043;
        if (hold)
          heldBack.push_back(enter);
        else
          ShowPublicLine(enter, kLineEnter);
        // A title that yields no enter line falls back to its already-here line, which is sorted
        // by the lobby level.
        if (enter.empty() && !alreadyHere.empty()) collected.emplace_back(alreadyHere, user.lobbyLevelIndex);
      }
    }
    // Moves the records into the table; users must not be read after this.
    m_users.AddAll(std::move(users), m_state.mayorId, m_state.madamId);
  }
  // 9, 10.
  for (const std::wstring& line : heldBack) ShowPublicLine(line, kLineEnter);
  // Highest level first, and equal levels keep the order of arrival: levels 3, 23, 3 come out as
  // 23, then the first 3, then the second.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [line, level] : collected) m_ports.panes->AddChatLine(line, kLineEnter, 0);

  // 11. The room record.
  if (!res->rooms.empty()) ApplyRoomRecord(res->rooms[0]);
  // 12.
  if (!res->platforms.empty()) m_state.platform = res->platforms[0];
  // 13.
  for (const MsgParam& p : res->params) {
    // Already handled in step 7. Of the remaining pairs, ignore_gift updates the setting and any
    // other name is treated as a major notice.
    if (p.name == u"GMT") continue;
    if (p.name == u"ignore_gift") {
      m_state.ignoredGifts = Wide(p.value);
      m_ports.features->OnChangeNotice(L"ignore_gift", m_state.ignoredGifts, false);
    } else {
      OnMajorNotice(Wide(p.value), false);
    }
  }
  // 14.
  if (!res->ranks.empty()) m_state.ranks.assign(res->ranks.begin(), res->ranks.end());
  // 15. The member panel gets the table's records with the room's marks:
  // the few marked ones (mayor, mayoress, the room's VIP) as marked copies,
  // every other one as it is stored, without a copy of the whole table; and
  // already in the member order (each sort index computed once), so that
  // the panel takes its rows as they come.
  std::vector<const TUserData*> list = m_users.Records();
  // Holds the marked copies that list points to, so it has to live until SetUserList returns.
  std::vector<TUserData> marked;
  marked.reserve(3);
  for (const TUserData*& u : list) {
    // The capacity test guards the pointers: one push beyond the reserve would reallocate marked
    // and leave the entries already swapped into list dangling.
    if (!IsMarked(u->userId) || marked.size() == marked.capacity()) continue;
    marked.push_back(MarkedCopy(*u));
    // u is a reference to the list's slot, so this swaps the table's record for the marked copy in
    // place.
    u = &marked.back();
  }
  SortMembers(list);
  m_ports.members->SetUserList(list);
  // 16. The microphone queue.
  if (!res->micQueue.empty()) {
    // Collects copies in queue order after setting micState on the table's own record, so the
    // table and the panel agree.
    std::vector<TUserData> queued;
    for (std::int64_t id : res->micQueue[0]) {
      const bool found = m_users.Update(id, [&](TUserData& u) {
        u.micState = 6;
        ApplyMarks(u);
        queued.push_back(u);
      });
      (void)found;
    }
    if (!queued.empty()) m_ports.members->AddUsers(queued);
  }
  // 17.
  m_state.inRoom = true;
  m_state.loginTickMs = clock.NowMs();
  m_ports.timers->SetTimer(kTimerReopenMedia, 1000);
  m_ports.timers->SetTimer(kTimerUpMicRetry, 1000);
  // 18.
  m_ports.panes->SetChatPlaceholder(L"随便叨叨,每天心情好!!!");
  // 20, 21.
  if (m_ports.transport->HasTransport())
    m_ports.transport->Send(E_MSG_QUERY_PLATFORM_REQ, MSG_QUERY_PLATFORM_REQ{}, false);
  m_ports.timers->SetTimer(kTimerStamps, 1000);
  // 24.
  LOGGER_DEBUG("MSG_KTV_LOGIN_RES,userid=%ls,roomid=%d", m_state.own ? m_state.own->idText.GetString() : L"null",
               m_state.roomId);
}

// Translates the room's flag word into settings, applied alike to the current and the edited copy.
// Bits only switch things on; a clear bit leaves the value as it stands.
void RoomCore::ApplyRoomFlags(std::int32_t flags) {
  auto apply = [&](RoomSettings& s) {
    const auto bit = [&](std::int32_t mask) { return (flags & mask) != 0; };
    if (bit(0x1)) s.publicChatBlocked = true;
    if (bit(0x2)) s.enterMessagesHidden = true;
    // The entry-mode bits are tested in rising priority and the last match wins: flags 0x2C set
    // 0x4, 0x8 and 0x20, giving entryMode 3 and queueMovesUp; adding 0x40000 makes the mode 4.
    if (bit(0x4)) s.entryMode = 2;
    if (bit(0x8)) s.entryMode = 3;
    if (bit(0x40000)) s.entryMode = 4;
    if (bit(0x10)) s.closed = true;
    if (bit(0x20)) s.queueMovesUp = true;
    if (bit(0x8000)) s.colourBarsBanned = true;
    if (bit(0x400)) s.privateChatBanned = true;
    if (bit(0x20000)) s.refillMics = true;
    if (bit(0x80000)) s.publicChatVipOnly = true;
    if (bit(0x200)) s.privateMicsOff = true;
  };
  apply(m_state.settings);
  apply(m_state.editedSettings);
  if (flags & 0x400) m_state.flag400 = true;
  if (flags & 0x200) m_state.performanceMic = true;
}

// Sorts the record's posts into whisper, second info, notices and second items, shows what is new,
// then copies the result into both settings objects. It looks the whisper's author up in the user
// table, so OnLoginRes must fill that table first.
void RoomCore::ApplyRoomRecord(const IE_ROOMINFO& room) {
  m_state.notices.clear();
  m_state.secondItems.clear();
  m_state.intro = Wide(room.text68);
  std::wstring whisperLine;
  for (const IE_ADMINPOST& item : room.posts) {
    if (item.val16 != 0) continue;
    const int kind = static_cast<int>(item.itemIndex);
    const std::wstring text = Wide(item.text);
    // The index decides the use: 0 is the whisper, 1 the second info, 3 to 999 a notice, 1000 to
    // 1999 a second item. So 5 is a notice, 1200 a second item, and 2 or 2000 is ignored.
    if (kind == 0) {
      m_state.whisper = text;
      m_state.whisperAuthor = item.userId;
      const std::optional<TUserData> author = m_users.Get(item.userId);
      // No line is built for an empty text, an author who is not in the room or the user's own
      // whisper; the text itself is still kept for the settings.
      if (!text.empty() && author && !m_state.IsOwn(item.userId)) {
        const std::wstring link = m_ports.chat->FormatUserLink(*author, L"#DE00FF");
        const std::wstring time =
            L"<font style=\"font-size:13px\">" + ChatLineClock(std::time(nullptr)).str() + L"&nbsp;&nbsp;&nbsp;</font>";
        const std::wstring head =
            FormatWString(L"%ls <font style=\"font-size:13px\" color=\"#DE00FF\">悄悄对 您 %ls</font>%ls", link.c_str(),
                          time.c_str(), m_ports.settings->TwoWindowMode() ? L"" : L"</br>&nbsp;&nbsp;&nbsp;&nbsp;");
        // The text goes through the chat text reader, which escapes it.
        whisperLine = ChatTextToHtml(CString(text), CString(head)).str();
      }
    } else if (kind == 1) {
      m_state.secondInfo = text;
    } else if (kind >= 3 && kind <= 999) {
      m_state.notices.push_back(text);
    } else if (kind >= 1000 && kind <= 1999) {
      m_state.secondItems.push_back(text);
    }
  }
  // A re-login of the same window brings the same welcome whisper and
  // notices again: the user has them already (the notices come back every
  // ten minutes by timer 212).
  const bool again = m_roomRecordShown;
  if (!again || m_state.notices != m_shownNotices) m_ports.panes->AddRoomNoticeList(m_state.notices, kLineNotice);
  m_shownNotices = m_state.notices;
  m_ports.timers->SetTimer(kTimerNotices, 600000);
  // Author and text together, as in "1001:Hello", so the same words from another author count as
  // new.
  const std::wstring whisperKey = std::to_wstring(m_state.whisperAuthor) + L":" + m_state.whisper;
  if (!again || whisperKey != m_shownWhisper) m_ports.panes->AddChatLine(whisperLine + L"</br>", kLineWhisper, 0);
  m_shownWhisper = whisperKey;
  m_roomRecordShown = true;
  m_state.roomId = room.roomId;
  m_state.roomName = Wide(room.roomName);
  m_state.roomFlags = static_cast<std::int32_t>(room.val32);
  // Must precede ShowPerformanceMic below, since the flags can switch performanceMic on.
  ApplyRoomFlags(m_state.roomFlags);
  m_state.settings.settingByte1 = m_state.editedSettings.settingByte1 = room.val100;
  m_state.settings.settingByte2 = m_state.editedSettings.settingByte2 = room.val101;
  // Both copies get the same values, so an edit starts from what the room currently has.
  for (RoomSettings* s : {&m_state.settings, &m_state.editedSettings}) {
    s->roomId = room.roomId;
    s->roomName = m_state.roomName;
    s->greeting = m_state.whisper;
    s->topic = m_state.secondInfo;
    s->bulletins = m_state.notices;
    s->secondList = m_state.secondItems;
    // The room's password, when the server tells it (to those who may change it).
    s->password = room.text104.empty() ? std::wstring(L"\u2503") : Wide(room.text104);
  }
  m_ports.panes->ShowPerformanceMic(m_state.performanceMic);
}

}  // namespace room
