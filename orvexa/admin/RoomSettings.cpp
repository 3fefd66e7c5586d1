/*
 * Applies the settings and information notices from the room server to two copies of the room's
 * settings, turns differences into chat lines, and builds the requests that send edits back. The
 * announced copy (state.settings) is what a settings notice is compared with; the working copy
 * (state.editedSettings) is what requests are built from, and notices write into both. The free
 * functions do this on plain data, while RoomSettingsFeature feeds them from the shared room
 * state, shows the lines, posts timer messages and sends. Comparisons must run before the
 * announced copy is overwritten, or changes would show no line.
 */
#include "RoomSettings.h"

#include "AddressQuery.h"
#include "RoomMenus.h"
#include "core/AppConfig.h"
#include "room/RoomText.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

#include <platform/unicode.h>

namespace admin {

namespace {

// The application string is itself the format pattern, so the text under this id must not ask for
// more than one wide-string argument.
std::wstring Format1(int id, const std::wstring& a) {
  CString line;
  line.Format(GetAppString(id).GetString(), a.c_str());
  return line.str();
}

// Arguments are filled in by position: the first placeholder is the actor, the second the room
// word or the new room name.
std::wstring Format2(int id, const std::wstring& a, const std::wstring& b) {
  CString line;
  line.Format(GetAppString(id).GetString(), a.c_str(), b.c_str());
  return line.str();
}

std::wstring Fixed(const wchar_t* pattern, const std::wstring& a) {
  CString line;
  line.Format(pattern, a.c_str());
  return line.str();
}

// The tests are ordered and the first bit found wins: 0x4000C holds all three bits and still gives
// 2. With none of them set the mode is 1.
int EntryOfFlags(std::uint32_t flags) {
  if (flags & 0x4) return 2;
  if (flags & 0x8) return 3;
  if (flags & 0x40000) return 4;
  return 1;
}

// One switch of the room flags with its two lines (numbers or fixed
// patterns) and the field of both copies it sets.
struct FlagSwitch {
  std::uint32_t bit;
  // A pointer to member lets one table row address the same field in the working and in the
  // announced copy.
  bool room::RoomSettings::*field;
  // Zero in both ids means the row has no application string; SwitchLine then uses the two
  // patterns, which must not be null in that case.
  int setId;
  int clearId;
  const wchar_t* setPattern;
  const wchar_t* clearPattern;
};

// The switches are split over two tables because the entry-mode line is placed between them. Row
// order is the order of the lines.
const FlagSwitch kBefore[] = {
    {0x1, &room::RoomSettings::publicChatBlocked, 10254, 10255, nullptr, nullptr},
    {0x2, &room::RoomSettings::enterMessagesHidden, 10256, 10257, nullptr, nullptr},
};
const FlagSwitch kAfter[] = {
    {0x10, &room::RoomSettings::closed, 10261, 10262, nullptr, nullptr},
    {0x8000, &room::RoomSettings::colourBarsBanned, 0, 0,
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了禁止刷彩条！</font></dt>",
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了允许刷彩条！</font></dt>"},
    {0x400, &room::RoomSettings::privateChatBanned, 0, 0,
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了禁止私聊！</font></dt>",
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了允许私聊！</font></dt>"},
    {0x20, &room::RoomSettings::queueMovesUp, 10263, 10264, nullptr, nullptr},
    {0x20000, &room::RoomSettings::refillMics, 0, 0,
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了自动补麦！</font></dt>",
     L"<dt><font style=\"font-size:13px\" >[系统提示] %s取消了自动补麦！</font></dt>"},
};

// The line of a switch that changed; the closed-room lines also name the room.
std::wstring SwitchLine(const FlagSwitch& s, bool on, const std::wstring& actor, const std::wstring& roomWord) {
  const int id = on ? s.setId : s.clearId;
  // These two strings take the room word as a second argument, so they cannot go through Format1.
  if (id == 10261 || id == 10262) return Format2(id, actor, roomWord);
  if (id) return Format1(id, actor);
  return Fixed(on ? s.setPattern : s.clearPattern, actor);
}

// Walks one table against the flags word. With flags 0x11, public chat already announced as
// blocked gives no line for 0x1, while a room not yet announced as closed gives string 10261 for
// 0x10.
void ApplySwitches(const FlagSwitch* begin, const FlagSwitch* end, room::RoomSettings& working,
                   room::RoomSettings& announced, std::uint32_t flags, const std::wstring& actor,
                   const std::wstring& roomWord, std::vector<SettingsLine>& lines) {
  for (const FlagSwitch* s = begin; s != end; ++s) {
    const bool on = (flags & s->bit) != 0;
    if (announced.*(s->field) != on) lines.push_back({SwitchLine(*s, on, actor, roomWord), false});
    announced.*(s->field) = on;
    // Written even when nothing changed, so an unsent edit of this switch gives way to the
    // server's value.
    working.*(s->field) = on;
  }
}

}  // namespace

std::wstring SettingsActorText(const TUserData* actor, std::int64_t actorId, const std::wstring& link) {
  if (actor) return L" " + link;
  // The id is shown as its low 32 bits: 4294967301 (2^32 + 5) reads 用户5.
  return L"用户" + std::to_wstring(static_cast<std::int32_t>(actorId));
}

// The caller's flags word is replaced whole, including bits no switch here reads, because
// RequestFlags later starts from it. Applying the same element a second time gives no lines and
// reports no timer change.
std::vector<SettingsLine> ApplySettingsNotice(room::RoomSettings& working, room::RoomSettings& announced,
                                              std::uint32_t& flags, const IE_ROOMSETTING& element,
                                              const std::wstring& actor, const std::wstring& roomWord,
                                              VideoTimerChange* timers) {
  std::vector<SettingsLine> lines;
  flags = element.flags;
  // Public chat below VIP: its line goes straight to the panes.
  const bool vipOnly = (flags & 0x80000) != 0;
  if (vipOnly && !announced.publicChatVipOnly)
    lines.push_back(
        {Fixed(L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了禁止VIP以下公聊！</font></dt>", actor), true});
  else if (!vipOnly && announced.publicChatVipOnly)
    lines.push_back(
        {Fixed(L"<dt><font style=\"font-size:13px\" >[系统提示] %s设置了允许VIP以下公聊！</font></dt>", actor), true});
  announced.publicChatVipOnly = working.publicChatVipOnly = vipOnly;

  ApplySwitches(std::begin(kBefore), std::end(kBefore), working, announced, flags, actor, roomWord, lines);
  const int entry = EntryOfFlags(flags);
  if (announced.entryMode != entry) {
    std::wstring line;
    if (entry == 2)
      line = Format2(10258, actor, roomWord);
    else if (entry == 3)
      line = Format2(10259, actor, roomWord);
    else if (entry == 4) {
      // Mode 4 has no application string, so its two-argument pattern is kept here; mode 1 takes
      // the last branch.
      CString text;
      text.Format(L"<dt><font style=\"font-size:13px\" >[系统提示] %s把%s设置成只允许注册和游客进入！</font></dt>",
                  actor.c_str(), roomWord.c_str());
      line = text.str();
    } else
      line = Format2(10260, actor, roomWord);
    lines.push_back({line, false});
  }
  announced.entryMode = working.entryMode = entry;
  ApplySwitches(std::begin(kAfter), std::end(kAfter), working, announced, flags, actor, roomWord, lines);

  working.password = room::Wide(element.text24);
  const std::wstring name = room::Wide(element.text0);
  // The name is compared and stored as received, and only the text in the line is escaped. Storing
  // the escaped form would make a name with markup characters look changed at the next notice and
  // would send the escapes back in a request.
  if (name != announced.roomName) lines.push_back({Format2(10265, actor, HtmlEscape(name)), false});
  announced.roomName = working.roomName = name;

  VideoTimerChange change;
  // Only the low four bits count, so 0x25 reads as 5 and the range is 0 to 15.
  const int minutes = element.val52 & 0xF;
  const int mask = element.val53 & 0xF;
  // Saved before the mask is overwritten below, since both timer messages carry the old one.
  change.oldMask = announced.settingByte2;
  if (minutes != announced.settingByte1) {
    change.minutesChanged = true;
    change.minutes = minutes;
    announced.settingByte1 = minutes;
  }
  if (mask != announced.settingByte2) {
    change.maskChanged = true;
    change.newMask = mask;
    // The minutes go along even when they did not change, because kWmVideoTimer2 packs them beside
    // the old mask.
    change.minutes = minutes;
    announced.settingByte2 = mask;
  }
  // Passing null drops only the report; the announced minutes and mask have already moved on.
  if (timers) *timers = change;
  return lines;
}

// Both lists are rebuilt from the notice, whereas the greeting and topic keep their old text when
// no usable item replaces them. An empty notice returns before the clearing, so it wipes nothing.
std::int64_t ApplyInfoNotice(room::RoomSettings& working, room::RoomSettings& announced,
                             const records::List<IE_ADMINPOST>& items) {
  if (items.empty()) return 0;
  working.bulletins.clear();
  working.secondList.clear();
  std::int64_t actor = 0;
  for (const IE_ADMINPOST& item : items) {
    // Read before the skip test, so an item without text still names the actor.
    actor = item.userId;
    const std::wstring text = room::Wide(item.text);
    if (item.val16 != 0 || text.empty()) continue;
    const std::uint32_t index = item.itemIndex;
    // The index decides the destination; 2 and anything above 1999 match no branch and are
    // ignored. List entries keep the order of the items in the notice, not that of their indexes.
    if (index == 0)
      working.greeting = text;
    else if (index == 1)
      working.topic = text;
    else if (index >= 3 && index <= 999)
      working.bulletins.push_back(text);
    else if (index >= 1000 && index <= 1999)
      working.secondList.push_back(text);
  }
  announced.greeting = working.greeting;
  announced.bulletins = working.bulletins;
  return actor;
}

std::wstring InfoChangedLine(const std::wstring& actor) {
  return Fixed(L"<dt><font style=\"font-size:13px\" color=\"#000000\">[系统提示]: %s修改了房间基本信息</font></dt>",
               actor);
}

// A managed field left out here would reach RebuildRoomFlags with the structure's default instead
// of the edited value, so a new switch needs its line in this function too.
std::uint32_t RequestFlags(std::uint32_t lastFlags, const room::RoomSettings& w) {
  RoomFlagSettings f;
  f.entryMode = w.entryMode;
  f.publicChatBlocked = w.publicChatBlocked;
  f.enterMessagesHidden = w.enterMessagesHidden;
  f.roomClosed = w.closed;
  f.queueMovesUp = w.queueMovesUp;
  f.secondText = CString(w.password.c_str());
  f.colourBarsBanned = w.colourBarsBanned;
  f.micsRefilled = w.refillMics;
  f.privateChatBanned = w.privateChatBanned;
  f.publicChatVipOnly = w.publicChatVipOnly;
  return RebuildRoomFlags(lastFlags, f);
}

// Always puts exactly one element into the request; Apply relies on that when it reads the flags
// back from the front.
MSG_KTV_SETROOM_REQ BuildSetRoomRequest(std::int64_t actorId, std::uint32_t lastFlags,
                                        const room::RoomSettings& working) {
  MSG_KTV_SETROOM_REQ req;
  req.roomId = actorId;  // the actor's id leads the record
  IE_ROOMSETTING element;
  element.text0 = platform::ToU16(working.roomName);
  element.text24 = platform::ToU16(working.password);
  element.flags = RequestFlags(lastFlags, working);
  element.val52 = static_cast<std::uint8_t>(working.settingByte1 & 0xF);
  element.val53 = static_cast<std::uint8_t>(working.settingByte2 & 0xF);
  req.settings.push_back(std::move(element));
  return req;
}

// Numbers the texts the way ApplyInfoNotice reads them. Two bulletins and one second-list entry
// give the indexes 0, 1, 3, 4 and 1000. Bulletins past the 997th and second-list entries past the
// 1000th are not sent, which keeps the bulletin range from running into the next one.
MSG_KTV_ADMIN_SETPOST_REQ BuildSetPostRequest(std::int64_t actorId, const room::RoomSettings& working) {
  MSG_KTV_ADMIN_SETPOST_REQ req;
  auto add = [&](std::uint32_t index, const std::wstring& text) {
    IE_ADMINPOST item;
    item.itemIndex = index;
    item.userId = actorId;
    item.text = platform::ToU16(text);
    req.posts.push_back(std::move(item));
  };
  add(0, working.greeting);
  add(1, working.topic);
  std::uint32_t index = 3;
  for (const std::wstring& b : working.bulletins)
    if (index <= 999) add(index++, b);
  index = 1000;
  for (const std::wstring& t : working.secondList)
    if (index <= 1999) add(index++, t);
  return req;
}

std::wstring BulletinMarker() { return GetAppString(10004).str(); }

bool IsMarkedBulletin(const std::wstring& bulletin) {
  const std::wstring marker = BulletinMarker();
  // An empty marker is found at position 0 of any text, so without the first test every bulletin
  // would count as marked.
  return !marker.empty() && bulletin.find(marker) != std::wstring::npos;
}

std::wstring EditableBulletin(const std::wstring& bulletin) {
  const std::wstring marker = BulletinMarker();
  const size_t at = marker.empty() ? std::wstring::npos : bulletin.rfind(marker);
  // The last marker and whatever follows it are cut off. With a marker X, "aXbX" becomes "aXb"; a
  // text without a marker comes back unchanged.
  return at == std::wstring::npos ? bulletin : bulletin.substr(0, at);
}

std::wstring ShownBulletin(const std::wstring& bulletin) { return EditableBulletin(bulletin); }

std::wstring EditedBulletin(const std::wstring& old, const std::wstring& edited) {
  // Puts back what EditableBulletin took off: with a marker X, "helloX" is edited as "hello", and
  // returning "bye" stores "byeX".
  return IsMarkedBulletin(old) ? edited + BulletinMarker() : edited;
}

// ------------------------------------------------------------ the feature --

std::wstring RoomSettingsFeature::ActorLink(std::int64_t actorId, bool leadingSpace) {
  // Users are looked up by the low 32 bits of the id first, then by the full value.
  const TUserData* actor = m_core.Users().Find(static_cast<std::int32_t>(actorId));
  if (!actor) actor = m_core.Users().Find(actorId);
  const std::wstring link = actor ? m_room.UserLink(*actor, L"#0090FF") : std::wstring();
  // The flag matters only for a user who was found; an absent one gets the same 用户 text either
  // way.
  if (!leadingSpace && actor) return link;
  return SettingsActorText(actor, actorId, link);
}

void RoomSettingsFeature::AddLine(const std::wstring& html, int type) {
  if (!html.empty()) m_panes.AddChatLine(html, type, 0);
}

// True means the type belongs here, even when the envelope holds no matching record. The two
// change answers are reported only when negative; the state itself changes with the notices.
bool RoomSettingsFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_KTV_SETROOM_REQ:
      if (const auto* notice = envelope.Record<MSG_KTV_SETROOM_REQ>()) OnSetRoomReq(*notice);
      return true;
    case E_MSG_KTV_ADMIN_SETPOST_REQ:
      if (const auto* notice = envelope.Record<MSG_KTV_ADMIN_SETPOST_REQ>()) OnAdminSetPostReq(*notice);
      return true;
    case E_MSG_KTV_SETROOM_RES:
      if (const auto* answer = envelope.Record<MSG_KTV_SETROOM_RES>(); answer && answer->result < 0)
        room::ReportAnswerFailure(type, answer->result, m_panes);
      return true;
    case E_MSG_KTV_ADMIN_SETPOST_RES:
      if (const auto* answer = envelope.Record<MSG_KTV_ADMIN_SETPOST_RES>(); answer && answer->result < 0)
        room::ReportAnswerFailure(type, answer->result, m_panes);
      return true;
    case E_MSG_KTV_QUERYSPEC_RES:
      if (const auto* answer = envelope.Record<MSG_KTV_QUERYSPEC_RES>()) {
        if (answer->result < 0)
          room::ReportAnswerFailure(type, answer->result, m_panes);
        else
          OnQuerySpecRes(*answer);
      }
      return true;
    default:
      return false;
  }
}

// In this record roomId holds the actor's id, as BuildSetRoomRequest writes it. Only the first
// settings element is used.
void RoomSettingsFeature::OnSetRoomReq(const MSG_KTV_SETROOM_REQ& notice) {
  if (notice.settings.empty()) return;
  room::RoomState& state = m_core.State();
  const std::wstring actor = ActorLink(notice.roomId, true);
  std::uint32_t flags = static_cast<std::uint32_t>(state.roomFlags);
  VideoTimerChange timers;
  const std::vector<SettingsLine> lines = ApplySettingsNotice(
      state.editedSettings, state.settings, flags, notice.settings.front(), actor, GetRoomWord().str(), &timers);
  state.roomFlags = static_cast<std::int32_t>(flags);
  // Mirrors the bit behind privateChatBanned, so it has to be refreshed with each new flags word.
  state.flag400 = (flags & 0x400) != 0;
  state.roomName = state.settings.roomName;
  for (const SettingsLine& line : lines) {
    if (line.direct)
      m_panes.AppendBottom(room::WrapStyle1(line.html), room::kLineSystem);
    else
      AddLine(line.html, room::kLineSystem);
  }
  // Both messages may go out for one notice. Minutes 5 to 10 with mask 3 to 1 posts (10, 3) and
  // then (1, 2563), where 2563 is 3 | 10 << 8.
  if (timers.minutesChanged) m_poster.Post(kWmVideoTimer, static_cast<std::uintptr_t>(timers.minutes), timers.oldMask);
  if (timers.maskChanged)
    m_poster.Post(kWmVideoTimer2, static_cast<std::uintptr_t>(timers.newMask), timers.oldMask | (timers.minutes << 8));
  // Called last, so that the back office reloads from copies that are already complete.
  m_room.SettingsChanged();
}

void RoomSettingsFeature::OnAdminSetPostReq(const MSG_KTV_ADMIN_SETPOST_REQ& notice) {
  if (notice.posts.empty()) return;
  room::RoomState& state = m_core.State();
  const std::int64_t actorId = ApplyInfoNotice(state.editedSettings, state.settings, notice.posts);
  // The ten-minute notice list and a later re-show read the new bulletins.
  state.notices = state.editedSettings.bulletins;
  state.secondItems = state.editedSettings.secondList;
  AddLine(InfoChangedLine(ActorLink(actorId, false)), room::kLineEnter);
  m_room.SettingsChanged();
}

void RoomSettingsFeature::OnQuerySpecRes(const MSG_KTV_QUERYSPEC_RES& answer) {
  if (answer.specs.empty()) return;
  const IE_USERSPEC& item = answer.specs.front();
  // Stored before the user is looked up, so LastQueriedAddress is current even when that user has
  // left and no line is shown.
  m_lastAddress = room::Wide(item.ip);
  const TUserData* user = m_core.Users().Find(static_cast<std::int32_t>(item.userId));
  if (!user) user = m_core.Users().Find(item.userId);
  const TUserData* own = m_core.State().own;
  if (!user || !own) return;
  const AddressAnswerPlan plan =
      PlanAddressAnswer(m_lastAddress, m_room.UserLink(*user, L"#0090FF"), own->roomLevelIndex);
  if (plan.kind == AddressAnswerPlan::kLine)
    AddLine(plan.line, room::kLineSystem);
  else if (plan.kind == AddressAnswerPlan::kLookup)
    m_room.StartAddressLookup(m_lastAddress, plan.prefix);
}

bool RoomSettingsFeature::Apply(int kind) {
  room::RoomState& state = m_core.State();
  // The result tells whether the kind is handled here, not whether anything was sent: without a
  // transport, 1 and 3 still return true.
  if (!m_transport.HasTransport()) return kind == 1 || kind == 3;
  if (kind == 1) {
    m_transport.Send(E_MSG_KTV_ADMIN_SETPOST_REQ, BuildSetPostRequest(state.OwnId(), state.editedSettings), false);
    return true;
  }
  if (kind == 3) {
    const MSG_KTV_SETROOM_REQ req =
        BuildSetRoomRequest(state.OwnId(), static_cast<std::uint32_t>(state.roomFlags), state.editedSettings);
    // The sent flags become the base of the next request without waiting for the notice. The
    // announced copy stays as it is, so the notice still finds the difference and makes its lines.
    state.roomFlags = static_cast<std::int32_t>(req.settings.front().flags);
    m_transport.Send(E_MSG_KTV_SETROOM_REQ, req, false);
    return true;
  }
  return false;
}

void RoomSettingsFeature::QueryAddress(std::int64_t userId) {
  if (!m_transport.HasTransport()) return;
  MSG_KTV_QUERYSPEC_REQ req;
  req.userId = userId;
  m_transport.Send(E_MSG_KTV_QUERYSPEC_REQ, req, false);
}

}  // namespace admin
