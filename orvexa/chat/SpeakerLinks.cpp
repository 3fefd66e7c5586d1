/*
 * Builds the HTML pieces that chat lines embed and masks listed words in a text. FormatUserLink
 * chooses a level badge, puts stamp and member icon before it and wraps the name in a link that
 * carries the user id and nick. FilterKeywords is separate from that and does its replacing
 * through MaskWords and MaskAll. The functions keep no state between calls; what they need comes
 * from the arguments.
 */
#include "SpeakerLinks.h"

#include "ChatText.h"

namespace chat {

bool IsSpecialRoom(std::int64_t id) { return (id >= 10000 && id <= 19999) || (id >= 40000 && id <= 49999); }

namespace {

// An img of a line for a picture of ours (a path or an address); nothing
// when there is no picture, rather than an img without one.
CString PictureImg(const CString& picture) {
  const CString url = PictureUrl(picture);
  return url.IsEmpty() ? CString() : CString(L"<img src=\"") + url + L"\"/>";
}

}  // namespace

CString MakeMemberIconImg(const IChatRoom& room, std::int64_t userId) {
  return PictureImg(room.MemberIconPath(userId));
}

CString MakeMajorBadge(const IChatRoom& room, bool mayor) {
  return PictureImg(room.HeadResource(mayor ? L"Major.png" : L"Madam.png"));
}

CString MakeCharmTipToggleLink() {
  return L"<td>&nbsp</td><font style=\"font-size:12px\"><a href=?closecharmtip=yes&>[屏蔽/开启提示]</a></font>";
}

// The tick becomes part of the class name, 1234 giving tip1234, so links made with different ticks
// can be told apart.
CString MakeAutoReplyStopLink(DWORD tick) {
  CString s;
  s.Format(
      L"<td>&nbsp;&nbsp</td><a id='yes&amp;&amp;' class=\"tip%u qnv-once\" href=\"?AutoReply=yes&amp;&amp;\">"
      L"<font style=\"font-size:13px\" color=\"#DE00FF\">不再提示</font></a>",
      static_cast<unsigned>(tick));
  return s;
}

CString FormatUserLink(const IChatRoom& room, const TUserData& user, const CString& colour, bool self) {
  std::int64_t code;
  int index;
  const int li = user.lobbyLevelIndex;
  // The first match wins. Room level 19 in a special room has a fixed picture code; the listed
  // lobby levels, and room levels 18 and 13, show the lobby level; everyone else shows the room
  // level. For example, room level 18 with lobby level 5 takes the lobby code and index 5.
  if (user.roomLevelIndex == 19 && IsSpecialRoom(room.RoomId())) {
    code = 1310;
    index = user.roomLevelIndex;
  } else if (li == 14 || li == 17 || li == 22 || li == 23 || li == 24 || user.roomLevelIndex == 18 ||
             user.roomLevelIndex == 13) {
    code = user.lobbyLevelCode;
    index = li;
  } else {
    code = user.roomLevelCode;
    index = user.roomLevelIndex;
  }
  CString badge;
  CString baseName;
  const CString picture = room.LevelPicture(code, &baseName);
  // An index below 3 gets no level badge, even if a picture exists for the code.
  if (index >= 3 && (!picture.IsEmpty() || !baseName.IsEmpty())) {
    if (!baseName.IsEmpty()) {
      CString stem = baseName;
      const int dot = stem.ReverseFind(L'.');
      if (dot >= 0) stem = stem.Left(dot);
      // A base name of x.gif becomes x_female.gif for gender 2 and x_male.gif for any other value.
      const CString name = stem + (user.gender == 2 ? L"_female.gif" : L"_male.gif");
      badge = PictureImg(room.HeadResource(name));
    }
    // A level without gendered pictures shows its own.
    if (badge.IsEmpty()) badge = PictureImg(picture);
  }
  // An empty idText matches nobody, so a room with an empty mayor or madam id gives no one that
  // badge. A user who matches both ids counts as mayor.
  const bool mayor = !user.idText.IsEmpty() && user.idText == room.MayorId();
  const bool madam = !mayor && !user.idText.IsEmpty() && user.idText == room.MadamId();
  // Replaces the level badge chosen above; these two also go without a stamp.
  if (mayor || madam) badge = PictureImg(room.HeadResource(mayor ? L"Mayor.gif" : L"MrsMayor.gif"));
  const CString stamp = (mayor || madam) ? CString() : room.UserStampHtml(user.userId);
  const CString prefix = stamp + MakeMemberIconImg(room, user.userId) + badge;

  const CString id = IdText(user.userId);
  const CString safeColour = SafeColour(colour, L"#0090FF");
  CString link = prefix + L"<font style=\"font-size:13px\" color=\"#0090FF\"><a href=?userid=" + id + L"&nick=" +
                 LinkValue(user.nickname) + L"& style=\"color:" + safeColour + L"\">";
  if (self)
    link += L"您";
  else
    link += ShownNick(user.nickname) + L"(" + id + L")";
  link += L"</a></font>";
  return link;
}

namespace {

bool Contains(const std::wstring& text, const CString& word, size_t from = 0) {
  // std::wstring::find reports an empty word as found, hence the test before it.
  return !word.IsEmpty() && text.find(word.str(), from) != std::wstring::npos;
}

void MaskAll(std::wstring& text, const CString& word, wchar_t mask) {
  if (word.IsEmpty()) return;
  const std::wstring& w = word.str();
  const std::wstring masks(w.size(), mask);
  // The search resumes behind the masks, so a word made of the mask character itself cannot loop
  // forever. The text keeps its length: masking ab in xabab with * gives x****.
  for (size_t p = text.find(w); p != std::wstring::npos; p = text.find(w, p + masks.size()))
    text.replace(p, w.size(), masks);
}

void MaskWords(std::wstring& text, const std::vector<CString>& words, wchar_t mask) {
  for (const CString& word : words)
    if (Contains(text, word)) MaskAll(text, word, mask);
}

}  // namespace

// A group counts only if its key occurs in the text. Its entry named "other" then applies at once,
// while its remaining entries also need their own key to be found. Without data the input comes
// back unchanged.
CString FilterKeywords(const KeywordData* data, const CString& input, wchar_t mask) {
  if (!data) return input;
  // The groups share this one copy, so a key masked for an earlier group is no longer found for a
  // later one.
  std::wstring text = input.str();
  for (const auto& [groupKey, group] : *data) {
    if (groupKey == L"other" || groupKey.IsEmpty()) continue;
    const size_t first = text.find(groupKey.str());
    if (first == std::wstring::npos) continue;
    size_t s = 0;
    size_t p = first;
    // Bounded: every round moves s forward by at least the key's length.
    for (int guard = 0; guard < 10000; ++guard) {
      for (const auto& [entryKey, words] : group) {
        if (entryKey == L"other") continue;
        if (Contains(text, entryKey, s)) MaskWords(text, words, mask);
      }
      if (const auto other = group.find(L"other"); other != group.end()) MaskWords(text, other->second, mask);
      s = s + p + static_cast<size_t>(groupKey.GetLength()) + 1;
      if (s > text.size()) break;
      const size_t next = text.find(groupKey.str(), s);
      if (next == std::wstring::npos) break;
      p = next;
    }
  }
  // The words under "other" in the group "other" depend on no key and are masked in every text.
  if (const auto other = data->find(L"other"); other != data->end())
    if (const auto entry = other->second.find(L"other"); entry != other->second.end())
      MaskWords(text, entry->second, mask);
  return CString(text);
}

}  // namespace chat
