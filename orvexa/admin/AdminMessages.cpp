/*
 * Carries out room administration as the server reports it: level changes, kicks and speaking
 * bans, along with the failed answers to such requests. OnServerMessage unpacks the record and
 * hands it to one handler, which finds the people through the room, changes the member's record
 * where needed and posts a chat line. Kicks are worded by BuildKickTexts, which changes nothing
 * itself; when the own user is the one kicked, LoseRoom ends the stay. The handlers work directly
 * on the records m_room gives out.
 */
#include "admin/AdminMessages.h"

#include "core/AppConfig.h"
#include "proto/ResultCode.h"
#include "room/Rights.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

#include <platform/unicode.h>

namespace admin {

namespace {

// The casts make both codes negative, so they compare equal to the signed result and pass the
// failure test in OnAnswer.
constexpr std::int32_t kAlreadyManagerElsewhere = static_cast<std::int32_t>(0x80010020);
constexpr std::int32_t kTooManyKicks = static_cast<std::int32_t>(0x80140002);

std::wstring IdText(std::int64_t id) { return FormatWString(L"%lld", static_cast<long long>(id)); }

}  // namespace

// True means the type belongs here, not that it was acted on: a message whose record cannot be
// read is still taken, and dropped.
bool AdminMessages::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_KTV_SETLEVEL_REQ:
      if (const auto* r = envelope.Record<MSG_KTV_SETLEVEL_REQ>()) OnSetLevelReq(*r);
      return true;
    case E_MSG_KTV_KICKUSER_REQ:
      if (const auto* r = envelope.Record<MSG_KTV_KICKUSER_REQ>()) OnKickUserReq(*r);
      return true;
    case E_MSG_KTV_SETSPEAK_REQ:
      if (const auto* r = envelope.Record<MSG_KTV_SETSPEAK_REQ>()) OnSetSpeakReq(*r);
      return true;
    case E_MSG_KTV_SETLEVEL_RES:
      if (const auto* r = envelope.Record<MSG_KTV_SETLEVEL_RES>()) OnAnswer(type, r->result);
      return true;
    case E_MSG_KTV_KICKUSER_RES:
      if (const auto* r = envelope.Record<MSG_KTV_KICKUSER_RES>()) OnAnswer(type, r->result);
      return true;
    case E_MSG_KTV_SETSPEAK_RES:
      if (const auto* r = envelope.Record<MSG_KTV_SETSPEAK_RES>()) OnAnswer(type, r->result);
      return true;
    default:
      return false;
  }
}

// False as well while there is no own user record.
bool AdminMessages::IsOwn(std::int64_t id) {
  const TUserData* own = m_room.OwnUser();
  return own && own->userId == id;
}

std::wstring AdminMessages::Title(const TUserData& user) {
  return room::LevelTitle(user.GetRoomLevel(), !m_room.IsOrdinaryRoom());
}

std::wstring AdminMessages::Link(const TUserData& user) { return m_room.UserLink(user, kLinkColour); }

// Only failures are reported. The two codes with a wording of their own count only for their own
// answer type, so they are tried before the general table; a code unknown there is shown as bare
// hex, such as 80140002.
void AdminMessages::OnAnswer(std::uint32_t type, std::int32_t result) {
  if (result >= 0) return;
  std::wstring text;
  if (type == E_MSG_KTV_SETLEVEL_RES && result == kAlreadyManagerElsewhere)
    text = L"该主持已经成为另外一个房间的管理";
  else if (type == E_MSG_KTV_KICKUSER_RES && result == kTooManyKicks)
    text = AppText(10242);
  else if (const wchar_t* known = GetResultCodeText(result))
    text = known;
  else
    text = FormatWString(L"%0x", static_cast<unsigned>(result));
  m_room.AddSystemMessage(text);
  // The last name covers whatever is not one of the first two types, so a new answer type needs
  // its own branch here.
  const char* name = type == E_MSG_KTV_SETLEVEL_RES   ? "E_MSG_KTV_SETLEVEL_RES"
                     : type == E_MSG_KTV_KICKUSER_RES ? "E_MSG_KTV_KICKUSER_RES"
                                                      : "E_MSG_KTV_SETSPEAK_RES";
  LOGGER_ERROR("%s failed,errorcode=0x%x", name, static_cast<unsigned>(result));
}

