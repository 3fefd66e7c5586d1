/*
 * Turns chat text into runs of text and pictures and back, and keeps the face catalogue, its
 * paging and the recently used list. Text codes are parsed into a FaceContent, and the length and
 * counting helpers work from that form. Catalogue and recent list are both read from XML through a
 * resolver that maps a picture name to its path, and that path is then what tells two faces apart.
 * A small registry tells its observers when the faces have changed.
 */
#include "Faces.h"

#include <algorithm>

#include <core/XmlFile.h>
#include <RichEditEx.h>
#include <platform/shell.h>

namespace chat {
namespace {

int ToInt(const std::wstring& s) { return static_cast<int>(wcstol(s.c_str(), nullptr, 10)); }

// Empty input is refused, so "[/]" stays text.
bool AllDigits(const std::wstring& s) {
  if (s.empty()) return false;
  for (wchar_t c : s)
    if (c < L'0' || c > L'9') return false;
  return true;
}

CString Cut(const std::wstring& s, size_t n) { return CString(s.substr(0, std::min(s.size(), n))); }

}  // namespace

CString FaceCode(int number, bool vip) { return richedit::FaceCode(number, vip); }

// A negative face number marks a text run. The vip flag applies to every picture alike, and out
// may be null when just the count is wanted.
int GetFaceText(const FaceContent& content, bool vip, CString* out) {
  int pictures = 0;
  CString text;
  for (const FacePart& part : content) {
    if (part.face < 0) {
      text += part.text;
    } else {
      text += FaceCode(part.face, vip);
      ++pictures;
    }
  }
  if (out) *out = text;
  return pictures;
}

// Pictures count with the full length of their code, so "[/12]" adds 5 characters.
int FaceTextLength(const FaceContent& content, bool vip) {
  CString text;
  GetFaceText(content, vip, &text);
  return text.GetLength();
}

int VipFaceCount(const FaceContent& content) {
  return static_cast<int>(
      std::count_if(content.begin(), content.end(), [](const FacePart& p) { return p.face > kFaceVipNumber; }));
}

// Scans for "[/" and the next "]". With "a[/12]b" the run "a" is added, inner is "12", a picture
// with face 12 follows, and the scan resumes at "b".
void AppendFaceText(FaceContent* content, const CString& input, const CString& pictureFormat) {
  const std::wstring& s = input.str();
  auto text = [&](const std::wstring& t) {
    if (t.empty()) return;
    // Adjacent text is joined to the previous run, so the pieces of a rejected code do not split
    // the text.
    if (!content->empty() && content->back().face < 0)
      content->back().text += t.c_str();
    else
      content->push_back({CString(t), -1, CString()});
  };
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t open = s.find(L"[/", pos);
    if (open == std::wstring::npos) break;
    text(s.substr(pos, open - pos));
    const size_t close = s.find(L']', open + 2);
    // Without a closing bracket no later code can be complete either, so the whole rest becomes
    // text.
    if (close == std::wstring::npos) {
      text(s.substr(open));
      return;
    }
    const std::wstring inner = s.substr(open + 2, close - open - 2);
    // At most 8 digits pass, so the largest number is 99999999 and the conversion to int cannot
    // overflow.
    if (AllDigits(inner) && inner.size() < 9) {
      const int n = ToInt(inner);
      CString picture;
      picture.Format(pictureFormat.GetString(), n);
      content->push_back({CString(), n, picture});
      pos = close + 1;
    } else {
      // Only the two opening characters are consumed, because a valid code may begin inside the
      // rejected part: "[/[/5]" gives the text "[/" and then face 5.
      text(L"[/");
      pos = open + 2;
    }
  }
  if (pos < s.size()) text(s.substr(pos));
}

// Reuses the parser, so the numbers come in text order with repeats kept; the picture path it
// formats is ignored.
std::vector<int> FaceNumbersOf(const CString& text) {
  FaceContent content;
  AppendFaceText(&content, text, L"%d");
  std::vector<int> numbers;
  for (const FacePart& p : content)
    if (p.face >= 0) numbers.push_back(p.face);
  return numbers;
}

