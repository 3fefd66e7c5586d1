/*
 * Keeps the member rows of a room and shows them in a skinned list window. The model holds the
 * records, the positions that pass a text filter and the id of the selected member. Rows can
 * arrive with their texts in a shared buffer and their pictures still to be chosen; Resolve
 * completes such a row when its record is asked for. The window draws rows, moves their
 * animations, shows tips and posts clicks to the room window. After a direct change to the model,
 * Refresh has to run so that the list takes the new row count.
 */
#include "MemberPages.h"

#include <map>

#include "props/StampMgr.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "GifImage.h"
#include "core/AppConfig.h"
#include "members/MemberBmpMgr.h"

#include <platform/dc.h>
#include <platform/image.h>
#include <platform/onscreen.h>
#include <platform/shell.h>

namespace {
// Both hooks can be replaced at run time. Less and Lookup load the pointer once into a local, so
// the pointer they test is the one they call.
std::atomic<MemberOrderFn> g_order{nullptr};
std::atomic<MemberHeadLookup> g_heads{nullptr};

constexpr UINT kWmRoomSelectUser = WM_USER + 118;
constexpr UINT kWmRoomGradePage = WM_USER + 305;  // WM_ROOM_GRADEPAGE: wParam the member's id
constexpr UINT kWmRoomUserMenu = WM_USER + 134;

// Ordering for the sorted list. An installed order has to be a strict weak ordering, since
// std::stable_sort and std::upper_bound rely on it.
bool Less(const MemberInfo& a, const MemberInfo& b) {
  MemberOrderFn order = g_order.load();
  return order ? order(a, b) : DefaultMemberOrder(a, b);
}

bool Lookup(int code, MemberHead* out) {
  MemberHeadLookup lookup = g_heads.load();
  return lookup && lookup(code, out);
}

CString Lower(const CString& text) {
  CString out = text;
  out.MakeLower();
  return out;
}
}  // namespace

void SetMemberOrder(MemberOrderFn order) { g_order.store(order); }
void SetMemberHeadLookup(MemberHeadLookup lookup) { g_heads.store(lookup); }
bool HasMemberOrder() { return g_order.load() != nullptr; }
bool HasMemberHeadLookup() { return g_heads.load() != nullptr; }

// Higher room level first, then the lower user id: level 5 id 20 comes before level 3 id 10, but
// after level 5 id 10.
bool DefaultMemberOrder(const MemberInfo& a, const MemberInfo& b) {
  if (a.roomLevelIndex != b.roomLevelIndex) return a.roomLevelIndex > b.roomLevelIndex;
  return a.userId < b.userId;
}

// Misses are remembered as well as hits, so a code without a head doesn't reach the installed
// lookup again through this memo.
const MemberHead* MemberHeadMemo::Find(int levelCode) {
  for (const Known& k : m_known)
    if (k.code == levelCode) return k.found ? &k.head : nullptr;
  Known& k = m_known.emplace_back();
  k.code = levelCode;
  k.found = ::Lookup(levelCode, &k.head);
  return k.found ? &k.head : nullptr;
}

bool MemberHeadMemo::Lookup(int levelCode, MemberHead* out) {
  const MemberHead* head = Find(levelCode);
  if (head) *out = *head;
  return head != nullptr;
}

// Takes just the fields the choice of pictures depends on, so that the choice can be made later
// without the user data.
MemberLook MemberLookOf(const TUserData& user) {
  MemberLook look;
  look.lobbyLevelIndex = user.lobbyLevelIndex;
  look.lobbyLevelCode = user.lobbyLevelCode;
  look.roomLevelIndex = user.roomLevelIndex;
  look.roomLevelCode = user.roomLevelCode;
  look.role = user.roomRole;
  look.titleMark = user.titleMark;
  look.micState = user.micState;
  look.camera = user.camera;
  look.avatar = user.avatar;
  look.gender = user.gender;
  return look;
}

namespace {
constexpr int kIdTextLength = 31;
constexpr int kNicknameLength = 63;
}  // namespace

// Appends both texts to the shared buffer, cut and zero-terminated. The look stores offsets, not
// pointers, because the buffer may move as it grows. Into an empty buffer, id "123" and nickname
// "Bob" give idAt 0 and nicknameAt 4.
void MemberListShare::AddTexts(const TUserData& user, MemberLook& look) {
  look.textsPending = true;
  look.idAt = static_cast<std::uint32_t>(texts.size());
  texts.append(user.idText.view().substr(0, kIdTextLength)).push_back(L'\0');
  look.nicknameAt = static_cast<std::uint32_t>(texts.size());
  texts.append(user.nickname.view().substr(0, kNicknameLength)).push_back(L'\0');
}