void AdminMessages::OnSetLevelReq(const MSG_KTV_SETLEVEL_REQ& req) {
  const TUserData* actor = Find(req.ownId);
  TUserData* target = m_room.FindUser(static_cast<std::int32_t>(req.targetId));
  if (!actor || !target) return;
  // Only the low 32 bits choose the level: 0x100000005 is looked up as 5.
  const int index = GetLevelIndex(static_cast<std::int64_t>(req.levelCode & 0xFFFFFFFFu));
  const bool ordinary = m_room.IsOrdinaryRoom();
  const bool own = IsOwn(target->userId);
  TUserData* ownRecord = own ? m_room.OwnUser() : nullptr;
  // Read before the switch overwrites it, since the dismissal text depends on the role that was
  // lost.
  const int oldRole = target->roomRole;
  int textId = 0;
  std::wstring dismissal;
  switch (index) {
    case 13:
    case 18:
    case 19:
    case 20:
    case 21: {
      // Index 13 gives role 2, 18 gives 1, 21 gives 4, and both 19 and 20 give 3.
      const int role = index == 13 ? 2 : index == 18 ? 1 : index == 21 ? 4 : 3;
      target->roomLevelIndex = index;
      target->roomLevelCode = GetLevelCodeOfIndex(index);
      target->roomRole = role;
      if (ownRecord) {
        ownRecord->roomRole = role;
        // Index 20 is kept as 19 in the own record, while the member found by id is given 20. This
        // has to follow the writes to the target.
        if (index == 20) ownRecord->roomLevelIndex = 19;
      }
      // Index 21 has no text, and as dismissal is empty too, the change is made without a chat
      // line.
      textId = index == 13 ? 10239 : index == 18 ? 10240 : index == 21 ? 0 : (ordinary ? 10241 : 10558);
      break;
    }
    default:
      // Any other index takes the room role away: the member falls back to the lobby level. If the
      // old role was not 1, 2 or 3, no line is posted.
      target->roomLevelIndex = target->lobbyLevelIndex;
      target->roomLevelCode = target->lobbyLevelCode;
      target->roomRole = 0;
      if (ownRecord) ownRecord->roomRole = 0;
      if (oldRole == 1)
        dismissal = L"<dt><font style=\"font-size:13px\">%s被%s取消正管</font></dt>";
      else if (oldRole == 2)
        dismissal = L"<dt><font style=\"font-size:13px\">%s被%s取消临管</font></dt>";
      else if (oldRole == 3)
        dismissal = ordinary ? L"<dt><font style=\"font-size:13px\">%s被%s取消副室</font></dt>"
                             : L"<dt><font style=\"font-size:13px\">%s被%s取消副代</font></dt>";
      break;
  }
  // Runs after the switch, so the own record already holds the new role.
  if (own) m_room.CheckOwnUserData();
  const std::wstring format = textId ? AppText(textId) : dismissal;
  if (!format.empty()) {
    // Both kinds of format are filled with the target first and the actor second; a changed text
    // must keep that order.
    const std::wstring targetLink = Link(*target), actorLink = Link(*actor);
    m_room.AddChatLine(FormatWString(format.c_str(), targetLink.c_str(), actorLink.c_str()), kLineEnter);
  }
  m_room.RefreshMember(*target);
}

// Fills up to three texts: line for the others in the room, ownLine for the kicked user's chat and
// message for the box. Texts that do not apply stay empty, as all do for a kind outside 0 to 2,
// and the callers test the two chat lines for that.
AdminMessages::KickTexts AdminMessages::BuildKickTexts(const MSG_KTV_KICKUSER_REQ& req) {
  KickTexts t;
  const TUserData* actor = Find(req.ownId);
  const TUserData* target = Find(req.targetId);
  const std::wstring room = GetRoomWord().str();
  const std::wstring id = IdText(req.targetId);
  const int kind = static_cast<int>(req.kind);
  if (!req.text20.empty()) {
    // An outside text: escaped before it goes into a line.
    const std::wstring plainNote = platform::FromU16(req.text20);
    const std::wstring note = HtmlEscape(plainNote);
    // A kick with a note is reported even if the actor is not found; this name then stands in for
    // the link and the plain name.
    std::wstring actorLink = L"系统管理员", actorName = L"系统管理员";
    if (actor) {
      actorLink = Link(*actor);
      actorName = FormatWString(L"%s(%s)", actor->nickname.GetString(), Title(*actor).c_str());
    }
    // A target who is not in the room is shown by number.
    const std::wstring targetText = target ? Link(*target) : id;
    const wchar_t* head = L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] </font>";
    switch (kind) {
      case 0:
        // The note goes in as an argument, never as part of the format, so a percent sign in it is
        // harmless. The line takes the escaped note and links, the box the plain note and name.
        t.line = head + FormatWString(L"<font style=\"font-size:13px\">%s,%s 被 %s 踢出%s！</font></dt>", note.c_str(),
                                      targetText.c_str(), actorLink.c_str(), room.c_str());
        t.message = FormatWString(L"%s,您被%s踢出%s", plainNote.c_str(), actorName.c_str(), room.c_str());
        break;
      case 1:
        t.line = head + FormatWString(L"<font style=\"font-size:13px\">%s,%s 被 %s 踢出%s并拉黑！</font></dt>",
                                      note.c_str(), targetText.c_str(), actorLink.c_str(), room.c_str());
        t.message = FormatWString(L"%s,您被%s踢出%s并拉黑！", plainNote.c_str(), actorName.c_str(), room.c_str());
        break;
      case 2:
        t.line =
            head + FormatWString(L"<font style=\"font-size:13px\">%s,%s 被 %s 踢出大厅并加入全站黑名单！</font></dt>",
                                 note.c_str(), targetText.c_str(), actorLink.c_str());
        t.message = FormatWString(L"%s,您被 %s 踢出大厅并加入全站黑名单！", plainNote.c_str(), actorName.c_str());
        break;
      default:
        break;
    }
    return t;
  }
  if (!actor) return t;
  const std::wstring actorLink = Link(*actor), title = Title(*actor);
  const int actorId = static_cast<int>(req.ownId);
  switch (kind) {
    case 0:
      // Kind 0 has no line for an absent target, whereas kinds 1 and 2 fall back to one that tells
      // only of the ban.
      if (target) t.line = FormatWString(AppText(10243).c_str(), id.c_str(), actorLink.c_str(), room.c_str());
      t.ownLine = FormatWString(AppText(10244).c_str(), actorLink.c_str(), room.c_str());
      t.message = FormatWString(AppText(10245).c_str(), actorId, title.c_str(), room.c_str());
      break;
    case 1:
      t.line = target ? FormatWString(AppText(10246).c_str(), id.c_str(), actorLink.c_str(), room.c_str())
                      : FormatWString(
                            L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] </font><font "
                            L"style=\"font-size:13px\">%s 被 %s 拉黑！</font></dt>",
                            id.c_str(), actorLink.c_str());
      t.ownLine = FormatWString(AppText(10247).c_str(), actorLink.c_str(), room.c_str());
      t.message = FormatWString(AppText(10248).c_str(), actorId, title.c_str(), room.c_str());
      break;
    case 2:
      t.line = target ? FormatWString(AppText(10249).c_str(), id.c_str(), actorLink.c_str())
                      : FormatWString(
                            L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] </font><font "
                            L"style=\"font-size:13px\">%s 被 %s 加入全站黑名单！</font></dt>",
                            id.c_str(), actorLink.c_str());
      t.ownLine = FormatWString(AppText(10250).c_str(), actorLink.c_str());
      t.message = FormatWString(AppText(10251).c_str(), actorId, title.c_str());
      break;
    default:
      break;
  }
  return t;
}

