// Faces (emoticons): their codes in chat text, the length rules of the chat
// box, the catalogue face/face.xml with its groups, sets and pages, the
// recently used faces (used_face.xml) and the registry of catalogue readers.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <platform/cstring.h>

namespace chat {

struct FaceItem {
  int number = 0;  // the number of the face code
  int type = 0;    // above 0: a VIP face
  CString tip;     // at most 63 characters
  CString pic;     // file name, at most 63 characters
  CString path;    // resolved picture path, at most 255 characters
};

inline constexpr int kFaceVipNumber = 500;  // face numbers above are VIP faces
inline constexpr int kFacesPerPage = 55;

// "[/12]", or "[/VIP12]" in VIP form.
CString FaceCode(int number, bool vip);

// The chat box's content as the rules see it: text runs and pictures.
struct FacePart {
  CString text;     // a text run (when face < 0)
  int face = -1;    // a picture's face number
  CString picture;  // its picture path
};
using FaceContent = std::vector<FacePart>;

// The text with every picture written as its code; the number of pictures.
int GetFaceText(const FaceContent& content, bool vip, CString* out);
int FaceTextLength(const FaceContent& content, bool vip);
int VipFaceCount(const FaceContent& content);
// Appends `text` to `content`, valid codes "[/digits]" becoming pictures
// (`pictureFormat` formatted with the number gives the path); everything
// else stays text.
void AppendFaceText(FaceContent* content, const CString& text, const CString& pictureFormat);
// The pictures a received message holds, by its codes ("[/n]" only).
std::vector<int> FaceNumbersOf(const CString& text);

// Length rules of the chat box (limit = its maximum length).
// A face may be inserted when the face text's length plus its code fits.
bool CanInsertFace(int faceTextLength, int number, int limit);
// A typed character is taken while the face text is below the limit.
bool CanType(int faceTextLength, int limit);
// Pasting `clip` characters: how many are taken; `eaten` tells whether the
// shortened text is appended by the box itself (the key is eaten) or the
// paste takes its normal path.
int PasteTake(int faceTextLength, int clip, int limit, bool* eaten);
// An input-method result of `length` characters: -1 swallowed, `length`
// default processing, else the number of characters appended (the parent is
// told the text was cut).
int ImeTake(int faceTextLength, int length, int limit);
CString TruncateText(const CString& text, int n);

// ---- the catalogue ----

class FaceCatalogue {
 public:
  // Reads face.xml; false (and the catalogue unchanged) when it does not
  // parse. `resolve` gives the picture path of a "pic".
  bool Load(const CString& path, const std::function<CString(const CString&)>& resolve);
  bool Loaded() const { return m_loaded; }
  const std::vector<CString>& Groups() const { return m_groups; }
  std::vector<CString> SetsOf(const CString& group) const;
  const std::vector<FaceItem>* Set(const CString& name) const;
  const FaceItem* Find(int number) const;

 private:
  bool m_loaded = false;
  std::map<CString, std::vector<FaceItem>> m_sets;
  std::multimap<CString, CString> m_groupSets;  // in file order within a group
  std::vector<CString> m_groups;
};

// The pages of one set shown in the picker's grid.
class FacePager {
 public:
  void Show(const std::vector<FaceItem>& faces);
  bool Next();
  bool Previous();
  int Page() const { return m_page; }
  int PageCount() const { return m_pageCount; }
  bool CanNext() const { return m_page < m_pageCount; }
  bool CanPrevious() const { return m_page > 1; }
  // The faces of the current page, the first of equal paths only.
  std::vector<FaceItem> PageFaces() const;

 private:
  std::vector<FaceItem> m_faces;
  int m_page = 1;
  int m_pageCount = 0;
};

// The last twelve faces chosen, oldest first.
class RecentFaces {
 public:
  void Add(const FaceItem& face);
  void Remove(int index);
  const std::vector<FaceItem>& Items() const { return m_items; }
  // Reads the file (each face through Add, saving after each); missing or
  // unreadable files give an empty list.
  void Load(const CString& path, const std::function<CString(const CString&)>& resolve);
  bool Save(const CString& path) const;

 private:
  std::vector<FaceItem> m_items;
};
CString RecentFacesPath(const CString& documentsAppFolder, const CString& siteId, const CString& userIdText);

// ---- the registry ----

class IFaceObserver {
 public:
  virtual ~IFaceObserver() = default;
  virtual void OnFacesChanged() = 0;
};

class CFaceMgr {
 public:
  static CFaceMgr& Instance();
  void Register(IFaceObserver* observer);
  void Unregister(IFaceObserver* observer);
  void NotifyObservers();
  size_t Count() const { return m_observers.size(); }

 private:
  std::set<IFaceObserver*> m_observers;
};

}  // namespace chat
