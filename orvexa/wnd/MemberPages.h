// The member list pages: the records a page shows (MemberPageModel, plain
// data that tests drive) and the drawn list windows over them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "RoomOwner.h"
#include "proto/MemberInfo.h"
#include "proto/UserData.h"

#include "PPToolTip.h"
#include "SkinList.h"

// The member order of the all-users and managers pages. The room's levels
// code provides the real order (SetMemberOrder); until then a higher room
// level index comes first, then the smaller user id.
using MemberOrderFn = bool (*)(const MemberInfo& a, const MemberInfo& b);
void SetMemberOrder(MemberOrderFn order);
bool HasMemberOrder();
bool DefaultMemberOrder(const MemberInfo& a, const MemberInfo& b);

// The pictures of a level code (head.xml); the room's levels code provides
// the lookup. Without it the level fields stay empty.
struct MemberHead {
  CString picture;
  CString tip;
  CString gif;
  CString special;
  CString specialTip;
};
using MemberHeadLookup = bool (*)(int levelCode, MemberHead* out);
void SetMemberHeadLookup(MemberHeadLookup lookup);
bool HasMemberHeadLookup();

// The level pictures looked up while many rows are made at once (a room's
// whole list): each level code is looked up once for the list. Lives for
// that one call only, so a picture that appears later is still found.
class MemberHeadMemo {
 public:
  // The pictures of a level code; null when it has none. The pointer stays
  // valid as long as the memo.
  const MemberHead* Find(int levelCode);
  bool Lookup(int levelCode, MemberHead* out);

 private:
  struct Known {
    int code = 0;
    bool found = false;
    MemberHead head;
  };
  std::list<Known> m_known;  // a few dozen codes at most; entries stay put
};

// What a row's level and state pictures follow: the user's levels, role,
// marks and microphone and camera state as the row was made.
struct MemberLook {
  int lobbyLevelIndex = 0;
  int lobbyLevelCode = 0;
  int roomLevelIndex = 0;
  int roomLevelCode = 0;
  int role = 0;
  int titleMark = 0;
  int micState = 0;
  int camera = 0;
  int avatar = 0;
  int gender = 0;
  bool pending = false;  // the row's pictures are still to be filled in
  // While textsPending, the row's id text and nickname are not in its record
  // yet but in the list's texts (MemberListShare), starting at these places.
  bool textsPending = false;
  std::uint32_t idAt = 0;
  std::uint32_t nicknameAt = 0;
};

// What the pages of one whole list share until their rows are read: the
// level pictures looked up for it, and every row's id text and nickname
// side by side in one text (each ended by a 0), instead of two texts of
// their own per row.
struct MemberListShare {
  MemberHeadMemo heads;
  std::wstring texts;
  // Appends the user's id text and nickname (as a row shortens them) and
  // notes their places in `look`, which becomes textsPending.
  void AddTexts(const TUserData& user, MemberLook& look);
};
MemberLook MemberLookOf(const TUserData& user);

// A user record to the row it shows; picture table entry: special picture.
// With a memo, the level pictures come through it.
MemberInfo MakeMemberInfo(const TUserData& user, const CString& specialPicture = CString(),
                          const CString& specialTip = CString(), MemberHeadMemo* heads = nullptr);
// The row's texts and numbers (no pictures), written into `m`; without
// `texts`, the numbers only.
void FillMemberFields(MemberInfo& m, const TUserData& user, bool texts = true);
// The level and state pictures of a look, written into `m`.
void FillMemberPictures(MemberInfo& m, const MemberLook& look, MemberHeadMemo& heads);
// The picture a row's level cell draws: the level's animation for members
// of rank, marked or owning members, or when there is no still picture
// (the still one is loaded for member kinds 1 and 3 alone); empty for none.
const CString& LevelCellPicture(const MemberInfo& m);

// The records of one page: sorted by the member order, or in arrival order.
class MemberPageModel {
 public:
  explicit MemberPageModel(bool sorted) : m_sorted(sorted) {}

