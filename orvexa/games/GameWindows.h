// The games' windows: the game center (invitation list and game-center
// page), the battle platform, the game page with its minimise bar and the
// entertainment center.
#pragma once

#include <memory>

#include <BMPButton.h>
#include <SkinList.h>
#include <wnd/BaseDlg.h>

#include "GameInvites.h"

class CHtmlCtrl;

namespace games {

class GameFeature;

// The invitation list: two lines per invitation with "[拒绝]" and "[同意]".
class CGameMsgPage : public CSkinList {
 public:
  CGameMsgPage();
  void SetRoom(HWND room) { m_room = room; }
  InvitationList& Entries() { return m_entries; }
  void AddInvitation(const GameInvitation& entry);
  // A click at a row's zone: the entry leaves the list and the room hears
  // the answer (1 accept, 0 refuse). False when the point is in no zone.
  bool ClickAt(CPoint point);
  // The zones of row `index` (client coordinates).
  CRect AcceptZone(int index);
  CRect RefuseZone(int index);

 protected:
  void DrawItem(CDC* dc, int index, RECT* rect) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  InvitationList m_entries;
  HWND m_room = nullptr;
};

// The game-center web page, filling its window over a blue background.
class CGameCenterPage : public CWnd {
 public:
  CGameCenterPage();
  ~CGameCenterPage() override;
  CHtmlCtrl* View() const { return m_view.get(); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
};

class CCameCenterDlg : public CBaseDlg {
 public:
  static constexpr UINT kCenterTab = 1224;
  static constexpr UINT kInviteTab = 1225;
  CCameCenterDlg(CWnd* parent, GameFeature& feature);
  ~CCameCenterDlg() override;

  void SelectTab(int tab);  // 0 the invitations, 1 the game center
  int CurrentTab() const { return m_tab; }
  void ShowPage(const CString& url);
  void AddInvitation(const GameInvitation& entry);
  void UpdateInviteCount();
  std::int32_t InviteeId() const { return m_inviteeId; }
  void SetInviteeId(std::int32_t id) { m_inviteeId = id; }
  CGameMsgPage& List() { return m_list; }
  CGameCenterPage& Page() { return m_page; }
  CBMPButton& InviteTab() { return m_inviteTab; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  void OnSize(UINT type, int cx, int cy) override;
  void DrawBody(CDC* dc, RECT* rect) override;

 private:
  GameFeature& m_feature;
  int m_tab = -1;
  std::int32_t m_inviteeId = -1;
  CBMPButton m_centerTab;
  CBMPButton m_inviteTab;
  CGameCenterPage m_page;
  CGameMsgPage m_list;
};

// The battle platform: the game's battle page; while one is open later
// pages are not loaded.
class CGameVSDlg : public CBaseDlg {
 public:
  CGameVSDlg(CWnd* parent, HWND room);
  ~CGameVSDlg() override;
  void OpenPage(const CString& url);
  bool IsOpen() const { return m_open; }
  CHtmlCtrl* View() const { return m_view.get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnClose() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
  HWND m_room;
  bool m_open = false;
};

// A game page (mode 1, with a minimise button) or the entertainment center
// (mode 0).
class CGameCenterExDlg : public CBaseDlg {
 public:
  static constexpr UINT kMinimise = 600;
  CGameCenterExDlg(CWnd* parent, HWND room, int mode);
  ~CGameCenterExDlg() override;
  void SetUrl(const CString& url) { m_url = url; }
  const CString& Url() const { return m_url; }
  void Navigate();
  int Mode() const { return m_mode; }
  CHtmlCtrl* View() const { return m_view.get(); }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  std::unique_ptr<CHtmlCtrl> m_view;
  std::unique_ptr<CBMPButton> m_min;
  HWND m_room;
  CString m_url = L"about:blank";
  int m_mode;
};

// The minimised game: a small bar with restore and close.
class CMinGameCenter : public CSkinDlg {
 public:
  static constexpr UINT kClose = 300;
  static constexpr UINT kRestore = 301;
  CMinGameCenter(CWnd* parent, HWND room);

 protected:
  CSize InitialSize() const override { return CSize(70, 32); }
  DWORD DialogStyle() const override { return WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN; }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  HWND m_room;
  CBMPButton m_close, m_restore;
  CBitmap m_background;
};

}  // namespace games
