// The room toolbar (panel slot 8) and its overflow panel: the chat-target
// box, the whisper check box, the row of tool buttons, the invisibility
// buttons and the buy-VIP area. The decisions live in InputLogic
// (LayoutToolbar, LayoutOverflowPanel, OverflowPanelPlace, ChatTargetList);
// these windows draw them and forward clicks. Commands of features that
// later work provides (red packets, interactive apps, the rank pop-up, the
// lobby's phone page) go through IToolBarFeatures.
#pragma once

#include <map>
#include <memory>

#include <BMPButton.h>
#include <ComBoxEx.h>
#include <GdiPlusCheckBox.h>
#include <GifImage.h>
#include <MemoryDC.h>
#include <PPToolTip.h>
#include <SwitchButton.h>

#include "ChatRoomContext.h"
#include "FacePicker.h"
#include "InputLogic.h"

namespace chat {

// What the toolbar asks of features outside the chat. Every default logs
// once and does nothing.
class IToolBarFeatures {
 public:
  virtual ~IToolBarFeatures() = default;
  virtual void OpenRedPackets();       // 1520
  virtual void OpenInteractiveApps();  // 1521
  // 1518: the room's VIP check, rank refresh and the rank pop-up above the
  // button (its window rectangle in screen coordinates).
  virtual void ShowRankList(const RECT& buttonScreenRect);
  virtual void OpenPhonePage();  // 1519: the lobby's phone page
  // The red packet of a chat link (its guid) and the red-packet gift's page.
  virtual void OpenGetRedPacket(const CString& guid);
  virtual void OpenSendRedPacket();
};
IToolBarFeatures& NullToolBarFeatures();

// The whisper state and the level rule the toolbar shares with the chat.
bool IsHighLevel(const TUserData* own);  // second level or user level 23 or more

class CToolBarWnd;

// The overflow panel (template 2007): copies of the buttons that did not fit.
class CToolBarWndEx : public CDialog {
 public:
  CToolBarWndEx();
  void SetToolBar(CToolBarWnd* toolbar) { m_toolbar = toolbar; }
  void SetRoom(IChatRoom* room) { m_room = room; }
  void ResetOverflow();
  void SetInOverflow(int key, int flag) { m_inOverflow[key] = flag; }
  int IsInOverflow(int key) const;
  const std::map<int, int>& Map() const { return m_inOverflow; }
  CBMPButton* Button(int id);
  // Lays the buttons out and shrinks the strip to them.
  void Relayout();

 protected:
  CSize InitialSize() const override { return CSize(100, 31); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }

 private:
  CToolBarWnd* m_toolbar = nullptr;
  IChatRoom* m_room = nullptr;
  std::map<int, int> m_inOverflow;
  std::map<int, std::unique_ptr<CBMPButton>> m_buttons;
  bool m_laying = false;
};

class CToolBarWnd : public CWnd {
 public:
  CToolBarWnd();
  ~CToolBarWnd() override;
  // 1 V, 2 H, 3 T (compact), 4 H2, 5 C; set before the window is created.
  void SetLayoutKind(int kind) { m_layoutKind = kind; }
  int GetLayoutKind() const { return m_layoutKind; }
  // The room for the toolbar and its pop-ups.
  void SetRoom(IChatRoom* room);
  void SetRoomForChildren(IChatRoom* room) { SetRoom(room); }
  void SetFeatures(IToolBarFeatures* features) { m_features = features ? features : &NullToolBarFeatures(); }
  // Where the face windows find their files (tests; the installation's by default).
  void SetFaceFiles(FaceFiles files, const CString& recentPath);

  // ---- what the chat and the room read and call ----
  std::int64_t GetChatTarget() const { return m_targets.GetChatTarget(); }
  // The toolbar's red-packet pages opened from outside it (a chat link, the
  // red-packet gift).
  void OpenGetRedPacket(const CString& guid) { m_features->OpenGetRedPacket(guid); }
  void OpenSendRedPacket() { m_features->OpenSendRedPacket(); }
  bool IsWhisper() const { return m_whisper != 0; }
  void UpdateChatTarget(const TUserData& user, bool add, bool select);
  // A member entered: when he is the chosen target who left, the box
  // shows him again.
  void ChatTargetReturned(const TUserData& user);
  void SetPublicChatDisabled(bool disabled);
  void UpdateInvisibleButtons();
  POINT GetInviteAnchor() const;
  // The private-chat button the new-whisper notice points at (the secondary
  // pane's show-private button), a tool of the tip without text.
  void SetPrivateChatButton(CWnd* button);
  // WM_ROOM_NEWBOTTOMLINE while the private view is hidden: the notice at
  // the private-chat button; taken down when the view opens.
  void ShowNewWhisperNotice();
  void HideNewWhisperNotice();
  CPPToolTip& Tip() { return m_tip; }
  // Timer 501's work: the face picker and the recent faces get their windows.
  void CreateFaceWindows();
  void OpenFacePicker();
  void ShowRecentFaces();

  // ---- for tests and the review pictures ----
  const ChatTargetList& Targets() const { return m_targets; }
  CComBoxEx& TargetBox() { return m_targetBox; }
  CGdiPlusCheckBox& WhisperBox() { return m_check; }
  CBMPButton* Button(int id);
  CToolBarWndEx& Overflow() { return m_ex; }
  CToolFaceDlg& FacePicker() { return m_faces; }
  CUsedFaceDlg& RecentFaces() { return m_recent; }
  const ToolbarLayout& Layout() const { return m_layout; }
  void ToggleOverflowPanel();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void Post(UINT message, WPARAM wParam, LPARAM lParam);
  void SyncTargetBox();
  void ShowWhisperState();
  int ChargeWidth() const;
  CRect BuyVipRect() const;

  int m_layoutKind = 1;
  int m_whisper = 0;
  IChatRoom* m_room = nullptr;
  IToolBarFeatures* m_features;
  ChatTargetList m_targets;
  CComBoxEx m_targetBox;
  CGdiPlusCheckBox m_check;
  std::map<int, std::unique_ptr<CBMPButton>> m_buttons;  // the row, 1127, 1522, 1523
  bool m_fontLatched = false;
  ToolbarLayout m_layout;
  CPPToolTip m_tip;
  CWnd* m_privateButton = nullptr;
  CBackdrop m_backdrop;  // the background picture stretched over the bar
  CGifImage m_buyVip;
  bool m_buyVipTried = false;
  bool m_overBuyVip = false;
  CToolFaceDlg m_faces;
  CUsedFaceDlg m_recent;
  CToolBarWndEx m_ex;
};

}  // namespace chat