// A note sends the kick down the other path before the actor is checked, because that path can do
// without one. Here an unknown actor ends the matter, and an absent target is accepted only for
// kinds other than 0.
void AdminMessages::OnKickUserReq(const MSG_KTV_KICKUSER_REQ& req) {
  if (!req.text20.empty()) return OnKickUserWithNote(req);
  const TUserData* actor = Find(req.ownId);
  const TUserData* target = Find(req.targetId);
  if (!actor || (!target && req.kind == 0)) return;
  const bool own = IsOwn(req.targetId);
  if (own) m_room.ClearReconnect();
  const KickTexts texts = BuildKickTexts(req);
  if (!own) {
    if (!texts.line.empty()) m_room.AddChatLine(texts.line, kLineEnter);
    return;
  }
  if (!texts.ownLine.empty()) m_room.AddChatLine(texts.ownLine, kLineSystem);
  // Reached for every kind once the own user is the target, even if no message was worded.
  LoseRoom(texts.message);
}

// Differs from a kick without a note in that neither person has to be found, the others get a
// system line, and the own user gets the box alone.
void AdminMessages::OnKickUserWithNote(const MSG_KTV_KICKUSER_REQ& req) {
  const bool own = IsOwn(req.targetId);
  if (own) m_room.ClearReconnect();
  const KickTexts texts = BuildKickTexts(req);
  if (!own) {
    if (!texts.line.empty()) m_room.AddChatLine(texts.line, kLineSystem);
    return;
  }
  LoseRoom(texts.message);
}

// Callers must clear the reconnect flag first. The connection is closed before the box goes up,
// and the main frame is told last.
void AdminMessages::LoseRoom(const std::wstring& message) {
  // The reconnect flag is off already (cleared as soon as the own user was
  // recognised), so the closing connection stays closed.
  m_room.CloseConnection();
  m_room.ShowModalBox(message);
  m_room.NotifyMainFrame(4);
}

void AdminMessages::OnSetSpeakReq(const MSG_KTV_SETSPEAK_REQ& req) {
  const TUserData* actor = Find(req.ownId);
  TUserData* target = m_room.FindUser(static_cast<std::int32_t>(req.targetId));
  // Scope 1 is ignored, as is a request whose actor or target is not found.
  if (!actor || !target || req.scope == 1) return;
  int textId = 0;
  // The stored flag is the reverse of the request's: allow 0 sets muted to 1, allow 1 sets it to
  // 0. Other values leave before a line is built, as textId would still be 0.
  if (req.allow == 0) {
    target->muted = 1;
    textId = 10252;
  } else if (req.allow == 1) {
    target->muted = 0;
    textId = 10253;
  } else {
    return;
  }
  const std::wstring actorLink = Link(*actor), targetLink = Link(*target), room = GetRoomWord().str();
  // Here the actor comes before the target, the other way round from the level lines.
  m_room.AddChatLine(FormatWString(AppText(textId).c_str(), actorLink.c_str(), targetLink.c_str(), room.c_str()),
                     kLineEnter);
}

}  // namespace admin
