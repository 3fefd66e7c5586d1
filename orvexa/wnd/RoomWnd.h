// The room window, its layout windows and the room's own frame dialog.
#pragma once

#include <array>
#include <map>
#include <memory>

#include "BaseDlg.h"
#include "BitmapEx.h"
#include "IAppFrame.h"
#include "LayoutGeometry.h"
#include "RoomLogicLink.h"
#include "RoomOwner.h"
#include "UIStore.h"
#include "records/Records.h"

#include <platform/window.h>

class CSplitterControl;
class CBMPButton;
class CTipsWnd;
struct SysConfig;

constexpr UINT WM_ROOM_CHATLINK = WM_USER + 30;
constexpr UINT WM_ROOM_SHOWFRAME = WM_USER + 114;
constexpr UINT WM_ROOM_MOVED = WM_USER + 145;
constexpr UINT WM_ROOM_IPLOCATION = WM_USER + 155;
constexpr UINT WM_ROOM_TOOLMENU = WM_USER + 124;

class CMenuXP;

// The room line template every announced line is put into.
CString WrapRoomLine(const CString& html);
// A nickname for a line: trimmed, first 10 characters, escaped.
CString MakeNickHtml(const CString& name);
// Room ids 10000-19999 and 40000-49999 are the special rooms.
bool IsOrdinaryRoomId(int roomId);
// The game id of a game link ("game??rid=..&..."); 0 without "rid".
std::int64_t ParseGameLinkRoomId(const CString& text);

class ILayoutBase {
 public:
  virtual ~ILayoutBase() = default;
  virtual void ShowFontBar(BOOL) {}
  virtual void ShowCheckWnd(BOOL) {}
  virtual void ShowLuckyReward(BOOL) {}
  virtual void ShowTips(BOOL, CString) {}
  virtual void ShowLayout(BOOL) {}
  virtual void MoveLayout(int x, int y, int width, int height) = 0;
};

// The layout window of a room style; the six classes differ only in style.
class UILayoutWnd : public CWnd, public ILayoutBase, public IRoomOwner {
 public:
  explicit UILayoutWnd(int style);
  ~UILayoutWnd() override;

  void ShowFontBar(BOOL show) override;
  void ShowCheckWnd(BOOL show) override;
  void ShowLuckyReward(BOOL show) override;
  void ShowTips(BOOL show, CString text) override;
  void ShowLayout(BOOL show) override;
  void MoveLayout(int x, int y, int width, int height) override;

  UIStore* GetStore() const { return m_store.get(); }
  int GetStyle() const { return m_style; }
  BOOL IsFontBarShown() const { return m_fontBar; }
  BOOL IsCheckWndShown() const { return m_luckyPick; }
  int GetSplitterOffset() const { return m_splitterOffset; }
  int GetSelectedTab() const { return m_selectedTab; }
  CBMPButton* GetTabButton(int command) const { return command == 100 ? m_tabMembers.get() : m_tabGifts.get(); }
  void AddSplitterOffset(int delta);
  // The placement for the current client size and switches.
  LayoutPlacement ComputePlacement() const;
  void RecalcLayout();
  CString GetTipsText() const;
  CTipsWnd* GetTipsWnd() const { return m_tips.get(); }
  // The active-video button of a room with a performance microphone.
  void ShowActiveVideoButton(BOOL show);
  CWnd* GetActiveVideoButton() const;

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool HasSplitter() const { return m_style == 0 || m_style == 1 || m_style == 4 || m_style == 5; }
  void ReshowChatPanes();
  void PaintVideoRowFrame(CDC& dc, int x0);
  int m_style;
  std::unique_ptr<UIStore> m_store;
  std::unique_ptr<CSplitterControl> m_splitter;
  std::unique_ptr<CTipsWnd> m_tips;
  std::unique_ptr<CBMPButton> m_activeVideo;
  // The ten-room layout's member and gift tabs (commands 100 and 101).
  std::unique_ptr<CBMPButton> m_tabMembers, m_tabGifts;
  BOOL m_fontBar = FALSE;
  BOOL m_luckyPick = FALSE;
  BOOL m_luckyStrip = FALSE;
  BOOL m_tipsShown = FALSE;
  int m_splitterOffset = 0;
  int m_selectedTab = 100;  // ten-room tabs
  // The horizontal layout's frame behind its video row.
  CBitmapEx m_videoRowFrame;
  bool m_videoRowFrameLoaded = false;
};

