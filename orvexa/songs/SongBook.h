// The song manager's data: every user whose song list was fetched (the
// singer list, in the order first fetched), each user's songs, which list is
// the own, editable one and which is on screen. No windows here: the song
// manager dialog shows what the book holds, and the room's song feature
// feeds it from the server's answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace songs {

// Names are cut to this many characters when taken from a message.
inline constexpr std::size_t kMaxSongName = 259;
// The own list is fetched again rather than grown locally beyond this.
inline constexpr std::size_t kLocalGrowLimit = 10;

struct SongItem {
  std::wstring name;
  // Inside the dialog a song id is 32-bit (it travels in window-message
  // parameters); requests sign-extend it back to 64 bits.
  std::int32_t id = 0;
};

struct SingerItem {
  std::wstring name;  // the title under which the list was first shown
  std::int32_t userId = 0;
};

std::wstring CutSongName(const std::wstring& name);
// Trimmed of white space at both ends.
std::wstring TrimSongText(const std::wstring& text);
// The duplicate test of two names: trimmed, ASCII letters without regard to case.
bool SameSongName(const std::wstring& a, const std::wstring& b);

// The words a song request sends: the song and, when given, the blessing,
// both HTML-escaped (the song name comes from another member's list).
std::wstring BuildSongRequestText(const std::wstring& songName, const std::wstring& blessing);

class SongBook {
 public:
  // The own user's id when that user keeps an editable list; -1 otherwise.
  void SetOwnListUser(std::int32_t userId) { m_ownListUser = userId; }
  std::int32_t OwnListUser() const { return m_ownListUser; }
  std::int32_t ShownUser() const { return m_shownUser; }
  void SetShownUser(std::int32_t userId) { m_shownUser = userId; }

  // Replaces a user's songs (the user joins the singer list under `title`
  // when not there yet) and makes the user the shown one.
  void SetSongList(std::int32_t userId, const std::wstring& title, const std::vector<SongItem>& songs);
  // False when the user is listed already (the name stays as first given).
  bool AddSinger(std::int32_t userId, const std::wstring& name);
  bool HasSong(std::int32_t userId, const std::wstring& name) const;

  enum class AddResult { kIgnored, kAppended, kRefetch };
  // An add result for the own list: appended to the user's songs; above
  // kLocalGrowLimit songs the caller fetches the whole list instead of
  // showing the new row.
  AddResult AddMySong(std::int32_t userId, const SongItem& song);
  // A remove result for the own list: true when it was the own list (the
  // first song with that id, if any, is gone).
  bool RemoveMySong(std::int32_t userId, std::int32_t songId);

  // Null when the user's list was never fetched.
  const std::vector<SongItem>* Songs(std::int32_t userId) const;
  const SongItem* FindSong(std::int32_t userId, std::int32_t songId) const;
  const std::vector<SingerItem>& Singers() const { return m_singers; }
  const SingerItem* Singer(std::int32_t userId) const;

 private:
  std::vector<SingerItem> m_singers;
  std::map<std::int32_t, std::vector<SongItem>> m_songs;
  std::int32_t m_ownListUser = -1;
  std::int32_t m_shownUser = -1;
};

}  // namespace songs