// With texts false the id and nickname stay untouched. The cuts are the same as in AddTexts, so a
// member has the same id text whichever way it was stored, and id comparisons hold.
void FillMemberFields(MemberInfo& m, const TUserData& user, bool texts) {
  if (texts) {
    m.idText = user.idText.Left(kIdTextLength);
    m.nickname = user.nickname.Left(kNicknameLength);
  }
  m.userId = user.userId;
  m.gender = user.gender;
  m.roomLevelIndex = user.roomLevelIndex;
  // memberKind is the lobby level index, so later tests of memberKind, for the level cell and the
  // name colour, are tests of the lobby level.
  m.memberKind = user.lobbyLevelIndex;
  m.role = user.roomRole;
  m.camera = user.camera;
  m.micState = user.micState;
  m.titleMark = user.titleMark;
  m.extraValue = user.memberFlag;
}

// A special GIF has a picture per gender beside it ("<stem>_female.gif",
// "<stem>_male.gif"); the shared one when that is missing.
CString GenderedSpecial(const CString& special, int gender) {
  // For "a.gif", gender 2 asks for "a_female.gif" and every other value for "a_male.gif". Names
  // that don't end in .gif come back unchanged.
  if (special.GetLength() < 4 || special.Right(4).CompareNoCase(L".gif") != 0) return special;
  const int dot = special.ReverseFind(L'.');
  const CString variant = special.Left(dot) + (gender == 2 ? L"_female.gif" : L"_male.gif");
  // 260 is MAX_PATH, which PathFileExistsW can't go beyond. Such a path gives no special picture,
  // not even the shared one.
  if (variant.GetLength() >= 260) return CString();
  return PathFileExistsW(variant) ? variant : special;
}

// Fills the cells in a fixed order: level and avatar, then the title mark, which may replace the
// level, then the state icon. A field for which no head is found keeps its value.
void FillMemberPictures(MemberInfo& m, const MemberLook& user, MemberHeadMemo& memo) {
  // The pictures are read where the memo keeps them and copied once, into
  // the row.
  if (user.lobbyLevelIndex >= 0 && user.lobbyLevelIndex <= 27) {
    // The lobby level's code is the default and the room level can override it. The first match
    // wins: room level index 19 gives 1300 even when the room level code is 1830.
    int code = user.lobbyLevelCode;
    if (user.roomLevelIndex == 19)
      code = 1300;
    else if (user.roomLevelIndex == 20 || user.roomLevelIndex == 21 || user.roomLevelCode == 1830)
      code = user.roomLevelCode;
    if (const MemberHead* head = memo.Find(code)) {
      if (user.lobbyLevelIndex == 0) {  // a guest: the guest picture only
        m.avatarImage = head->picture;
        m.specialTip = head->tip;
      } else {
        static const MemberHead kNone;
        const MemberHead* level = head;
        // For roles 3 and 4 the head chosen above goes into the avatar cell, and the level cell
        // gets a head of its own: code 1020 for role 4, the lobby level's code for role 3. If that
        // is unknown, the empty kNone leaves the level cell blank.
        if (user.role == 3 || user.role == 4) {
          m.avatarImage = head->picture;
          level = memo.Find(user.role == 4 ? 1020 : user.lobbyLevelCode);
          if (!level) level = &kNone;
        } else {
          if (const CMemberBmpMgr* icons = CMemberBmpMgr::Peek())
            if (const MemberAvatar* avatar = icons->FindAvatar(std::max(user.avatar, 1)))
              m.avatarImage = avatar->smallPicture;
          m.specialAnimation = GenderedSpecial(head->special, user.gender);
          if (!head->specialTip.IsEmpty()) m.specialTip = head->specialTip;
        }
        m.levelImage = level->picture;
        m.tip1 = level->tip;
        m.levelAnimation = level->gif;
      }
    }
  }
  // This has to follow the level block, because the mark's picture, tip and animation replace the
  // level's. If the mark has no head, the level's stay.
  if (user.titleMark == 2 || user.titleMark == 4) {
    if (const MemberHead* mark = memo.Find(user.titleMark == 2 ? -7 : -8)) {
      m.levelImage = mark->picture;
      m.tip1 = mark->tip;
      m.levelAnimation = mark->gif;
    }
  }
  // Indexed by micState; 5 gives head -4, for example. States 2 to 7 take precedence, so the
  // camera counts only outside that range, and 0 means no icon and no lookup.
  static const int kStateHeads[8] = {0, 0, -2, -5, -6, -4, -3, -10};
  int stateHead = 0;
  if (user.micState >= 2 && user.micState <= 7)
    stateHead = kStateHeads[user.micState];
  else if (user.camera == 1)
    stateHead = -1;
  if (const MemberHead* state = stateHead ? memo.Find(stateHead) : nullptr) {
    m.iconImage = state->picture;
    m.tip2 = state->tip;
  }
}

