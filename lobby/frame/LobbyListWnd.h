// The lobby's hall list: the caption "大厅列表" with the number of users
// online, a search box for a channel number or a host's name, the room tree
// filled from the service's room lists and from LocalNode.xml, and the
// friends button. An activated node becomes a request to the lobby.
#pragma once

#include <map>
#include <string>

#include <platform/sync.h>
#include <platform/window.h>

#include "BMPButton.h"
#include "BitmapEx.h"
#include "PromptEdit.h"
#include "frame/RoomListCtrlTree.h"
#include "lobby/LobbyStartPage.h"
#include "records/Elements.h"

// What the hall list asks of the lobby window (the lobby implements each).
class ILobbyListOwner {
 public:
  virtual ~ILobbyListOwner() = default;
  virtual void OpenTreeNode(int id, const CString& link, int kind, const CString& name) = 0;
  virtual void SearchRooms(const CString& text) = 0;
  virtual void ShowLobbyHome(const CString& sessionKeyText) = 0;
  // A double-clicked room row: enter that room.
  virtual void EnterRoomNode(int roomId) = 0;
};

// The hall list's owner before the lobby takes it: logs once and does
// nothing.
class NullLobbyListOwner : public ILobbyListOwner {
 public:
  void OpenTreeNode(int id, const CString& link, int kind, const CString& name) override;
  void SearchRooms(const CString& text) override;
  void ShowLobbyHome(const CString& sessionKeyText) override;
  void EnterRoomNode(int roomId) override;
};

// The search text as the lobby gets it: blanks trimmed from both ends and
// every space inside removed.
CString NormalizeSearchText(const CString& text);

class CLobbyListWnd : public CWnd {
 public:
  static constexpr UINT kControlId = 3002;
  static constexpr UINT kSearchEditId = 400;
  static constexpr UINT kSearchButtonId = 401;
  static constexpr UINT kFriendsButtonId = 402;
  static constexpr UINT_PTR kBlinkTimer = 1000;

  CLobbyListWnd();
  ~CLobbyListWnd() override;

  void SetOwner(ILobbyListOwner* owner) { m_pOwner = owner; }
  void ClearTree();
  void FillTree(const RoomTreeNode& root);
  void StartFriendBlink();
  void ShowHallHome(const CString& sessionKeyText);
  // The category tabs (the lobby's start page gives them).
  void ReplaceTabs(const std::vector<LobbyListTab>& tabs) { m_tabs = tabs; }
  const std::vector<LobbyListTab>& Tabs() const { return m_tabs; }
  // The contact panel the friends button swaps with the tree (a child of
  // this window made by the contacts); none: the tree always stays.
  void SetContactPanel(CWnd* panel) { m_pContactPanel = panel; }
  bool ContactsShownFlag() const { return m_bContactsShown != 0; }
  bool ContactsVisible() const;
  CBMPButton& FriendsButton() { return m_btnFriends; }
  // The search as button 401 and Enter run it.
  void RunSearch();

  CRoomListCtrlTree& Tree() { return m_tree; }
  // The search box, made once the list has painted; asking for it makes it
  // at once when that has not come yet.
  CPromptEdit& SearchBox();
  void CreateSearchBox();
  const std::map<int, std::wstring>& NodeMap() const { return m_nodeMap; }
  const RoomListNode& HallNode() const { return m_hallNode; }
  // Where LocalNode.xml is read from (next to the program by default).
  void SetLocalNodeFile(const CString& path) { m_strLocalNodeFile = path; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  static constexpr UINT kMakeSearchBoxMessage = WM_USER + 0x3A1;
  void PlaceSearchBox();
  void EnterNode(int id, const std::u16string& link);
  void AddLocalNodes(int& position);

  RoomListNode m_hallNode;
  CCriticalSection m_lock;
  CRoomListCtrlTree m_tree;
  std::map<int, std::wstring> m_nodeMap;
  int m_bContactsShown = 0;
  CWnd* m_pContactPanel = nullptr;
  CBMPButton m_btnSearch;
  CBMPButton m_btnFriends;
  CPromptEdit m_edit;
  bool m_bSearchBoxPosted = false;
  CBitmapEx m_bmpSearchText;
  CBitmapEx m_bmpSearchFrame;
  CBitmapEx m_bmpHallIcon;
  CBitmapEx m_bmpListBack;
  ILobbyListOwner* m_pOwner = nullptr;
  NullLobbyListOwner m_defaultOwner;
  CString m_strLocalNodeFile;
  std::vector<LobbyListTab> m_tabs;
};
