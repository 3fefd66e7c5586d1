// The main frame's own workings apart from its caption and painting: the
// tab strip, the open frames, the content window shown, room entry with its
// password prompt, and the host commands of the frames. CMainFrameWnd holds
// one; tests drive one over a plain parent window.
#pragma once

#include <memory>

#include <platform/window.h>

#include "frame/AppTabWnd.h"
#include "frame/FrameLogic.h"
#include "frame/HostCommands.h"
#include "frame/RoomEntry.h"

// Messages the frame side posts to itself (room entry runs outside the
// callbacks that asked for it), and the frame's other messages.
inline constexpr UINT WM_APPFRAME_SHOW = WM_USER + 114;           // 1138: wParam 5 shown, 0 hidden
inline constexpr UINT WM_MAINFRAME_NOTICE = WM_USER + 154;        // 1178
inline constexpr UINT WM_ROOM_FRAMESHOWN = WM_USER + 328;         // 1352
inline constexpr UINT WM_MAINFRAME_COLLECTDONE = WM_USER + 1410;  // the favourite-room fetch ended (owned task)

// The lobby as room entry sees it when there is none to ask: not connected,
// no user; it logs once.
class NullRoomEntryLobby : public IRoomEntryLobby {
 public:
  bool IsLoginConnected() override;
  int SendLoginRequest(std::uint32_t, const records::MsgRecord*, void*) override { return -1; }
  TUserData* OwnUser() override { return &m_user; }
  CString SessionKeyText() override { return CString(); }
  SysConfig* Settings() override { return &m_settings; }
  int Ipclass() override { return 0; }
  void* KeywordFilter() override { return nullptr; }
  CString PasswordDigest() override;
  void ShowFailure(const CString& text) override;
  void PromptVisitorReg() override;
  void ShowRegistrationPrompt() override;
  void PromptUserAuth() override;
  HWND LobbyWindow() override { return nullptr; }

 private:
  TUserData m_user;
  SysConfig m_settings;
};

// The room password prompt as a modal CRoomPwdDlg.
class RoomPwdPrompt : public IRoomPasswordPrompt {
 public:
  std::optional<CString> Ask(HWND owner) override;
};

class MainFrameCore : public IFrameHost, public IHostCommandTarget {
 public:
  // `frame` is the main window (parent of the strip and of the frames);
  // `lobby` the lobby window shown when no frame is. The lobby interface
  // and the prompt must outlive the core.
  MainFrameCore(CWnd* frame, HWND lobby, IRoomEntryLobby& lobbyLink, IRoomPasswordPrompt& prompt,
                AppModuleTable::Resolver resolver = {});
  ~MainFrameCore() override;

  // Creates the tab strip (clicks to the main frame) at (2, 2), 600 x 30.
  void CreateTabStrip();
  CAppTabWnd& TabStrip() { return m_tabs; }
  FrameRegistry& Registry() { return m_registry; }
  RoomEntryController& RoomEntry() { return m_entry; }
  HostCommandRouter& Router() { return m_router; }
  HWND Shown() const { return m_hShown; }
  HWND LobbyWindow() const { return m_hLobby; }
  void SetLobbyWindow(HWND lobby);

  // Places the shown window in the content area of a client of cx x cy.
  void PlaceContent(int cx, int cy);
  void CloseFrame(HWND hwnd) { m_registry.CloseFrame(hwnd, m_hShown); }
  void CloseFramesByType(int style) override;
  void CloseRoomFrames();
  // A key on its way to a window of the main frame: Escape closes every
  // room and game frame, one after the other, and the lobby shows again
  // (true: used up). With none open it is left to the window that has the
  // keyboard. A pop-up open over the frame took its Escape before.
  bool TakeEscape(const MSG& msg);
  void CloseAllFrames();
  // The close button's prompt result carried out; returns the choice.
  ExitChoice CarryOutExitChoice(int result);
  // Whether a room or web frame counts as shown for the exit prompt.
  bool FrameShown() const;
  // A lobby's messages the frame side handles (room entry, tabs, notices):
  // true when the message was one of them.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // IFrameHost
  HWND MainWindow() override;
  IAppFrame* FindFrameByRoomId(int roomId) override { return m_registry.FindFrameByRoomId(roomId); }
  void AddAppFrame(HWND hwnd, IAppFrame* frame) override { m_registry.AddAppFrame(hwnd, frame); }
  void AddAppTab(HWND hwnd, const CString& title, int hasClose, int hasFavourite, int mode) override;
  void RegisterRoomFrame(int roomId, HWND hwnd) override { m_registry.RegisterRoomFrame(roomId, hwnd); }
  void ShowAppFrame(HWND hwnd) override;
  void BringToTop(HWND hwnd) override;
  void ShowModuleMissing() override;

  // IHostCommandTarget
  void PostLobby(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostLobbyText(UINT message, WPARAM wParam, std::wstring text) override;
  void PostRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostRoomEntryText(UINT message, WPARAM wParam, std::wstring text) override;
  void ForgetPendingRoom(int roomId) override { m_entry.ForgetPendingRoom(roomId); }
  void CloseFrameByRoomId(int roomId) override { m_registry.CloseFrameByRoomId(roomId, m_hShown); }
  void CollectRoom(int roomId, bool add) override;
  bool IsVisitor() override;
  void PromptVisitorReg() override;
  void ShowRegistrationPrompt() override;
  void PromptUserAuth() override;
  void SetRoomGuideFlag() override { m_bRoomGuide = true; }

  bool RoomGuideFlag() const { return m_bRoomGuide; }
  // The shown frame closed and the lobby came back (the first-use guide's
  // moment).
  std::function<void()> onShownFrameClosed;
  // Change account and quit go to these (the main window posts them).
  std::function<void()> onChangeUser;
  std::function<void()> onQuit;
  // The message boxes of the frame side (text, type); the default is the
  // skinned box owned by the main window.
  std::function<void(const CString&, UINT)> showBox;

 private:
  void Notify(const CString& text, UINT type);

  CWnd* m_pFrame;
  HWND m_hLobby;
  HWND m_hShown;
  IRoomEntryLobby& m_lobbyLink;
  CAppTabWnd m_tabs;
  FrameRegistry m_registry;
  AppModuleTable m_modules;
  RoomEntryController m_entry;
  HostCommandRouter m_router;
  bool m_bRoomGuide = false;
  CSize m_client{0, 0};
};