namespace {
// Tells whether the level cell prefers its animation. DrawItem and LevelCellPicture share this
// test so that they choose alike.
bool AnimatedLevelCell(const MemberInfo& m) {
  return m.levelImage.IsEmpty() || m.memberKind >= 2 || m.titleMark == 2 || m.titleMark == 4 || m.role >= 3;
}
}  // namespace

// Returns a reference into the record or to a static empty string, so it must not outlive the
// record. Without an animation, memberKind 3 gives the still picture and memberKind 5 the empty
// string.
const CString& LevelCellPicture(const MemberInfo& m) {
  static const CString kNone;
  if (AnimatedLevelCell(m) && !m.levelAnimation.IsEmpty()) return m.levelAnimation;
  return m.memberKind == 1 || m.memberKind == 3 ? m.levelImage : kNone;
}

// Without a memo from the caller, one is made for this call alone; pass a common one when building
// many records. A given special picture replaces both the animation and its tip, even with an
// empty tip, except for roles 3 and 4.
MemberInfo MakeMemberInfo(const TUserData& user, const CString& specialPicture, const CString& specialTip,
                          MemberHeadMemo* heads) {
  MemberHeadMemo single;
  MemberInfo m;
  FillMemberFields(m, user);
  FillMemberPictures(m, MemberLookOf(user), heads ? *heads : single);
  if (!specialPicture.IsEmpty() && user.roomRole != 3 && user.roomRole != 4) {
    m.specialAnimation = specialPicture;
    m.specialTip = specialTip;
  }
  return m;
}

// Gives the loaded pictures back to the icon manager and clears the handles, so a second call on
// the same record releases nothing twice.
void MemberPageModel::ReleaseImages(MemberInfo& record) {
  CMemberBmpMgr* icons = CMemberBmpMgr::Peek();
  for (HBITMAP& bitmap : record.bitmaps) {
    if (bitmap && icons) icons->ReleaseBitmap(bitmap);
    bitmap = nullptr;
  }
  for (CGifImage*& gif : record.animations) {
    if (gif && icons) icons->ReleaseGifImage(gif);
    gif = nullptr;
  }
}

void MemberPageModel::ClearMark(int mark) {
  for (MemberInfo& r : m_records)
    if (r.titleMark == mark) {
      r.titleMark = 0;
      break;
    }
}

// Completes one row in place: first its texts, then its pictures. Without looks the records are
// already complete and nothing happens.
void MemberPageModel::Resolve(std::size_t position) const {
  if (position >= m_looks.size()) return;
  MemberLook& look = m_looks[position];
  if (look.textsPending) {
    m_records[position].idText = IdTextAt(position);
    m_records[position].nickname = NicknameAt(position);
    // Cleared only after both copies, because IdTextAt and NicknameAt read the shared buffer as
    // long as it is set.
    look.textsPending = false;
  }
  if (!look.pending) return;
  look.pending = false;
  FillMemberPictures(m_records[position], look, m_share->heads);
}

// Reads the id without completing the row, which keeps searches over the whole list cheap. The
// pointer leads into the shared buffer or the record, so it holds only until the list changes. The
// position must be valid.
const wchar_t* MemberPageModel::IdTextAt(std::size_t position) const {
  if (position < m_looks.size() && m_looks[position].textsPending)
    return m_share->texts.c_str() + m_looks[position].idAt;
  return m_records[position].idText.GetString();
}

const wchar_t* MemberPageModel::NicknameAt(std::size_t position) const {
  if (position < m_looks.size() && m_looks[position].textsPending)
    return m_share->texts.c_str() + m_looks[position].nicknameAt;
  return m_records[position].nickname.GetString();
}

void MemberPageModel::ResolveAll() const {
  for (std::size_t i = 0; i < m_looks.size(); ++i) Resolve(i);
}

// Completes every pending row, including the choice of its pictures. Callers that need only one
// row do better with RowRecord.
const std::vector<MemberInfo>& MemberPageModel::Records() const {
  ResolveAll();
  return m_records;
}

