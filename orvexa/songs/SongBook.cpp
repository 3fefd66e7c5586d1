/*
 * Keeps the fetched song lists by user id beside a list of singers, and prepares the texts used
 * with them. SetSongList fills both and makes the user the shown one; the lookups search in stored
 * order and return pointers into the book, which a later change to the same list can leave
 * dangling. AddMySong and RemoveMySong act only for the user set as owner of the editable list, so
 * that must be set first. Names are cut on their way in.
 */
#include "SongBook.h"

#include <algorithm>
#include <cwctype>

#include "util/TextUtil.h"

namespace songs {

std::wstring CutSongName(const std::wstring& name) {
  return name.size() > kMaxSongName ? name.substr(0, kMaxSongName) : name;
}

std::wstring TrimSongText(const std::wstring& text) {
  const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  // The base of the reverse search lies just past the last non-blank character. For blank text
  // first is the end and last the beginning, so the comparison below yields an empty string.
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::wstring(first, last) : std::wstring();
}

bool SameSongName(const std::wstring& a, const std::wstring& b) {
  const std::wstring x = TrimSongText(a), y = TrimSongText(b);
  if (x.size() != y.size()) return false;
  const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  for (std::size_t i = 0; i < x.size(); ++i)
    if (fold(x[i]) != fold(y[i])) return false;
  return true;
}

std::wstring BuildSongRequestText(const std::wstring& songName, const std::wstring& blessing) {
  const std::wstring song = HtmlEscape(songName);
  const std::wstring words = TrimSongText(blessing);
  if (words.empty()) return L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">点播歌曲《" + song + L"》</font>";
  return L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">点播歌曲《" + song + L"》，并送上祝福寄语【" +
         HtmlEscape(words) + L"】</font>";
}

void SongBook::SetSongList(std::int32_t userId, const std::wstring& title, const std::vector<SongItem>& songs) {
  std::vector<SongItem>& list = m_songs[userId];
  // The list is emptied before the copy, so songs must not refer to this same stored vector.
  list.clear();
  for (const SongItem& s : songs) list.push_back(SongItem{CutSongName(s.name), s.id});
  AddSinger(userId, title);
  m_shownUser = userId;
}

bool SongBook::AddSinger(std::int32_t userId, const std::wstring& name) {
  if (Singer(userId)) return false;
  m_singers.push_back(SingerItem{CutSongName(name), userId});
  return true;
}

bool SongBook::HasSong(std::int32_t userId, const std::wstring& name) const {
  const auto* list = Songs(userId);
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [&](const SongItem& s) { return SameSongName(s.name, name); });
}

SongBook::AddResult SongBook::AddMySong(std::int32_t userId, const SongItem& song) {
  if (userId != m_ownListUser) return AddResult::kIgnored;
  std::vector<SongItem>& list = m_songs[userId];
  list.push_back(SongItem{CutSongName(song.name), song.id});
  // The song is stored in both cases. The tenth song still counts as appended, and the eleventh
  // asks for a fetch.
  return list.size() > kLocalGrowLimit ? AddResult::kRefetch : AddResult::kAppended;
}

bool SongBook::RemoveMySong(std::int32_t userId, std::int32_t songId) {
  if (userId != m_ownListUser) return false;
  if (auto it = m_songs.find(userId); it != m_songs.end()) {
    auto& list = it->second;
    auto song = std::find_if(list.begin(), list.end(), [&](const SongItem& s) { return s.id == songId; });
    if (song != list.end()) list.erase(song);
  }
  // The result tells whose list it was, so it is true even when no song had the id.
  return true;
}

const std::vector<SongItem>* SongBook::Songs(std::int32_t userId) const {
  const auto it = m_songs.find(userId);
  return it == m_songs.end() ? nullptr : &it->second;
}

const SongItem* SongBook::FindSong(std::int32_t userId, std::int32_t songId) const {
  const auto* list = Songs(userId);
  if (!list) return nullptr;
  for (const SongItem& s : *list)
    if (s.id == songId) return &s;
  return nullptr;
}

const SingerItem* SongBook::Singer(std::int32_t userId) const {
  for (const SingerItem& s : m_singers)
    if (s.userId == userId) return &s;
  return nullptr;
}

}  // namespace songs