  // Sorted: replaces the user's record and inserts at its ordered place.
  // Arrival order: removes the user's record and appends (so a listed user
  // moves to the end). A mayor mark (2 or 4) moves from the first record
  // that carries it.
  void AddOrUpdate(MemberInfo record);
  // Replaces the user's record in place; absent ids change nothing.
  bool UpdateEntry(const MemberInfo& record);
  bool Remove(const CString& idText);
  void Clear();
  // Replaces the records at once. A sorted page puts them in the member
  // order (one stable sort, none when they come in order); a mayor mark
  // (2 or 4) stays only on the last record that carries it, as a run of
  // AddOrUpdate calls would leave it.
  void SetList(std::vector<MemberInfo> records);
  // The same with each row's look: a row whose look is pending gets its
  // pictures (through `heads`, shared by the pages of one list) only when
  // it is first read, so a room's whole list costs no picture texts for
  // the rows never shown.
  void SetList(std::vector<MemberInfo> records, std::vector<MemberLook> looks, std::shared_ptr<MemberListShare> share);
  // Every record, pictures filled in.
  const std::vector<MemberInfo>& Records() const;
  std::size_t Size() const { return m_records.size(); }
  // All records (mode 0) or those with room level index >= 3, 7, 14.
  std::vector<MemberInfo> CopySet(int mode) const;

  // Filter: lower-cased substring of nickname or id text; empty clears.
  void SetFilter(const CString& text);
  const CString& GetFilter() const { return m_filter; }
  int RowCount() const;
  const MemberInfo* RowRecord(int row) const;
  int RowOfRecord(int position) const;  // -1 when the filter hides it
  // Selects the first record whose id is `id`: the row that shows it, or -1.
  int SelectById(std::int64_t id);
  int SelectRow(int row);  // the row's record becomes the selection
  const CString& SelectedId() const { return m_selectedId; }
  int SelectedRow() const;

 private:
  void ReleaseImages(MemberInfo& record);
  // Fills in the pictures of the record at `position` (or of every record)
  // when still pending.
  void Resolve(std::size_t position) const;
  void ResolveAll() const;
  // The id text and nickname of the record at `position`, read or not.
  const wchar_t* IdTextAt(std::size_t position) const;
  const wchar_t* NicknameAt(std::size_t position) const;
  void ClearMark(int mark);
  void Refilter();
  bool m_sorted;
  // Records and, while any is pending, their looks side by side; the memo
  // of the list that left them pending. Reading a row fills it in, hence
  // mutable (user-interface thread only).
  mutable std::vector<MemberInfo> m_records;
  mutable std::vector<MemberLook> m_looks;
  mutable std::shared_ptr<MemberListShare> m_share;
  CString m_filter;
  std::vector<int> m_rows;  // record positions while a filter is active
  CString m_selectedId;
};

// Tooltip text for a point x of a row.
CString MemberRowTip(const MemberInfo& record, int x, bool micOrderPage);

// One drawn page. micOrder: the queue and microphone-users pages, which keep
// arrival order and tell the user menu so.
class CMemberPage : public CSkinList, public IRoomOwner {
 public:
  explicit CMemberPage(bool micOrder);
  MemberPageModel& Model() { return m_model; }
  const MemberPageModel& Model() const { return m_model; }
  // Call after changing the model: row count, scroll range, repaint.
  void Refresh();
  void SelectById(std::int64_t id);
  void SetFilter(const CString& text);
  // Timer 300's work (every 600 ms while the page is shown): the animated
  // pictures of the visible rows advance a frame; true when one did.
  bool AdvanceAnimations();
  // The tip a hover at a client point shows; empty over no row.
  CString TipAt(CPoint point) const;
  const CString& ShownTip() const { return m_shownTip; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawItem(CDC* dc, int index, RECT* rect) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  // With the keyboard (a click gives it), the keys of a list move the
  // selection and keep it in sight: Up, Down, Home, End, Page Up, Page Down.
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  // The list scrolled (wheel or keys) under the resting pointer.
  void OnRowsMovedUnderPointer();

 private:
  void PostToRoom(UINT message, WPARAM wParam, LPARAM lParam);
  bool m_micOrder;
  MemberPageModel m_model;
  bool m_tracking = false;
  CString m_shownTip;
  std::unique_ptr<CPPToolTip> m_tip;
};