// A record with the same id is removed first and the new one inserted afresh, so a changed level
// also changes its place. The selection survives because it is kept as an id.
void MemberPageModel::AddOrUpdate(MemberInfo record) {
  if (record.titleMark == 2 || record.titleMark == 4) ClearMark(record.titleMark);
  Remove(record.idText);
  // Handles that came along in the copy carry no reference of this list, and ReleaseImages would
  // give them back once too often.
  for (HBITMAP& b : record.bitmaps) b = nullptr;
  for (CGifImage*& g : record.animations) g = nullptr;
  std::size_t at = m_records.size();
  // Goes behind records that compare equal; without sorting it goes to the end.
  if (m_sorted) at = std::upper_bound(m_records.begin(), m_records.end(), record, Less) - m_records.begin();
  m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
  // m_looks is either empty or parallel to m_records, so each insertion and removal has to touch
  // both.
  if (!m_looks.empty()) m_looks.insert(m_looks.begin() + static_cast<std::ptrdiff_t>(at), MemberLook{});
  Refilter();
}

// Replaces the record where it stands, without sorting it again, and returns false when the id
// isn't in the list.
bool MemberPageModel::UpdateEntry(const MemberInfo& record) {
  for (std::size_t i = 0; i < m_records.size(); ++i)
    if (std::wcscmp(IdTextAt(i), record.idText.GetString()) == 0) {
      MemberInfo& r = m_records[i];
      // Otherwise a later Resolve would write the old texts and pictures over the new record.
      if (!m_looks.empty()) m_looks[i].pending = m_looks[i].textsPending = false;
      ReleaseImages(r);
      r = record;
      for (HBITMAP& b : r.bitmaps) b = nullptr;
      for (CGifImage*& g : r.animations) g = nullptr;
      Refilter();
      return true;
    }
  return false;
}

// Finds the record by its exact id text and releases its pictures before erasing it. An unknown id
// changes nothing and returns false.
bool MemberPageModel::Remove(const CString& idText) {
  std::size_t at = 0;
  while (at < m_records.size() && std::wcscmp(IdTextAt(at), idText.GetString()) != 0) ++at;
  if (at == m_records.size()) return false;
  const auto it = m_records.begin() + static_cast<std::ptrdiff_t>(at);
  ReleaseImages(*it);
  if (!m_looks.empty()) m_looks.erase(m_looks.begin() + (it - m_records.begin()));
  m_records.erase(it);
  Refilter();
  return true;
}

// Empties the list but keeps the filter and the selected id, so both apply again to the next list.
void MemberPageModel::Clear() {
  for (MemberInfo& r : m_records) ReleaseImages(r);
  m_records.clear();
  m_looks.clear();
  m_share.reset();
  Refilter();
}

void MemberPageModel::SetList(std::vector<MemberInfo> records) { SetList(std::move(records), {}, nullptr); }