class UILayoutWndV : public UILayoutWnd {
 public:
  UILayoutWndV() : UILayoutWnd(0) {}
};
class UILayoutWndH : public UILayoutWnd {
 public:
  UILayoutWndH() : UILayoutWnd(1) {}
};
class UILayoutWndT : public UILayoutWnd {
 public:
  UILayoutWndT() : UILayoutWnd(2) {}
};
class UILayoutWndG : public UILayoutWnd {
 public:
  UILayoutWndG() : UILayoutWnd(3) {}
};
class UILayoutWndH2 : public UILayoutWnd {
 public:
  UILayoutWndH2() : UILayoutWnd(4) {}
};
class UILayoutWndC : public UILayoutWnd {
 public:
  UILayoutWndC() : UILayoutWnd(5) {}
};

class CChatRoomWnd : public CWnd, public IAppFrame, public IRoomWindow {
 public:
  // WM_COMMAND of the favourite controls (lParam 1 add, 0 remove), passed to
  // the host as "Collect_ROOM".
  static constexpr UINT kCollectRoomCommand = 52829;

  explicit CChatRoomWnd(int style);
  ~CChatRoomWnd() override;

  // IAppFrame
  void SetData(CString key, void* value) override;
  HWND GetHwnd() override { return m_hWnd; }
  void Connect() override;
  void SetHostCallback(AppCommandCallback callback) override { m_host = callback; }
  int GetRoomType() override { return m_roomType; }
  const AppModuleEntry* GetEntryTable() override;
  int IsFrameDialog() override { return m_frameDialog; }
  void SetFrameDialog(int frameDialog) { m_frameDialog = frameDialog; }

  // IRoomWindow
  HWND GetRoomHwnd() override { return m_hWnd; }
  UIStore* GetUIStore() override;
  void AddChatLine(const CString& html, int lineType) override;
  void HostCommand(const CString& command, std::intptr_t param) override;
  void SetTabText(const CString& text) override;
  int GetRoomId() override { return m_roomId; }
  const TUserData* GetOwnUser() override { return m_ownUser; }
  CString GetSessionId() override { return m_sessionId; }
  BOOL IsRoomHidden() override;