bool CanInsertFace(int faceTextLength, int number, int limit) {
  return richedit::CanInsertFace(faceTextLength, number, limit);
}
bool CanType(int faceTextLength, int limit) { return richedit::CanType(faceTextLength, limit); }
int PasteTake(int faceTextLength, int clip, int limit, bool* eaten) {
  return richedit::PasteTake(faceTextLength, clip, limit, eaten);
}
int ImeTake(int faceTextLength, int length, int limit) { return richedit::ImeTake(faceTextLength, length, limit); }
CString TruncateText(const CString& text, int n) { return richedit::TruncateText(text, n); }

// ---- catalogue ----

bool FaceCatalogue::Load(const CString& path, const std::function<CString(const CString&)>& resolve) {
  if (path.IsEmpty() || !PathFileExistsW(path.GetString())) return false;
  CXmlFile xml;
  if (!xml.Load(path.GetString(), 1)) return false;
  TiXmlNode* root = xml.GetNode(L"Faces/");
  if (!root) return false;
  // Everything is gathered in locals and swapped in at the end, so a failed load leaves the old
  // catalogue intact.
  std::map<CString, std::vector<FaceItem>> sets;
  std::multimap<CString, CString> groupSets;
  std::vector<CString> groups;
  for (TiXmlElement* set = CXmlFile::FirstChildElement(root); set; set = CXmlFile::NextSiblingElement(set)) {
    const CString name(xml.GetAttribute(set, L"name"));
    const CString group(xml.GetAttribute(set, L"group"));
    const int type = ToInt(xml.GetAttribute(set, L"type"));
    std::vector<FaceItem> faces;
    for (TiXmlElement* e = CXmlFile::FirstChildElement(set); e; e = CXmlFile::NextSiblingElement(e)) {
      FaceItem f;
      f.number = ToInt(xml.GetAttribute(e, L"index"));
      f.type = type;
      // Longer values than the record's fields are cut to them.
      f.tip = Cut(xml.GetAttribute(e, L"tip"), 63);
      f.pic = Cut(xml.GetAttribute(e, L"pic"), 63);
      // The resolver sees the name already cut to 63 characters; without a resolver the name
      // itself serves as the path.
      f.path = resolve ? TruncateText(resolve(f.pic), 255) : f.pic;
      faces.push_back(std::move(f));
    }
    // A linear search keeps the groups in file order, which a sorted container would lose.
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    groupSets.emplace(group, name);
    // A repeated set name replaces the earlier faces, while its group entry is added again; SetsOf
    // filters such repeats.
    sets[name] = std::move(faces);
  }
  m_sets.swap(sets);
  m_groupSets.swap(groupSets);
  m_groups.swap(groups);
  m_loaded = true;
  return true;
}

std::vector<CString> FaceCatalogue::SetsOf(const CString& group) const {
  std::vector<CString> names;
  const auto [first, last] = m_groupSets.equal_range(group);
  for (auto it = first; it != last; ++it)
    if (std::find(names.begin(), names.end(), it->second) == names.end()) names.push_back(it->second);
  return names;
}

// The pointer leads into the catalogue's own map, so it must not be kept across a successful Load.
// The same holds for Find.
const std::vector<FaceItem>* FaceCatalogue::Set(const CString& name) const {
  const auto it = m_sets.find(name);
  return it == m_sets.end() ? nullptr : &it->second;
}

// Sets are searched in name order, not file order, which decides the match when a number occurs
// twice.
const FaceItem* FaceCatalogue::Find(int number) const {
  for (const auto& [name, faces] : m_sets)
    for (const FaceItem& f : faces)
      if (f.number == number) return &f;
  return nullptr;
}

void FacePager::Show(const std::vector<FaceItem>& faces) {
  m_faces = faces;
  m_page = 1;
  // Rounds up: 55 faces give 1 page, 56 give 2. An empty set gives 0 pages while the page stays 1,
  // so neither direction can move.
  m_pageCount = static_cast<int>((faces.size() + kFacesPerPage - 1) / kFacesPerPage);
}

bool FacePager::Next() {
  if (m_page >= m_pageCount) return false;
  ++m_page;
  return true;
}

bool FacePager::Previous() {
  if (m_page <= 1) return false;
  --m_page;
  return true;
}

