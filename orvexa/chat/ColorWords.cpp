/*
 * Reads two lists from XML, the colour words and the enter-room tips, and turns their entries into
 * HTML for a chat line. Both are parsed into a local vector and swapped in under the mutex, so a
 * reader sees the old list or the new one, never a mixture. Lookups take the same mutex and hand
 * out copies or finished text. Beside them stand the folder lookup that supplies the picture path
 * and a few rules on font, audience and user level.
 */
#include "ColorWords.h"

#include <random>

#include <cstring>
#include <memory>

#include <core/AppConfig.h>
#include <core/XmlFile.h>
#include <platform/codepage.h>
#include <platform/shell.h>
#include <util/EncryptedFileBuffer.h>
#include <util/Folders.h>
#include <util/TextUtil.h>

#include "ChatText.h"

namespace chat {
namespace {

bool Exists(const CString& path) { return !path.IsEmpty() && PathFileExistsW(path.GetString()); }

// Text without leading digits gives 0, which Find has to tell apart from a real id of 0.
int ToInt(const CString& text) { return static_cast<int>(wcstol(text.GetString(), nullptr, 10)); }

}  // namespace

ResourceFolders ResourceFolders::FromConfig() { return {GetResDataFolder(), GetSiteFolder(), GetKtvResFolder()}; }

CString LocateResource(const ResourceFolders& f, const CString& rel) {
  const CString first = f.resData + L"/" + rel;
  if (!f.resData.IsEmpty() && Exists(first)) return first;
  const CString second = f.site + rel;
  if (!f.site.IsEmpty() && Exists(second)) return second;
  return f.ktvRes + rel;
}

CString LocateFolder(const ResourceFolders& f, const CString& rel) {
  const CString first = f.resData + L"/" + rel + L"/";
  if (!f.resData.IsEmpty() && Exists(first)) return first;
  const CString second = f.site + L"/" + rel + L"/";
  if (!f.site.IsEmpty() && Exists(second)) return second;
  return f.ktvRes + L"/" + rel + L"/";
}

bool ColorWordList::Parse(const char* text) {
  if (!text || !*text) return false;
  std::vector<ColorWord> words;
  CXmlFile xml;
  xml.Load(text, 2);
  if (TiXmlNode* root = xml.GetNode(L"Colorword/")) {
    for (TiXmlElement* e = CXmlFile::FirstChildElement(root, L"word"); e; e = CXmlFile::NextSiblingElement(e)) {
      ColorWord w;
      w.index = ToInt(CString(xml.GetAttribute(e, L"index")));
      w.name = CString(xml.GetAttribute(e, L"name"));
      w.html = CString(xml.GetAttribute(e, L"html"));
      words.push_back(std::move(w));
    }
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_words.swap(words);
  return true;
}

bool ColorWordList::Load(const CString& path) {
  auto buffer = std::make_unique<EncryptedFileBuffer>();
  if (path.IsEmpty() || !buffer->Load(platform::ToUtf8(path.view()).c_str())) return false;
  // A copy of the text, so that the deciphered buffer goes at once.
  const size_t length = buffer->GetLength();
  // Both refusals come before Parse, so a file that fails leaves the loaded words in place; the
  // upper bound keeps the copy within the buffer.
  if (length == 0 || length > kEncryptedFileBufferSize) return false;
  std::string copy(buffer->GetText(), length);
  buffer.reset();
  return Parse(copy.c_str());
}

CString ColorWordList::ImageHtml(int index, const CString& folder) const {
  std::lock_guard<std::mutex> lock(m_lock);
  for (const ColorWord& w : m_words) {
    if (w.index != index) continue;
    CString html = w.html;
    html.Replace(L"images/", FileUrl(folder));
    return html;
  }
  return CString();
}

CString ColorWordList::ImageHtml(int index) const { return ImageHtml(index, LocateFolder(m_folders, L"colorword")); }

size_t ColorWordList::Size() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_words.size();
}

int RandomColourWord(size_t count, unsigned seed) {
  std::minstd_rand draw(seed ? seed : 1);
  // count + 1 values are possible and both 0 and 1 end as 1, so the first word is about twice as
  // likely as another. With seed 1 the first draw is 48271; for five words 48271 % 6 is 1.
  const int index = static_cast<int>(draw() % (count + 1));
  return index == 0 ? 1 : index;
}

int RandomColourWordIndex(const std::vector<ColorWord>& words, unsigned seed) {
  if (words.empty()) return 0;
  // The draw is a place counted from 1, hence the - 1. For words indexed 10, 20, 30 and seed 1,
  // 48271 % 4 is 3, which picks 30.
  return words[static_cast<size_t>(RandomColourWord(words.size(), seed) - 1)].index;
}

std::vector<ColorWord> ColorWordList::Words() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_words;
}