void MemberPageModel::SetList(std::vector<MemberInfo> records, std::vector<MemberLook> looks,
                              std::shared_ptr<MemberListShare> share) {
  Clear();
  // Looks are usable only with one per record and with the buffer their offsets point into;
  // otherwise the records are taken as complete.
  if (looks.size() != records.size() || !share) looks.clear();
  // Walking backwards lets the last record with a mark keep it: with mark 2 at positions 1 and 4,
  // position 1 loses it.
  for (int mark : {2, 4}) {
    bool seen = false;
    for (auto r = records.rbegin(); r != records.rend(); ++r)
      if (r->titleMark == mark) {
        if (seen) r->titleMark = 0;
        seen = true;
      }
  }
  if (m_sorted && !std::is_sorted(records.begin(), records.end(), Less)) {
    // The order of places is sorted, then each record moved once.
    std::vector<std::uint32_t> order(records.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal records keep their order of arrival. An order of 2, 0, 1 puts the third record first,
    // and the looks below are copied in the same order to stay parallel.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return Less(records[a], records[b]); });
    m_records.reserve(records.size());
    for (std::uint32_t at : order) m_records.push_back(std::move(records[at]));
    if (!looks.empty()) {
      m_looks.reserve(looks.size());
      for (std::uint32_t at : order) m_looks.push_back(looks[at]);
    }
  } else {
    m_records = std::move(records);
    m_looks = std::move(looks);
  }
  // The buffer is kept only while looks refer to it, and it must be in place before Refilter,
  // which reads the texts from it.
  if (!m_looks.empty()) m_share = std::move(share);
  Refilter();
}

// Copies the members from a minimum room level up: mode 2 takes levels from 7. A mode outside 0 to
// 3 counts as mode 0.
std::vector<MemberInfo> MemberPageModel::CopySet(int mode) const {
  static const int kMin[4] = {-1000, 3, 7, 14};
  const int min = mode >= 0 && mode < 4 ? kMin[mode] : -1000;
  ResolveAll();
  std::vector<MemberInfo> out;
  for (const MemberInfo& r : m_records)
    if (r.roomLevelIndex >= min) {
      out.push_back(r);
      for (HBITMAP& b : out.back().bitmaps) b = nullptr;  // the copy holds no picture references
      for (CGifImage*& g : out.back().animations) g = nullptr;
    }
  return out;
}

void MemberPageModel::SetFilter(const CString& text) {
  m_filter = Lower(text);
  Refilter();
}

// m_rows holds positions in m_records, so it is rebuilt after every insertion, removal or new
// order. Filter "an" over Anna, Bob and Dan gives 0 and 2. Without a filter it stays empty and a
// row is its position.
void MemberPageModel::Refilter() {
  m_rows.clear();
  if (m_filter.IsEmpty()) return;
  for (int i = 0; i < static_cast<int>(m_records.size()); ++i)
    if (Lower(NicknameAt(i)).Find(m_filter) >= 0 || Lower(IdTextAt(i)).Find(m_filter) >= 0) m_rows.push_back(i);
}

// Tests the filter and not m_rows, since an empty m_rows under a filter means that nobody matches.
int MemberPageModel::RowCount() const {
  return m_filter.IsEmpty() ? static_cast<int>(m_records.size()) : static_cast<int>(m_rows.size());
}

// Turns a list row into its record and completes it on the way. A row out of range gives null; the
// pointer holds until the list changes.
const MemberInfo* MemberPageModel::RowRecord(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  const std::size_t at = static_cast<std::size_t>(m_filter.IsEmpty() ? row : m_rows[row]);
  Resolve(at);
  return &m_records[at];
}

// The reverse of the row mapping: with m_rows 0 and 2, position 2 is row 1 and position 1 is
// hidden, which gives -1.
int MemberPageModel::RowOfRecord(int position) const {
  if (position < 0 || position >= static_cast<int>(m_records.size())) return -1;
  if (m_filter.IsEmpty()) return position;
  auto it = std::find(m_rows.begin(), m_rows.end(), position);
  return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

// Selects the member even when the filter hides the row; the result is then -1, and the selection
// shows once the filter lets the row through.
int MemberPageModel::SelectById(std::int64_t id) {
  for (int i = 0; i < static_cast<int>(m_records.size()); ++i)
    if (UserIdFromText(IdTextAt(i)) == id) {
      m_selectedId = IdTextAt(i);
      return RowOfRecord(i);
    }
  return -1;
}

int MemberPageModel::SelectRow(int row) {
  const MemberInfo* record = RowRecord(row);
  if (!record) return -1;
  m_selectedId = record->idText;
  return row;
}

// The row is searched anew from the id at each call, so sorting, filtering and replacing never
// have to adjust a stored row.
int MemberPageModel::SelectedRow() const {
  if (m_selectedId.IsEmpty()) return -1;
  // Ids only: no row's pictures are needed for it.
  for (int row = 0; row < RowCount(); ++row)
    if (m_selectedId == IdTextAt(static_cast<std::size_t>(m_filter.IsEmpty() ? row : m_rows[row]))) return row;
  return -1;
}

// x is the pointer's place in the window; the gaps between the ranges, such as 47, give no tip. In
// the third range the special tip goes before the level 27 text, and that before the gender.
CString MemberRowTip(const MemberInfo& r, int x, bool micOrderPage) {
  if (x >= 3 && x <= 23) return r.tip1;
  // On the mic-order page a member of level 22 or more has this tip only with a micState above 1.
  if (x >= 26 && x <= 46) return (!micOrderPage || r.roomLevelIndex < 22 || r.micState > 1) ? r.tip2 : CString();
  if (x >= 49 && x <= 69) {
    if (!r.specialTip.IsEmpty()) return r.specialTip;
    if (r.roomLevelIndex == 27) return L"巡管";
    return r.gender == 1 ? L"帅哥" : r.gender == 2 ? L"美女" : L"保密";
  }
  if (x >= 72) {
    CString text;
    text.Format(L"%s(%s)", r.nickname.GetString(), r.idText.GetString());
    return text;
  }
  return CString();
}

CMemberPage::CMemberPage(bool micOrder) : CSkinList(TRUE), m_micOrder(micOrder), m_model(!micOrder) {
  m_nRowHeight = 20;
  m_nItemHeight = 20;
}

void CMemberPage::Refresh() {
  m_nItemCount = m_model.RowCount();
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

void CMemberPage::SelectById(std::int64_t id) {
  const int row = m_model.SelectById(id);
  if (row < 0) return;
  const int first = m_nScrollPos / std::max(1, m_nRowHeight);
  CRect rc;
  if (GetSafeHwnd()) GetClientRect(&rc);
  const int last = first + rc.Height() / std::max(1, m_nRowHeight);
  // Scrolls only when the row isn't strictly inside the view. With 20-pixel rows, a scroll
  // position of 40 and a height of 100, rows 3 to 6 stay put and row 7 moves to the top.
  if (!(row > first && row < last)) m_nScrollPos = row * m_nRowHeight;
  Refresh();
}

void CMemberPage::SetFilter(const CString& text) {
  m_model.SetFilter(text);
  m_nScrollPos = 0;
  Refresh();
}

namespace {

// The worn stamp's small picture of a member, kept once loaded; null when
// the member wears none.
const platform::Picture* MemberStampPicture(std::int64_t userId) {
  const std::wstring path = props::CStampMgr::Instance()->GetUserStampImage(userId);
  if (path.empty()) return nullptr;
  static std::map<std::wstring, std::unique_ptr<platform::Picture>> pictures;
  auto it = pictures.find(path);
  // A file that yields no picture is stored as null and not tried again. Map entries don't move,
  // so the returned pointer stays valid.
  if (it == pictures.end()) it = pictures.emplace(path, platform::Picture::FromFile(CString(path.c_str()))).first;
  return it->second.get();
}

}  // namespace

void CMemberPage::DrawItem(CDC* dc, int index, RECT* rect) {
  const MemberInfo* r = m_model.RowRecord(index);
  if (!r) return;
  const CRect rc(*rect);
  const bool selected = index == m_model.SelectedRow();
  if (selected)
    dc->FillSolidRect(&rc, RGB(51, 153, 255));
  else if (!m_micOrder && index % 2 == 1)
    dc->FillSolidRect(&rc, RGB(232, 244, 252));
  // Pictures are loaded when a row is drawn, so rows never scrolled into view load none here. The
  // cast is needed because the model hands out const records.
  const_cast<MemberInfo*>(r)->LoadIcons();
  const int cell = rc.Height() - 4;
  auto drawBitmap = [&](HBITMAP bitmap, int x) {
    if (!bitmap) return;
    HDC mem = ::CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    BITMAP info{};
    ::GetObjectW(bitmap, sizeof info, &info);
    // A 20 x 60 strip shows its top 20 x 20; a picture lower than it is wide is used whole.
    const int side = info.bmWidth;  // the top-left square of the picture
    ::StretchBlt(dc->GetSafeHdc(), x, rc.top + 2, cell, cell, mem, 0, 0, side, std::min<int>(side, info.bmHeight),
                 SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
  };
  // In a row 20 high, cell is 16 and the cells start 3, 22 and 41 pixels from the left edge.
  int x = rc.left + 3;
  // The level cell shows the level's animation for members of rank, marked
  // or owning members, or when there is no still picture.
  CGifImage* levelGif = r->animations[0];
  if (AnimatedLevelCell(*r) && levelGif && levelGif->IsLoaded()) {
    const SIZE size = levelGif->GetSize();
    const int top = rc.top + 2 + (rc.Height() - 20) / 2;
    const RECT frame{x, top, x + size.cx, top + size.cy};
    levelGif->DrawFrame(dc->GetSafeHdc(), &frame);
  } else {
    drawBitmap(r->bitmaps[0], x);
  }
  x += 16 + 3;
  drawBitmap(r->bitmaps[1], x);
  x += cell + 3;
  CGifImage* specialGif = r->animations[1];
  if (!r->specialAnimation.IsEmpty() && specialGif && specialGif->IsLoaded()) {
    const int left = x + (cell - 16) / 2, top = rc.top + 2 + (cell - 16) / 2;
    const RECT frame{left, top, left + 16, top + 16};
    specialGif->DrawFrame(dc->GetSafeHdc(), &frame);
  } else {
    drawBitmap(r->bitmaps[2], x);
  }
  x += cell + 3;
  COLORREF color = RGB(0, 0, 0);
  // The first test wins, so a member of kind 22 to 26 is red even with role 2. Selection overrides
  // both colours with white.
  if ((r->role > 0 && r->role != 2) || (r->memberKind >= 22 && r->memberKind <= 26))
    color = RGB(232, 47, 61);
  else if (r->role == 2)
    color = RGB(74, 118, 198);
  if (selected) color = RGB(255, 255, 255);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(color);
  CRect name(m_micOrder ? rc.left + 72 : x, rc.top, rc.right - 63, rc.bottom);
  // The stamp the member wears, just before the id column.
  if (const platform::Picture* stamp = MemberStampPicture(r->userId)) {
    const int w = static_cast<int>(stamp->GetWidth()), h = static_cast<int>(stamp->GetHeight());
    // In a row 300 wide, a stamp 20 wide starts at 215 and the name ends at 213; the max below
    // keeps the name's box from turning inside out.
    const int left = rc.right - 63 - w - 2;
    platform::Graphics(dc->GetSafeHdc()).DrawImage(stamp, left, rc.top + (rc.Height() - h) / 2);
    name.right = std::max<LONG>(name.left, left - 2);
  }
  dc->DrawText(r->nickname, &name, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  CRect id(rc.right - (m_micOrder ? 36 : 65), rc.top, rc.right, rc.bottom);
  dc->SetTextColor(selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
  dc->DrawText(r->idText, &id, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The mayor's and the mayoress's badge, at its own size.
  if ((r->titleMark == 2 || r->titleMark == 4) && g_pAppConfig) {
    const wchar_t* badge = r->titleMark == 4 ? L"Madam.png" : m_micOrder ? L"Mayor.png" : L"Major.png";
    if (auto picture = platform::Picture::FromFile(g_pAppConfig->GetHeadResource(badge, false))) {
      platform::Graphics g(dc->GetSafeHdc());
      g.DrawImage(picture.get(), rc.right - 115, rc.top);
    }
  }
}

namespace {
constexpr UINT_PTR kTimerAnimation = 300;
}  // namespace

int CMemberPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSkinList::OnCreate(cs) == -1) return -1;
  // Only draws: the pages of a room tick together, and a page nobody sees
  // (behind another page's tab, its room behind another tab, the frame
  // minimised) wakes nobody.
  platform::SetTimerWhileSeen(m_hWnd, kTimerAnimation, 600);
  return 0;
}

// Steps only the rows in view; the extra row covers one partly visible at the bottom. With height
// 110 and rows of 20 these are rows 0 to 5. The result is true only when a frame moved, which
// spares the timer a needless repaint.
bool CMemberPage::AdvanceAnimations() {
  CRect rc;
  GetClientRect(&rc);
  const int height = std::max(1, m_nRowHeight);
  const int first = m_nScrollPos / height;
  const int last = std::min(m_model.RowCount(), first + rc.Height() / height + 1);
  bool advanced = false;
  for (int row = first; row < last; ++row) {
    const MemberInfo* r = m_model.RowRecord(row);
    if (!r) continue;
    for (CGifImage* gif : r->animations)
      if (gif && gif->IsLoaded() && gif->GetFrameCount() > 1) {
        gif->NextFrame();
        advanced = true;
      }
  }
  return advanced;
}

void CMemberPage::OnTimer(UINT_PTR id) {
  if (id != kTimerAnimation) {
    CSkinList::OnTimer(id);
    return;
  }
  HWND top = ::GetAncestorTopLevel(m_hWnd);
  // A child of a minimised frame still counts as visible to IsWindowVisible, hence the separate
  // test of the top-level window.
  if (IsWindowVisible() && !(top && ::IsIconic(top)) && AdvanceAnimations()) Invalidate(FALSE);
}

CString CMemberPage::TipAt(CPoint point) const {
  const MemberInfo* r = m_model.RowRecord(const_cast<CMemberPage*>(this)->HitTest(point.x, point.y));
  return r ? MemberRowTip(*r, point.x, m_micOrder) : CString();
}

void CMemberPage::OnMouseMove(UINT flags, CPoint point) {
  // TrackMouseEvent ends with the hover or leave it reports, so the first move afterwards has to
  // ask again.
  if (!m_tracking) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, m_hWnd, HOVER_DEFAULT};
    m_tracking = ::TrackMouseEvent(&track) != FALSE;
  }
  CSkinList::OnMouseMove(flags, point);
}

void CMemberPage::OnRowsMovedUnderPointer() {
  // Another row lies under the resting pointer now: the card of the row it
  // left goes, and the new row's card follows a rest of its own.
  m_shownTip.Empty();
  if (m_tip && m_tip->GetSafeHwnd()) m_tip->HideTooltip();
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_HOVER, m_hWnd, HOVER_DEFAULT};
  m_tracking = ::TrackMouseEvent(&track) != FALSE;
}

void CMemberPage::OnMouseLeave() {
  m_tracking = false;
  m_shownTip.Empty();
  if (m_tip && m_tip->GetSafeHwnd()) m_tip->HideTooltip();
}

LRESULT CMemberPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEWHEEL) {
    const LRESULT result = CSkinList::WindowProc(message, wParam, lParam);
    // The wheel is handled by the base first, so the row under the pointer is already the new one;
    // the window must still exist to be tracked.
    if (::IsWindow(m_hWnd)) OnRowsMovedUnderPointer();
    return result;
  }
  if (message == WM_MOUSEHOVER) {
    // The card of the part of the row under the resting mouse.
    const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    m_shownTip = TipAt(point);
    m_tracking = false;  // the next move asks for the next hover
    if (!m_tip) {
      m_tip = std::make_unique<CPPToolTip>();
      m_tip->Create(this);
    }
    if (m_tip->GetSafeHwnd()) {
      if (m_shownTip.IsEmpty()) {
        m_tip->HideTooltip();
      } else {
        POINT screen{point.x + 12, point.y + 16};
        ::ClientToScreen(m_hWnd, &screen);
        m_tip->ShowNotice(screen, m_shownTip);
      }
    }
    return 0;
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// Posted, not sent, so the room acts after the mouse handler is through with the row. The messages
// carry an id and no record pointer, as the list may have changed by then.
void CMemberPage::PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HasRoomWindow()) ::PostMessageW(RoomHwndOf(m_pRoom), message, wParam, lParam);
}