// Page 2 starts at index 55 of the full list. Repeats are dropped after the slice is taken, so a
// page may hold fewer than 55 faces, and equal paths on different pages both remain.
std::vector<FaceItem> FacePager::PageFaces() const {
  std::vector<FaceItem> page;
  const size_t first = static_cast<size_t>(m_page - 1) * kFacesPerPage;
  for (size_t i = first; i < m_faces.size() && i < first + kFacesPerPage; ++i) {
    const FaceItem& f = m_faces[i];
    if (std::none_of(page.begin(), page.end(), [&](const FaceItem& o) { return o.path == f.path; })) page.push_back(f);
  }
  return page;
}

// ---- recent faces ----

void RecentFaces::Add(const FaceItem& face) {
  // Removing the equal path first moves a reused face to the newest end, and a full list then
  // drops to 11, so no other face is pushed out.
  m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [&](const FaceItem& f) { return f.path == face.path; }),
                m_items.end());
  if (m_items.size() >= 12) m_items.erase(m_items.begin());
  m_items.push_back(face);
}

void RecentFaces::Remove(int index) {
  if (index >= 0 && static_cast<size_t>(index) < m_items.size()) m_items.erase(m_items.begin() + index);
}

void RecentFaces::Load(const CString& path, const std::function<CString(const CString&)>& resolve) {
  if (path.IsEmpty() || !PathFileExistsW(path.GetString())) return;
  CXmlFile xml;
  if (!xml.Load(path.GetString(), 1)) return;
  TiXmlNode* root = xml.GetNode(L"Faces/");
  for (TiXmlElement* e = root ? CXmlFile::FirstChildElement(root, L"Picture") : nullptr; e;
       e = CXmlFile::NextSiblingElement(e)) {
    FaceItem f;
    f.type = ToInt(xml.GetAttribute(e, L"type"));
    f.number = ToInt(xml.GetAttribute(e, L"index"));
    f.pic = Cut(xml.GetAttribute(e, L"pic"), 63);
    f.tip = Cut(xml.GetAttribute(e, L"tip"), 63);
    f.path = resolve ? TruncateText(resolve(f.pic), 255) : f.pic;
    // Going through Add applies the same limits to the file: of 15 distinct faces the last 12
    // remain.
    Add(f);
    Save(path);
  }
}

bool RecentFaces::Save(const CString& path) const {
  CXmlFile xml;
  xml.Load(L"", 2);
  TiXmlElement* root = xml.AddElement(L"Faces", nullptr);
  if (!root) return false;
  // The path is not written, since Load resolves it again from pic. Oldest first is the order that
  // Load's repeated Add restores.
  for (const FaceItem& f : m_items) {
    TiXmlElement* e = xml.AddElement(L"Picture", root);
    xml.SetAttribute(L"type", std::to_wstring(f.type).c_str(), e);
    xml.SetAttribute(L"pic", f.pic.GetString(), e);
    xml.SetAttribute(L"tip", f.tip.GetString(), e);
    xml.SetAttribute(L"index", std::to_wstring(f.number).c_str(), e);
  }
  return xml.Save(path.GetString());
}

// The folder must already end in a separator: "d/", "7" and "42" give "d/7/42/used_face.xml", and
// an empty user id gives "d/7/used_face.xml".
CString RecentFacesPath(const CString& documentsAppFolder, const CString& siteId, const CString& userIdText) {
  CString path = documentsAppFolder + siteId + L"/";
  if (!userIdText.IsEmpty()) path += userIdText + L"/";
  return path + L"used_face.xml";
}

// ---- registry ----

CFaceMgr& CFaceMgr::Instance() {
  static CFaceMgr manager;
  return manager;
}

void CFaceMgr::Register(IFaceObserver* observer) {
  if (observer) m_observers.insert(observer);
}

void CFaceMgr::Unregister(IFaceObserver* observer) { m_observers.erase(observer); }

void CFaceMgr::NotifyObservers() {
  // Iterating a copy lets a callback register or unregister observers. The lookup before each call
  // skips one removed meanwhile, whose pointer may be dead; one added meanwhile waits for the next
  // notification.
  const std::set<IFaceObserver*> copy = m_observers;
  for (IFaceObserver* o : copy)
    if (m_observers.count(o)) o->OnFacesChanged();
}

}  // namespace chat
