/*
 * Sends the room's song requests and applies the server's answers to the song book and, when one
 * is set, to the song window. The cookie sent with a list or edit request carries the user id, and
 * the answer's handler reads the user back from it. The book changes when an answer arrives, not
 * when a request is sent, and the window follows the book so that it can read its rows from there.
 * A song request takes another way: it goes out as a words prop and leaves the book alone.
 */
#include "SongFeature.h"

#include "room/RoomText.h"
#include "uiskin/Logger.h"

#include <platform/unicode.h>

namespace songs {

namespace {
// Sign extension keeps the round trip exact: -1 becomes 0xFFFFFFFFFFFFFFFF, and UserOfCookie cuts
// it to the low 32 bits, which are -1 again.
std::uint64_t CookieOf(std::int32_t userId) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(userId)); }
std::int32_t UserOfCookie(const RvComEnvelope& envelope) {
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(envelope.cookie));
}
}  // namespace

void SongFeature::RequestSongList(std::int32_t userId) {
  if (m_room.FindUser(userId)) {
    MSG_KTV_SONGLIST_REQ req;
    req.requesterId = m_room.OwnUserId();
    req.targetId = userId;
    m_room.Send(E_MSG_KTV_SONGLIST_REQ, req, CookieOf(userId));
  }
  if (m_window) m_window->ShowManager();
}

void SongFeature::RequestAddSong(std::int32_t userId, const std::wstring& name) {
  if (m_book.HasSong(userId, name)) {
    m_room.AddPromptLine(L"<dt><font style=\"font-size:13px\">不能添加重复的歌曲名</font></dt>");
    return;
  }
  if (userId != m_room.OwnUserId()) return;
  MSG_KTV_EDITSONG_REQ req;
  req.userId = userId;
  req.flag = 1;
  // A new song has no id yet; OnEditSongRes takes it from the answer.
  req.songId = 0;
  req.name = platform::ToU16(name);
  m_room.Send(E_MSG_KTV_EDITSONG_REQ, req, CookieOf(userId));
}

void SongFeature::RequestRemoveSong(std::int32_t userId, std::int32_t songId) {
  if (userId != m_room.OwnUserId()) return;
  MSG_KTV_EDITSONG_REQ req;
  req.userId = userId;
  req.flag = 2;
  req.songId = static_cast<std::int64_t>(songId);  // sign-extended
  m_room.Send(E_MSG_KTV_EDITSONG_REQ, req, CookieOf(userId));
}

void SongFeature::RequestSong(std::int32_t userId, std::int32_t songId, const std::wstring& blessing) {
  // A song that is not in the book gives an empty name, and the request still goes out.
  const SongItem* song = m_book.FindSong(userId, songId);
  SendWordsProp(userId, BuildSongRequestText(song ? song->name : std::wstring(), blessing));
}

void SongFeature::SendWordsProp(std::int64_t targetId, const std::wstring& text) {
  if (!m_room.FindUser(targetId)) {
    m_room.AddPromptLine(
        L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp;  您赠送的对象不在房间，不能赠送道具！</font></dt>");
    return;
  }
  m_room.SendWordsProp(targetId, text);
}

bool SongFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_KTV_SONGLIST_RES:
      OnSongListRes(envelope);
      return true;
    case E_MSG_KTV_EDITSONG_REQ:
      // The server's echo of a request: nothing to do.
      return true;
    case E_MSG_KTV_EDITSONG_RES:
      OnEditSongRes(envelope);
      return true;
    default:
      return false;
  }
}

void SongFeature::OnSongListRes(const RvComEnvelope& envelope) {
  const auto* res = envelope.Record<MSG_KTV_SONGLIST_RES>();
  // A negative result leaves the book and the window as they were.
  if (!res || res->result < 0) return;
  std::vector<SongItem> list;
  for (const SongEntry& e : res->songs)
    list.push_back(SongItem{CutSongName(room::Wide(e.name)), static_cast<std::int32_t>(e.songId)});
  const std::int32_t userId = UserOfCookie(envelope);
  const TUserData* user = m_room.FindUser(userId);
  if (!user) return;  // left the room meanwhile
  const std::wstring title =
      userId == m_room.OwnUserId() ? std::wstring(L"我的点歌单") : std::wstring(user->nickname.GetString());
  m_book.SetSongList(userId, title, list);
  if (m_window) m_window->ShowUserSongs(userId);
}

void SongFeature::OnEditSongRes(const RvComEnvelope& envelope) {
  const auto* res = envelope.Record<MSG_KTV_EDITSONG_RES>();
  if (!res) return;
  if (res->result < 0) {
    std::wstring text = m_room.ResultText(res->result);
    // Without a text the code itself is shown in hex: -1 becomes ffffffff, whose eight digits and
    // terminator fit the 16 places.
    if (text.empty()) {
      wchar_t code[16];
      swprintf(code, 16, L"%0x", static_cast<unsigned>(res->result));
      text = code;
    }
    m_room.AddSystemMessage(text);
    return;
  }
  const SongItem song{CutSongName(room::Wide(res->name)), static_cast<std::int32_t>(res->songId)};
  const std::int32_t userId = UserOfCookie(envelope);
  if (res->flag == 1) {
    switch (m_book.AddMySong(userId, song)) {
      case SongBook::AddResult::kRefetch:
        // Fetches the whole list again instead of adding one row; OnSongListRes then replaces it.
        // The cookie's user stands in while the own id is 0.
        RequestSongList(m_room.OwnUserId() ? static_cast<std::int32_t>(m_room.OwnUserId()) : userId);
        break;
      case SongBook::AddResult::kAppended:
        if (m_window) m_window->AppendOwnSong(song);
        break;
      case SongBook::AddResult::kIgnored:
        break;
    }
  } else if (res->flag == 2) {
    // The row goes only when the book did remove the song, so the two stay in step.
    if (m_book.RemoveMySong(userId, song.id) && m_window) m_window->RemoveOwnSong(song.id);
  }
}

void SongFeature::ApplyStampInfo(const IE_USER& user) {
  // After the login answer: a one- or two-star host keeps an editable list.
  const std::int64_t own = m_room.OwnUserId();
  if (!own || user.userId != own) return;
  const int index = m_room.OwnLobbyLevelIndex();
  // Levels 7 and 8 make the own list editable; the others set -1 in place of a user id.
  m_book.SetOwnListUser(index == 7 || index == 8 ? static_cast<std::int32_t>(own) : -1);
}

}  // namespace songs
