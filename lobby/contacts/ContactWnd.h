// The contact panel in the hall list: two tabs, "我的好友" (the friends) and
// "我的消息" (users who sent instant messages, newest first), each a drawn
// list of member records. A double click opens the one-to-one chat, the
// right button offers the friend's information and the removal; both go to
// the lobby as messages.
#pragma once

#include <platform/window.h>

#include "ContactLogic.h"
#include "SkinList.h"

// Messages to the lobby (wParam the record, an address into the list that
// the lobby uses while handling the message; or the id for the info).
inline constexpr UINT WM_CONTACT_OPEN = 0x400 + 372;    // lParam 1 open the chat, 0 refresh
inline constexpr UINT WM_CONTACT_DELETE = 0x400 + 373;  // lParam 0
inline constexpr UINT WM_CONTACT_INFO = 0x400 + 374;    // wParam the whole (64-bit) id

class CContactPage : public CSkinList {
 public:
  static constexpr UINT kMenuDelete = 32963;
  static constexpr UINT kMenuInfo = 32964;
  // 300: the rows' animated pictures advance; 301: one second after
  // records were added, every record's information is asked for.
  static constexpr UINT_PTR kAnimateTimer = 300;
  static constexpr UINT_PTR kRefreshTimer = 301;

  explicit CContactPage(bool newestFirst) : CSkinList(TRUE), m_records(newestFirst) {}

  void AddItem(const MemberInfo& record);
  void RemoveItem(std::int64_t userId);
  void Clear();
  MemberInfo* FindById(std::int64_t userId) { return m_records.FindById(userId); }
  MemberInfo* GetItem(int row) { return m_records.AtRow(row); }
  ContactRecords& Records() { return m_records; }
  // Where the page's messages go (the lobby window).
  void SetNotify(HWND hwnd) { m_notify = hwnd; }
  // The row drawn as selected; -1 for none.
  int SelectedRow() const { return m_selectedRow; }
  // A double click on a row, as the mouse does it.
  void OpenRow(int row);
  // Whether timer 300 advances the pictures (the shown page's).
  void SetAnimate(bool animate) { m_animate = animate; }
  // The tooltip's text for a point of the page (empty outside a record).
  CString TipAt(CPoint point);
  // The text the tooltip showed last.
  const CString& ShownTip() const { return m_shownTip; }
  // Timer 301 as it runs: every row's record asked to refresh, in row order.
  void RefreshAllRows();
  // Timer 300 as it runs: true when a picture advanced.
  bool AnimateRows();

 protected:
  void DrawItem(CDC* dc, int index, RECT* rect) override;
  void DrawBackground(CDC* dc) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Post(UINT message, WPARAM wParam, LPARAM lParam);
  void ShowTip(CPoint point);
  // Takes the row's tip down (a press, a double click, the mouse gone).
  void HideTip();
  ContactRecords m_records;
  HWND m_notify = nullptr;
  int m_selectedRow = -1;
  bool m_animate = false;
  bool m_hoverTracking = false;
  CString m_shownTip;
};

class CContactWnd : public CWnd {
 public:
  static constexpr UINT kFriendsPageId = 2025;
  static constexpr UINT kMessagesPageId = 2026;

  CContactWnd() = default;
  ~CContactWnd() override;

  // list 1: the friends; any other: the message senders.
  void AddMember(const MemberInfo& record, int list);
  void RemoveMember(std::int64_t userId, int list);
  void ClearMembers(int list);
  // A user's fetched information into his records of both lists; the rows
  // that show him are painted again with it.
  void RefreshMember(const MemberInfo& info);
  // 1 the friends tab, 2 the messages tab.
  void SelectTab(int tab);
  int SelectedTab() const { return m_tab; }
  CContactPage& Page(int list) { return list == 1 ? m_friends : m_messages; }
  const CString& FriendsCaptionText() const { return m_friendsCaption; }
  void SetNotify(HWND hwnd);

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  void UpdateFriendsCaption();
  CContactPage m_friends{false};
  CContactPage m_messages{true};
  CRect m_friendsTab;
  CRect m_messagesTab;
  CRect m_pageRect;
  CString m_friendsCaption = FriendsCaption(0);
  int m_tab = 1;
};