void CMemberPage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitTest(point.x, point.y);
  if (m_model.SelectRow(row) >= 0) {
    const std::int64_t id = m_model.RowRecord(row)->userId;
    // wParam 2 marks a single click and 0 a double click. Windows delivers the first press before
    // the double click, so the room gets both, in that order.
    PostToRoom(kWmRoomSelectUser, 2, static_cast<LPARAM>(id));
    // A click on the level picture opens that member's level card by the cursor.
    if (point.x >= 3 && point.x <= 23) PostToRoom(kWmRoomGradePage, static_cast<WPARAM>(id), 0);
    SetFocus();
    Invalidate(FALSE);
  }
  CSkinList::OnLButtonDown(flags, point);
}

void CMemberPage::OnLButtonDblClk(UINT flags, CPoint point) {
  if (const MemberInfo* r = m_model.RowRecord(HitTest(point.x, point.y)))
    PostToRoom(kWmRoomSelectUser, 0, static_cast<LPARAM>(r->userId));
  CSkinList::OnLButtonDblClk(flags, point);
}

// Moves the selection by keyboard without telling the room. With no visible selection, the arrow
// and page keys start at row 0.
void CMemberPage::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const int count = m_model.RowCount();
  const int current = m_model.SelectedRow();
  CRect rc;
  GetClientRect(&rc);
  const int page = std::max(1, rc.Height() / std::max(1, m_nItemHeight));
  int row = -1;
  switch (key) {
    case VK_UP:
      row = current < 0 ? 0 : current - 1;
      break;
    case VK_DOWN:
      row = current < 0 ? 0 : current + 1;
      break;
    case VK_PRIOR:
      row = current < 0 ? 0 : current - page;
      break;
    case VK_NEXT:
      row = current < 0 ? 0 : current + page;
      break;
    case VK_HOME:
      row = 0;
      break;
    case VK_END:
      row = count - 1;
      break;
    default:
      CSkinList::OnKeyDown(key, repeat, flags);
      return;
  }
  // Has to precede the clamp, whose upper bound would be -1 for an empty list. With 30 rows, a
  // page of 10 and row 25 selected, page down asks for 35 and gets 29.
  if (count == 0) return;
  row = std::clamp(row, 0, count - 1);
  if (row != current) m_model.SelectRow(row);
  // The top of row 0 shifts exactly when the list scrolls, so comparing it before and after tells
  // whether another row came under the pointer.
  const int topBefore = GetItemRect(0).top;
  EnsureVisible(row);
  if (GetItemRect(0).top != topBefore) OnRowsMovedUnderPointer();
  Invalidate(FALSE);
}

// Selects the row first, so the menu belongs to the highlighted member. wParam 1 tells the room
// that the request comes from the mic-order page.
void CMemberPage::OnRButtonDown(UINT flags, CPoint point) {
  const int row = HitTest(point.x, point.y);
  if (m_model.SelectRow(row) >= 0) {
    Invalidate(FALSE);
    PostToRoom(kWmRoomUserMenu, m_micOrder ? 1 : 0, static_cast<LPARAM>(m_model.RowRecord(row)->userId));
  }
  CSkinList::OnRButtonDown(flags, point);
}