bool EnterRoomTipList::Parse(const CString& path) {
  if (!Exists(path)) return false;
  CXmlFile xml;
  if (!xml.Load(path.GetString(), 1)) return false;
  std::vector<EnterRoomTip> tips;
  if (TiXmlNode* root = xml.GetNode(L"Enterroomtips/")) {
    for (TiXmlElement* e = CXmlFile::FirstChildElement(root, L"Enterroomtip"); e; e = CXmlFile::NextSiblingElement(e)) {
      EnterRoomTip t;
      t.name = CString(xml.GetAttribute(e, L"name"));
      t.id = CString(xml.GetAttribute(e, L"id"));
      t.rgb = CString(xml.GetAttribute(e, L"rgb"));
      t.stargif = CString(xml.GetAttribute(e, L"stargif"));
      tips.push_back(std::move(t));
    }
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_tips.swap(tips);
  return true;
}

std::vector<EnterRoomTip> EnterRoomTipList::Tips() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_tips;
}

// Returns a pointer into m_tips without locking, as std::mutex cannot be taken twice by one
// thread; the caller must hold m_lock for as long as it uses the result. A starId other than 0 is
// decisive, and kind is looked at only when it is 0.
const EnterRoomTip* EnterRoomTipList::Find(int starId, int kind) const {
  if (starId != 0) {
    if (starId >= 299990) return nullptr;
    for (const EnterRoomTip& t : m_tips)
      if (ToInt(t.id) == starId) return &t;
    return nullptr;
  }
  const wchar_t* id = kind == 14 ? L"0" : kind == 17 ? L"1" : kind == 22 ? L"2" : nullptr;
  if (!id) return nullptr;
  // An empty id would read as 0 and pass for the tip of kind 14, so it is skipped first.
  for (const EnterRoomTip& t : m_tips)
    if (!t.id.IsEmpty() && ToInt(t.id) == ToInt(CString(id))) return &t;
  return nullptr;
}

