/*
 * Reads the gift XML into groups and an id map, and finds gift files in the resource folders. Both
 * file and text loading end in Load, which builds the new content in local variables and swaps it
 * in only after the document has passed its checks, so a failed load leaves the old catalogue in
 * place. The nobility bar's reader shares ReadGiftItem with it, so both apply the same area rule
 * and field limits. The file search and the ignored id list work without a catalogue object.
 */
#include "GiftCatalog.h"

#include <algorithm>
#include <cwchar>

#include "core/XmlFile.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

#include <platform/shell.h>

namespace gifts {

namespace {

// Limits are counted in wchar_t units, without a terminator.
std::wstring Cut(std::wstring text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// A missing or non-numeric attribute counts as 0.
int Number(const std::wstring& text) {
  if (text.empty()) return 0;
  wchar_t* end = nullptr;
  const long long v = std::wcstoll(text.c_str(), &end, 10);
  // No digit was read, so the text is not a number. Digits followed by other text do count: "12ab"
  // gives 12. Values outside the int range are clamped, so 5000000000 becomes 2147483647.
  if (end == text.c_str()) return 0;
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

bool CatalogFileExists(const std::wstring& path) {
  // A folder that happens to carry the file's name does not count.
  return PathFileExistsW(path.c_str()) && !PathIsDirectoryW(path.c_str());
}

// One gift element of a group; false when the room's kind leaves it out
// (special rooms offer area types 0 and 2, the others 0 and 1).
bool ReadGiftItem(CXmlFile& file, TiXmlElement* e, const std::wstring& type, bool special, GiftInfo* out) {
  auto attr = [&](const wchar_t* name) { return file.GetAttribute(e, name); };
  const int area = Number(attr(L"areatype"));
  // A gift without an area type has 0 and is therefore offered in both kinds of room. The test
  // comes first, so a rejected gift leaves the output untouched.
  if (special ? !(area == 0 || area == 2) : area > 1) return false;
  GiftInfo& gift = *out;
  gift.group = type;
  gift.name = Cut(attr(L"name"), 31);
  gift.unit = Cut(attr(L"unit"), 31);
  gift.id = Cut(attr(L"id"), 15);
  gift.tip = Cut(attr(L"tip"), 255);
  gift.flashFile = Cut(attr(L"flashfile"), 127);
  // The picture is named after the id text, leading zeros included: "000406" gives "000406.gif",
  // while NumericId gives 406.
  gift.picture = gift.id + L".gif";
  gift.value = Number(attr(L"value"));
  gift.score = Number(attr(L"score"));
  gift.flashWidth = Number(attr(L"flashwid"));
  gift.flashHeight = Number(attr(L"flashhei"));
  gift.denySendSelf = Number(attr(L"denysendself"));
  gift.sendFlag = Number(attr(L"sendflag"));
  gift.kind = Number(attr(L"type"));
  // The attribute is looked up as "playnun"; under any other spelling the count would be 0.
  gift.playCount = Number(attr(L"playnun"));
  gift.groupSend = Number(attr(L"groupsend"));
  gift.areaType = area;
  return true;
}

std::vector<GiftInfo> NobleBarGiftsOf(CXmlFile& file, bool specialRoom) {
  std::vector<GiftInfo> out;
  // The same test as in GiftCatalog::Load: a document with a parse error yields no gifts, not the
  // part read so far.
  if (!file.GetDocument() || file.GetDocument()->Error()) return out;
  TiXmlNode* root = file.GetNode(L"");
  TiXmlElement* gifts = root ? CXmlFile::FirstChildElement(root, L"Gifts") : nullptr;
  if (!gifts) return out;
  for (TiXmlElement* g = CXmlFile::FirstChildElement(gifts, L"Gift"); g; g = CXmlFile::NextSiblingElement(g)) {
    const std::wstring type = Cut(file.GetAttribute(g, L"type"), 31);
    if (type != L"贵族") continue;
    // The index belongs to the group element, so it is read once and copied into each of the
    // group's gifts.
    const int index = Number(file.GetAttribute(g, L"index"));
    for (TiXmlElement* e = CXmlFile::FirstChildElement(g); e; e = CXmlFile::NextSiblingElement(e)) {
      GiftInfo gift;
      if (!ReadGiftItem(file, e, type, specialRoom, &gift)) continue;
      gift.groupIndex = index;
      out.push_back(std::move(gift));
    }
  }
  return out;
}

}  // namespace

int GiftInfo::NumericId() const { return Number(id); }
// The kind counts as well as the group, so a gift of kind 6 or 7 is noble in whatever group it is
// listed.
bool GiftInfo::IsNoble() const { return group == L"贵族" || kind == 6 || kind == 7; }

bool GiftCatalog::LoadFile(const std::wstring& path, const CatalogFilter& filter) {
  CXmlFile file;
  if (!file.Load(path.c_str(), CXmlFile::kLoadFile)) return false;
  return Load(file, filter);
}

bool GiftCatalog::LoadText(const std::string& utf8, const CatalogFilter& filter) {
  CXmlFile file;
  // The result can be ignored because Load checks the document's error state itself.
  file.Load(utf8.c_str(), CXmlFile::kLoadText);
  return Load(file, filter);
}

bool GiftCatalog::Load(CXmlFile& file, const CatalogFilter& filter) {
  // A text that does not parse to its end is not a catalogue.
  if (!file.GetDocument() || file.GetDocument()->Error()) return false;
  TiXmlNode* root = file.GetNode(L"");
  TiXmlElement* gifts = root ? CXmlFile::FirstChildElement(root, L"Gifts") : nullptr;
  if (!gifts) return false;  // not a catalogue: the old one stays
  std::map<std::wstring, std::vector<GiftInfo>> groups;
  std::vector<std::wstring> names;
  const bool special = filter.specialRoom;
  for (TiXmlElement* g = CXmlFile::FirstChildElement(gifts, L"Gift"); g; g = CXmlFile::NextSiblingElement(g)) {
    // The shortened type is the group's key in the map, so lookups by name must use at most 31
    // characters.
    const std::wstring type = Cut(file.GetAttribute(g, L"type"), 31);
    // This group is left out only when the panel has a room and that room is special. The area
    // rule depends on the special flag alone.
    if (filter.hasRoom && special && type == L"人气") continue;
    const bool gameGroup = type == L"游戏";
    std::vector<GiftInfo> list;
    for (TiXmlElement* e = CXmlFile::FirstChildElement(g); e; e = CXmlFile::NextSiblingElement(e)) {
      auto attr = [&](const wchar_t* name) { return file.GetAttribute(e, name); };
      GiftInfo gift;
      if (!ReadGiftItem(file, e, type, special, &gift)) continue;
      // Game gifts keep other attributes in the shared fields: the address in flashFile, the flag
      // in sendFlag and the group id in playCount. This has to follow ReadGiftItem, which fills
      // those fields from the ordinary attributes first.
      if (gameGroup) {
        if (!OffersGameGifts(filter) && gift.kind > 0) continue;
        gift.flashFile = Cut(attr(L"url"), 127);
        gift.sendFlag = Number(attr(L"flag"));
        gift.playCount = Number(attr(L"groupid"));
      }
      // Ids are compared as numbers, so an ignored 406 also matches a gift with the id "000406". A
      // null list filters nothing.
      if (filter.ignored &&
          std::find(filter.ignored->begin(), filter.ignored->end(), gift.NumericId()) != filter.ignored->end())
        continue;
      list.push_back(std::move(gift));
    }
    // A group whose gifts were all filtered out is still stored, with an empty list. A later group
    // of the same type replaces the earlier list.
    groups[type] = std::move(list);
    names.push_back(type);
  }
  {
    // Parsing is finished by now, so lookups that take the lock wait only for the copying.
    std::lock_guard guard(m_lock);
    m_groupGifts.clear();
    m_giftsById.clear();
    // Groups come in the order of their names, not of the file. When two groups hold the same id,
    // the id map keeps the gift of the group that sorts last.
    for (const auto& [name, list] : groups) {
      m_groupGifts[name] = list;
      for (const GiftInfo& gift : list) m_giftsById[gift.NumericId()] = gift;
    }
  }
  m_groupNames = std::move(names);
  // Raised last, so whoever compares generations on the loading thread finds maps and names
  // already replaced.
  ++m_generation;
  return true;
}

const GiftInfo* GiftCatalog::FindGift(int id) const {
  std::lock_guard guard(m_lock);
  const auto it = m_giftsById.find(id);
  // The lock covers only the search. The pointer leads into the map, and the next load's clear
  // destroys the gift behind it.
  return it == m_giftsById.end() ? nullptr : &it->second;
}

// Returning copies lets the caller keep the list across a reload. The map's order makes it ascend
// by id.
std::vector<GiftInfo> GiftCatalog::GetNobleGifts() const {
  std::lock_guard guard(m_lock);
  std::vector<GiftInfo> out;
  for (const auto& [id, gift] : m_giftsById)
    if (gift.IsNoble()) out.push_back(gift);
  return out;
}

bool GiftCatalog::HasGiftInGroup(int id, const std::wstring& group) const {
  const auto it = m_groupGifts.find(group);
  if (it == m_groupGifts.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [id](const GiftInfo& g) { return g.NumericId() == id; });
}

const std::vector<GiftInfo>* GiftCatalog::Group(const std::wstring& name) const {
  const auto it = m_groupGifts.find(name);
  return it == m_groupGifts.end() ? nullptr : &it->second;
}

bool GiftCatalog::Empty() const {
  std::lock_guard guard(m_lock);
  return m_giftsById.empty();
}

namespace {
std::vector<std::wstring> GiftFolders() {
  // The order is the search order: a file in an earlier folder hides one of the same name in a
  // later folder.
  return {GetResDataFolder().str(), GetSiteFolder().str(), GetKtvResFolder().str()};
}
std::wstring Join(const std::wstring& folder, const std::wstring& rest) {
  if (folder.empty()) return rest;
  // Either kind of slash at the folder's end is accepted, so no second one is added.
  return (folder.back() == L'/' || folder.back() == L'\\') ? folder + rest : folder + L"/" + rest;
}
}  // namespace

std::wstring FindGiftXml() {
  const std::vector<std::wstring> folders = GiftFolders();
  for (const std::wstring& f : folders)
    if (const std::wstring p = Join(f, L"gift/gift.xml"); CatalogFileExists(p)) return p;
  // The fallback path need not exist; a caller must be ready for the load to fail or test for the
  // file first.
  return Join(folders.back(), L"gift/gift.xml");
}

std::vector<GiftInfo> ReadNobleBarGifts(const std::string& utf8, bool specialRoom) {
  CXmlFile file;
  file.Load(utf8.c_str(), CXmlFile::kLoadText);
  return NobleBarGiftsOf(file, specialRoom);
}

std::vector<GiftInfo> LoadNobleBarGifts(bool specialRoom) {
  const std::wstring path = FindGiftXml();
  if (!CatalogFileExists(path)) return {};
  CXmlFile file;
  if (!file.Load(path.c_str(), CXmlFile::kLoadFile)) return {};
  return NobleBarGiftsOf(file, specialRoom);
}

std::wstring FindGiftFile(const std::wstring& name) {
  // A name from the catalogue or a notice: a file of the gift folder or of a
  // folder below it ("flash/6001.png"), never a way out of it.
  if (name.empty() || name.find_first_of(L"\\:") != std::wstring::npos) return {};
  // The name is checked piece by piece: "flash/6001.png" passes as "flash" and "6001.png". An
  // empty piece is refused, which rules out a leading, trailing or doubled slash, and so are "."
  // and "..".
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find(L'/', start);
    const std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.empty() || part == L"." || part == L"..") return {};
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  for (const std::wstring& f : GiftFolders())
    if (const std::wstring p = Join(f, L"gift/" + name); CatalogFileExists(p)) return p;
  return {};
}

std::wstring GiftFileUrl(const std::wstring& name) {
  const std::wstring path = FindGiftFile(name);
  return path.empty() ? std::wstring() : FileUrlOf(path);
}

int SetIgnoredGiftIds(std::vector<int>& list, const std::wstring* text) {
  if (!text) return 0;
  // An empty text differs from a null one: it clears the list and returns 0.
  list.clear();
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find(L';', start);
    if (end == std::wstring::npos) end = text->size();
    const std::wstring piece = text->substr(start, end - start);
    if (!piece.empty()) {
      // A piece without digits is stored as id 0. For example, "406;;509;406" leaves 406 and 509
      // and returns 2.
      const int id = Number(piece);
      if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    }
    // After the last piece this moves start past the text's size, which ends the loop.
    start = end + 1;
  }
  return static_cast<int>(list.size());
}

}  // namespace gifts
