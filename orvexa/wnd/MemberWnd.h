// The member panel of a room: up to four pages (all users, managers, the
// microphone queue, users on microphones) with tabs that carry their counts,
// a search box and, in the ten-video layout, a microphone button.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "LayoutGeometry.h"
#include "MemberPages.h"
#include "RoomPanels.h"

// What the room and its logic call on the member panel. The panel copies
// what it shows at each call and keeps no pointer to a user record.
class IMemberPanel {
 public:
  virtual ~IMemberPanel() = default;
  virtual int AddUser(const TUserData& user) = 0;
  virtual int AddOrUpdateUser(const TUserData& user) = 0;
  virtual int RemoveUser(const TUserData& user) = 0;
  virtual int AddUsers(const std::vector<const TUserData*>& users) = 0;
  virtual int SetUsers(const std::vector<const TUserData*>& users) = 0;
  virtual void ClearUsers() = 0;
  virtual void SelectUser(std::int64_t userId) = 0;
  virtual void SetMicButtonState(bool ownIdle) = 0;
  virtual void SetUserPicture(std::int64_t userId, const CString& path, const CString& tip) = 0;
  virtual std::vector<MemberInfo> GetUserSet(int mode) const = 0;
  virtual std::vector<MemberInfo> GetQueueList() const = 0;
};

// Tabs: 1 managers, 2 microphone queue, 3 all users, 4 microphone users.
enum MemberTab { kTabManagers = 1, kTabQueue = 2, kTabAll = 3, kTabMicUsers = 4 };

// Where the panel's elements go for a panel kind (1..5) and a client size;
// an element that the kind does not show has an empty box.
struct MemberWndLayout {
  PanelBox managersTab, usersTab, queueTab, micUsersTab, searchButton, legendButton, searchBox, micButton;
  PanelBox upperList, lowerList;  // lowerList only in kind 4
};
MemberWndLayout ComputeMemberWndLayout(int kind, int width, int height, bool searchShown);

class CMemberWnd : public CWnd, public IMemberPanel, public IRoomOwner, public ILayoutKindAware {
 public:
  CMemberWnd();
  ~CMemberWnd() override;

  int AddUser(const TUserData& user) override;
  int AddOrUpdateUser(const TUserData& user) override;
  int RemoveUser(const TUserData& user) override;
  int AddUsers(const std::vector<const TUserData*>& users) override;
  int SetUsers(const std::vector<const TUserData*>& users) override;
  void ClearUsers() override;
  void SelectUser(std::int64_t userId) override;
  void SetMicButtonState(bool ownIdle) override;
  void SetUserPicture(std::int64_t userId, const CString& path, const CString& tip) override;
  CString GetUserPicture(std::int64_t userId) const;
  std::vector<MemberInfo> GetUserSet(int mode) const override;
  std::vector<MemberInfo> GetQueueList() const override;

  void SetRoom(CChatRoomWnd* room) override;
  void SetLayoutKind(int kind) override { m_kind = kind; }
  int GetLayoutKind() const override { return m_kind; }

  void ShowTab(int tab);
  int GetCurrentTab() const { return m_tab; }
  // "成员/%d" and the others, by tab.
  CString TabCaption(int tab) const;
  void RefreshTabs();
  CMemberPage& Page(int tab);
  const CMemberPage& Page(int tab) const;
  int MicButtonState() const { return m_micButtonState; }
  // The icon legend (button 2027): made on first use, shown without
  // activation in front of the room.
  void ShowIconLegend();
  class CIconDlg* IconLegend() const {
    return m_legend.get();
  }
  class CBMPButton* SearchButton() const {
    return m_searchButton.get();
  }
  bool SearchShown() const { return m_searchShown; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  MemberInfo Make(const TUserData& user, MemberHeadMemo* heads = nullptr) const;
  void Relayout();
  int m_kind = 1;
  int m_tab = 0;
  int m_lowerTab = 0;  // kind 4: the lower page (queue or microphone users)
  bool m_searchShown = false;
  int m_micButtonState = 0;
  CMemberPage m_all{false};
  CMemberPage m_managers{false};
  CMemberPage m_queue{true};
  CMemberPage m_micUsers{true};
  std::unique_ptr<class CSearchWnd> m_search;
  std::unique_ptr<class CIconDlg> m_legend;
  // The search (2042) and icon legend (2027) buttons, drawn from their skin
  // pictures.
  std::unique_ptr<class CBMPButton> m_searchButton, m_legendButton;
  std::map<std::int64_t, std::pair<CString, CString>> m_pictures;
};