CString EnterRoomTipList::BuildEnterLine(int starId, const CString& nick, const CString& idText, const CString& title,
                                         int kind, bool entering, const CString& colour, const CString& linkColour,
                                         const CString& skinFolder, const CString& headUrl, DWORD tick) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const EnterRoomTip* tip = Find(starId, kind);
  CString badge;
  CString shownTitle = title;
  if (starId != 0 && tip) {
    if (!headUrl.IsEmpty()) badge = CString(L"<img src=\"") + PictureUrl(headUrl) + L"\">";
    shownTitle = tip->name;
  }
  // The line ends up empty for starId 0 or an empty headUrl, whatever the kind. A starId with a
  // picture but no tip still gets its line, under the caller's title.
  if (badge.IsEmpty()) {
    if (starId != 0 && !headUrl.IsEmpty())
      badge = CString(L"<img src=\"") + PictureUrl(headUrl) + L"\">";
    else
      return CString();
  }
  const CString roomWord = GetRoomWord();  // the site's word for a room
  CString prefix = L"[提示]";
  CString welcome;
  if (entering) {
    prefix = CString(L"<img src=\"") + FileUrl(skinFolder + L"/ChatRoomH/tishi.png") + L"\"/>";
    // The greeting is put together from the raw nick and id, because LinkValue encodes the whole
    // text once; escaping them earlier would put entities into the greeting.
    CString text;
    text.Format(L"欢迎%s[%s(%s)]进入%s", shownTitle.GetString(), nick.GetString(), idText.GetString(),
                roomWord.GetString());
    CString link;
    link.Format(
        L"&nbsp;<a class=\"huanyin%u qnv-once qnv-welcome\" href=?Noticectx=%s&>"
        L"<font style=\"font-size:12px\" color=\"%s\">[欢迎]</font></a>",
        static_cast<unsigned>(tick), LinkValue(text).GetString(), SafeColour(linkColour, L"#0090FF").GetString());
    welcome = link;
  }
  CString line;
  // Both templates take the same eight arguments in the same order, so a change to one needs the
  // same in the other; welcome is empty when not entering.
  line.Format(entering ? L"<dt><b><font style=\"font-size:12px\" color=\"%s\">%s&nbsp;&nbsp; %s %s(%s)%s进入%s</font>"
                         L"</b></dt>%s"
                       : L"<dt><b><font style=\"font-size:12px\" color=\"%s\">%s&nbsp;&nbsp; %s %s(%s)%s已在%s</font>"
                         L"</b></dt>%s",
              SafeColour(colour, L"#000000").GetString(), prefix.GetString(), badge.GetString(),
              EscapeText(nick).GetString(), EscapeText(idText).GetString(), EscapeText(shownTitle).GetString(),
              roomWord.GetString(), welcome.GetString());
  return line;
}

CString EnterRoomTipList::BuildAlreadyHereLine(int starId, const CString& nick, const CString& idText, const CString&,
                                               int kind) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const EnterRoomTip* tip = Find(starId, kind);
  // Here the tip is required but no picture is, so starId 0 with kind 14, 17 or 22 can give a
  // line.
  if (!tip) return CString();
  CString line;
  line.Format(
      L"<dt><b><font style=\"font-size:12px\" color=\"#000000\"><strong>[提示]&nbsp;&nbsp; %s[%s](%s)</strong>"
      L"</font><font style=\"font-size:12px\" color=\"#000000\"><strong>已在%s</strong></font></b></dt>",
      EscapeText(tip->name).GetString(), EscapeText(nick).GetString(), EscapeText(idText).GetString(),
      GetRoomWord().GetString());
  return line;
}

CString GetAudienceText(int mask) {
  switch (mask) {
    case 4:
      return L"所有主持";
    case 8:
      return L"所有管理";
    case 16:
      return L"vip用户以上";
    default:
      return L"注册用户以上";
  }
}

void InitDefaultChatFont(LOGFONTW* font, COLORREF* colour, bool haveYaHei) {
  font->lfHeight = 14;
  font->lfWeight = 400;
  const wchar_t* face = haveYaHei ? L"微软雅黑" : L"宋体";
  // wcsncpy writes no terminator when the name fills the room, so the next line sets it. Other
  // fields of the font keep the caller's values.
  wcsncpy(font->lfFaceName, face, LF_FACESIZE - 1);
  font->lfFaceName[LF_FACESIZE - 1] = 0;
  *colour = 0x000200FF;
}

bool IsChatExempt(const TUserData* own) {
  if (!own) return false;
  const int role = own->roomRole;
  const int li = own->lobbyLevelIndex;
  // Either field is enough. The values are no range: role 2 and lobby indexes 25 and 26 do not
  // count.
  return role == 1 || role == 3 || role == 4 || li == 22 || li == 23 || li == 24 || li == 27;
}

bool IsTopLevelUser(const TUserData* user) { return user && user->GetRoomLevel() == 27; }

}  // namespace chat
