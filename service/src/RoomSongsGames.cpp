/*
 * Answers four room requests: reading a member's song list, changing one's own list, inviting a
 * member to a game and answering such an invitation. Songs live in the store, while invitations
 * live in one in-memory GameInvites object that the two game handlers share. Each handler copies
 * the request into its answer, lets the first failing check choose the result code, and replies to
 * the requester as its last step. The game handlers write to the other member before that reply,
 * so a failed delivery still shows in the result.
 */
#include "RoomSongsGames.h"

#include "Log.h"
#include "LoginServer.h"
#include "RoomServer.h"
#include "Text.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

namespace svc {

namespace {

constexpr std::int32_t kInviteTooSoon = static_cast<std::int32_t>(0x80140007);
// A name the owner's list holds already ("提供了无效的参数" in the client's table).
constexpr std::int32_t kSongExists = static_cast<std::int32_t>(0x800A0007);
// Counted in UTF-16 units and after trimming, so a character outside the basic plane takes two.
constexpr std::size_t kMaxSongName = 259;
constexpr std::size_t kMaxGameKey = 64;

// Invitations waiting for their answer, and when each inviter last invited.
struct GameInvites {
  // A second invitation to the same invitee replaces the game key of the first. (7, 9) and (9, 7)
  // are separate entries, so two members may invite each other.
  std::map<std::pair<std::int64_t, std::int64_t>, std::u16string> open;  // (inviter, invitee) -> game key
  std::map<std::int64_t, std::chrono::steady_clock::time_point> lastInvite;
};

// A song name without the blanks at either end (the client trims them too
// before it compares names).
std::u16string trimmedSongName(const std::u16string& name) {
  // Besides the space this covers tab to carriage return (U+0009 to U+000D) and the wide space
  // U+3000 that Chinese input methods produce.
  const auto blank = [](char16_t ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r') || ch == u'\u3000'; };
  std::size_t from = 0, to = name.size();
  while (from < to && blank(name[from])) ++from;
  while (to > from && blank(name[to - 1])) --to;
  // " ab " gives from 1 and to 3, hence "ab"; a name of blanks only gives an empty text, which
  // editSong refuses.
  return name.substr(from, to - from);
}

void songList(RoomContext& c, Store& store) {
  const auto& req = static_cast<const MSG_KTV_SONGLIST_REQ&>(*c.frame.record);
  MSG_KTV_SONGLIST_RES res;
  res.userId = req.targetId;
  // A list is shown only for someone in the sender's own room; otherwise the answer goes out with
  // no songs.
  if (!c.server.memberOf(c.roomId, req.targetId)) {
    res.result = result::kTargetGone;
  } else {
    for (const Store::Song& song : store.songsOf(req.targetId)) {
      SongEntry entry;
      entry.songId = song.id;
      entry.name = utf16(song.name);
      res.songs.push_back(std::move(entry));
    }
  }
  c.conn->reply(c.frame, E_MSG_KTV_SONGLIST_RES, res.result, &res);
}

void editSong(RoomContext& c, Store& store) {
  const auto& req = static_cast<const MSG_KTV_EDITSONG_REQ&>(*c.frame.record);
  MSG_KTV_EDITSONG_RES res;
  res.userId = req.userId;
  res.flag = req.flag;
  res.songId = req.songId;
  res.name = req.name;
  // Only the sender's own list, and only a name that a list can hold.
  if (req.userId != c.userId) {
    res.result = result::kNoRight;
  } else if (req.flag == 1) {
    const std::u16string name = trimmedSongName(req.name);
    if (name.empty() || name.size() > kMaxSongName) {
      res.result = result::kBadParameter;
    } else if (const auto added = store.addSong(c.userId, utf8(name))) {
      // The answer carries the stored id and the trimmed name instead of the request's, so the
      // client learns what the list really holds.
      res.songId = *added;
      res.name = name;
      logInfo("room ", c.roomId, ": user ", c.userId, " adds song ", res.songId);
    } else {
      res.result = kSongExists;
      logInfo("room ", c.roomId, ": user ", c.userId, " adds a song of a name the list holds: refused");
    }
  } else if (req.flag == 2) {
    // Removal goes by the id alone; the name in the request is merely echoed.
    if (!store.removeSong(c.userId, req.songId)) res.result = result::kBadParameter;
  } else {
    res.result = result::kWrongType;
  }
  c.conn->reply(c.frame, E_MSG_KTV_EDITSONG_RES, res.result, &res);
}

void gameInvite(RoomContext& c, GameInvites& invites) {
  const auto& req = static_cast<const MSG_KTV_GAMEINVITE_REQ&>(*c.frame.record);
  MSG_KTV_GAMEINVITE_RES res;
  res.inviterId = req.inviterId;
  res.inviteeId = req.inviteeId;
  res.gameKey = req.gameKey;
  // A steady clock, so that setting the system time neither shortens nor stretches the wait
  // between invitations.
  const auto now = std::chrono::steady_clock::now();
  const auto last = invites.lastInvite.find(c.userId);
  if (req.inviterId != c.userId || req.inviteeId == c.userId || req.gameKey.empty() ||
      req.gameKey.size() > kMaxGameKey) {
    res.result = result::kWrongType;
  } else if (last != invites.lastInvite.end() && now - last->second < std::chrono::seconds(5)) {
    // The wait counts per inviter, whoever is invited: after an invitation at 10 s, one at 14 s is
    // refused and one at 15 s passes.
    res.result = kInviteTooSoon;
  } else if (!c.server.memberOf(c.roomId, req.inviteeId)) {
    res.result = result::kTargetGone;
  } else {
    // A new record instead of the request itself, so the invitee gets the checked fields and the
    // server's time and nothing else the sender put in.
    MSG_KTV_GAMEINVITE_REQ delivered;
    delivered.inviterId = c.userId;
    delivered.inviteeId = req.inviteeId;
    delivered.gameKey = req.gameKey;
    delivered.params.push_back(MsgParam{u"time", utf16(std::to_string(std::time(nullptr)))});
    if (!c.server.sendToUser(c.roomId, req.inviteeId, E_MSG_KTV_GAMEINVITE_REQ, delivered)) {
      res.result = result::kTargetGone;
    } else {
      // Noted only after a successful delivery: a failed one starts no wait and leaves nothing to
      // answer.
      invites.lastInvite[c.userId] = now;
      invites.open[{c.userId, req.inviteeId}] = req.gameKey;
      logInfo("room ", c.roomId, ": user ", c.userId, " invites ", req.inviteeId, " to a game");
    }
  }
  c.conn->reply(c.frame, E_MSG_KTV_GAMEINVITE_RES, res.result, &res);
}

void gameAnswer(RoomContext& c, GameInvites& invites) {
  const auto& req = static_cast<const MSG_KTV_GAMEANSWER_REQ&>(*c.frame.record);
  MSG_KTV_GAMEANSWER_RES res;
  res.inviterId = req.inviterId;
  res.answererId = req.answererId;
  res.gameKey = req.gameKey;
  res.answer = req.answer;
  const auto open = invites.open.find({req.inviterId, c.userId});
  if (req.answererId != c.userId || open == invites.open.end() || (req.answer != 0 && req.answer != 1)) {
    // Only an invitation this member received can be answered.
    res.result = result::kWrongType;
  } else {
    MSG_KTV_GAMEANSWER_REQ delivered;
    delivered.inviterId = req.inviterId;
    delivered.answererId = c.userId;
    // The game the invitation named (the answer's own key is not trusted).
    delivered.gameKey = open->second;
    delivered.answer = req.answer;
    // Both copies of the key must be taken before the erase below, which invalidates the iterator.
    res.gameKey = open->second;
    // Used up before the delivery, so a second answer fails even when the inviter could not be
    // reached.
    invites.open.erase(open);
    if (!c.server.sendToUser(c.roomId, req.inviterId, E_MSG_KTV_GAMEANSWER_REQ, delivered))
      res.result = result::kTargetGone;
  }
  c.conn->reply(c.frame, E_MSG_KTV_GAMEANSWER_RES, res.result, &res);
}

}  // namespace

void registerRoomSongsAndGames(RoomServer& server, Store& store) {
  server.addHandler(E_MSG_KTV_SONGLIST_REQ, [&store](RoomContext& c) { songList(c, store); });
  server.addHandler(E_MSG_KTV_EDITSONG_REQ, [&store](RoomContext& c) { editSong(c, store); });
  // The two lambdas below own the state together, so it lives as long as the handlers do, and each
  // registration gets its own.
  auto invites = std::make_shared<GameInvites>();
  server.addHandler(E_MSG_KTV_GAMEINVITE_REQ, [invites](RoomContext& c) { gameInvite(c, *invites); });
  server.addHandler(E_MSG_KTV_GAMEANSWER_REQ, [invites](RoomContext& c) { gameAnswer(c, *invites); });
}

}  // namespace svc