  ILayoutBase* GetLayout();
  UILayoutWnd* GetLayoutWnd() { return m_layout.get(); }
  int GetStyle() const { return m_style; }
  BOOL IsOrdinaryRoom() const { return IsOrdinaryRoomId(m_roomId); }
  BOOL RequireVip(const CString& refusalText);
  BOOL CanExchangeScore() const;
  // Flashes the room's top window: its own frame dialog, else the
  // application's main window.
  void FlashFrameWindow();
  // After a login: a guest or a registered user on a first sign-in, whom
  // no room has guided yet, gets the three-step guide over the main window,
  // and the host hears "SHOW_ROOM_GUIDE". True when shown.
  bool ShowRoomGuide();
  // The host's "inroom_msg": shown as a card in the horn strip after each login.
  const CString& InRoomMessage() const { return m_inRoomMsg; }
  class CRoomGuideWnd* GetRoomGuide() const {
    return m_guide.get();
  }
  // Logs what is missing of the own record: none, not in the user table
  // (`tableRecord` null), or no chat input.
  void CheckOwnUserData(const TUserData* tableRecord);
  static BOOL IsOfficialUser(const TUserData* user);
  // The room's frame is about to be destroyed, with every window of the
  // room still there: the logic shows the room's gift history when it holds
  // records (modally; the frame goes once it is dismissed).
  void BeforeFrameCloses();
  // Whether one of the window's own message handlers is running (a dialog
  // it opened may be up there): its destruction waits until they return.
  bool InHandler() const { return m_depth > 0; }
  const std::array<PanelBox, 10>& GetVideoSlots() const { return m_videoSlots; }
  // The screen place of floating-video slot `index`: its rectangle from the
  // corner of the room's client area.
  POINT FloatSlotPlace(int index) const;
  // Whether a window is the room's web page (slot 20) or inside it.
  bool IsInWebPage(HWND hwnd);
  // The address the game room's page opens, from the keyed data.
  CString GameRoomPageUrl() const;
  IRoomLogic* GetLogic() { return m_logic.get(); }
  // The chat settings menu (tool menu 1): a chosen item flips its setting
  // and the settings are saved; closed without a choice changes nothing.
  // The chosen command, 0 for none.
  UINT ShowChatSettingsMenu();
  // Tests choose for the user (the menu as built, returns the command).
  // The lobby window the pages a room asks the lobby for are posted to
  // (null when the room was opened without one).
  HWND LobbyHwnd() const { return m_lobbyHwnd; }
  void SetMenuChooser(UINT (*chooser)(CMenuXP& menu)) { m_menuChooser = chooser; }
  // Opens a menu at the cursor (or asks the tests' chooser); the chosen
  // command, 0 for none.
  UINT TrackMenu(CMenuXP& menu);
  // A room message through the room's table: the window's own handlers,
  // then the logic's, then the later features' (payload freed, logged
  // once). True when a row of the table took it.
  bool DispatchRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  const CString& GetGameUrl() const { return m_gameUrl; }
  // The room picture's base and the picture upload page ("roompic", "uploadroompic").
  const CString& GetRoomPicBase() const { return m_roomPic; }
  const CString& GetUploadPageUrl() const { return m_uploadRoomPic; }
  // The room's games by name ("GAME_INFO", the lobby's map copied).
  const std::map<CString, IE_GAMEINFO>& GetGames() const { return m_games; }
  // The site configuration, the level-card and the rating pages the host
  // handed over ("sysconfig", "grade_Info", "VOTESCORE_URL").
  const SysConfig* GetSysConfig() const { return m_sysConfig; }
  const CString& GetGradeInfoUrl() const { return m_gradeInfo; }
  const CString& GetVoteScoreUrl() const { return m_voteScoreUrl; }
  // A member's song list in the song manager, a game invitation to a member
  // (the game center's page), a game page of a chat link and the customer
  // rating: the room's song and game parts do them (room messages 3210 to
  // 3215).
  void RequestSongList(int userId) { SendMessage(WM_USER + 3210, static_cast<WPARAM>(userId), 0); }
  void InviteUserToGame(int userId) { SendMessage(WM_USER + 3211, static_cast<WPARAM>(userId), 0); }
  void OpenGamePage(const CString& link) { SendMessage(WM_USER + 3212, 0, reinterpret_cast<LPARAM>(&link)); }
  void ShowVoteScoreDlg(int targetId) { SendMessage(WM_USER + 3214, static_cast<WPARAM>(targetId), 0); }
  // A game chosen for the invitation the game center prepares (a "gameid="
  // link): sent when a member is being invited.
  void SendGameInvite(const CString& gameId) { SendMessage(WM_USER + 3215, 0, reinterpret_cast<LPARAM>(&gameId)); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool HandleWindowRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void NavigateWebPage(const CString& url);
  int m_style;
  int m_roomId = 0;
  int m_roomType = 0;
  int m_frameDialog = 0;
  AppCommandCallback m_host = nullptr;
  const TUserData* m_ownUser = nullptr;
  CString m_ownText;
  std::int64_t m_ownPoints = 0;
  std::int64_t m_ownCoins = 0;
  CString m_sessionId;
  CString m_voteScoreUrl, m_inRoomMsg, m_roomPic, m_uploadRoomPic, m_gradeInfo, m_msgAuthUrl, m_gameUrl;
  const SysConfig* m_sysConfig = nullptr;
  void* m_keywordFilter = nullptr;
  std::unique_ptr<UILayoutWnd> m_layout;
  std::unique_ptr<IRoomLogic> m_logic;
  std::array<PanelBox, 10> m_videoSlots{};
  bool m_connected = false;
  UINT (*m_menuChooser)(CMenuXP& menu) = nullptr;
  HWND m_lobbyHwnd = nullptr;
  std::map<CString, IE_GAMEINFO> m_games;
  std::unique_ptr<class CRoomGuideWnd> m_guide;
  int m_depth = 0;
};

// The room's own top-level frame (room style 3): a room dialog (icon,
// caption band, close button) holding the room window.
class CChatRoomDlg : public CBaseDlg, public IAppFrame {
 public:
  CChatRoomDlg();
  ~CChatRoomDlg() override;

  void SetData(CString key, void* value) override;
  HWND GetHwnd() override { return m_hWnd; }
  void Connect() override;
  void SetHostCallback(AppCommandCallback callback) override;
  int GetRoomType() override;
  const AppModuleEntry* GetEntryTable() override;
  int IsFrameDialog() override;

  void SetRoom(CChatRoomWnd* room) { m_room.reset(room); }
  CChatRoomWnd* GetRoom() const { return m_room.get(); }
  const CString& GetTitle() const { return m_title; }
  // Whether one of the dialog's own handlers is running (its close button's
  // handler asks the host, which ends the frame from inside it).
  bool InHandler() const { return m_depth > 0; }

 protected:
  // An application window with its own minimise and maximise (a task-bar
  // entry), not a dialog kept over another window.
  DWORD DialogStyle() const override { return WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; }
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  void OnPaint() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override {}
  void OnOK() override {}

 private:
  std::unique_ptr<CChatRoomWnd> m_room;
  AppCommandCallback m_host = nullptr;
  std::unique_ptr<CBMPButton> m_minButton;
  std::unique_ptr<CBMPButton> m_maxButton;
  CString m_title;
  int m_depth = 0;
};

// The module's entry points as C++ functions (RoomModule.cpp exports them by
// name); the frame counter they keep.
IAppFrame* RoomCreateAppFrame(HWND parent, int style);
void RoomDestroyAppFrame(IAppFrame* frame);
const AppModuleEntry* RoomModuleEntry();
int RoomFrameCount();
