// The room logic's view of everything around it: the panes and the member
// panel of the room window, the lobby (host), the room's server session, the
// window's timers, posting to the window from another thread, and the clock.
//
// The room window's glue implements every method of these (they are pure, so
// a port left unfilled does not compile) and hands them to RoomCore; tests
// hand in recording fakes. A port the window does not hand in at all is
// replaced by its No... stand-in below, which logs once (per interface and
// method) and does nothing.
//
// Texts given to the panes are finished HTML: outside texts in them are
// already escaped (HtmlEscape) by the room logic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/UserData.h"
#include "QnComSession/RvComSession.h"
#include "records/Records.h"

namespace room {

// Logs "<what> is not connected" once per distinct text for the process.
void LogMissingOnce(const char* what);

class IRoomPanes {
 public:
  virtual ~IRoomPanes() = default;
  // Chat view (panel 18) and public view (panel 16) with a line type.
  virtual void AppendPublic(const std::wstring& html, int lineType) = 0;
  // Chat view (panel 18) and second pane (panel 17) with a line type.
  virtual void AppendBottom(const std::wstring& html, int lineType) = 0;
  // The room's chat-line entry (line, type, banner padding).
  virtual void AddChatLine(const std::wstring& html, int lineType, int padding) = 0;
  // A system message (chat line type 13).
  virtual void AddSystemMessage(const std::wstring& html) = 0;
  // A system tip in a colour ("#5BB2F4").
  virtual void AddSystemTip(const std::wstring& text, const std::wstring& colour) = 0;
  // Show the room notices (their texts as the room's managers wrote them;
  // the chat's list escapes them, once) on a chat line type.
  virtual void AddRoomNoticeList(const std::vector<std::wstring>& notices, int lineType) = 0;
  // The chat input's prompt while it is empty.
  virtual void SetChatPlaceholder(const std::wstring& text) = 0;
  // Layout operations: the performance-microphone part, the lucky strip
  // (when it exists and is visible), the layout's tip (0 and "" clear it).
  virtual void ShowPerformanceMic(bool show) = 0;
  virtual void HideLuckyStrip() = 0;
  virtual void SetLayoutTip(int kind, const std::wstring& text) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomPanes : public IRoomPanes {
 public:
  void AppendPublic(const std::wstring& html, int lineType) override;
  void AppendBottom(const std::wstring& html, int lineType) override;
  void AddChatLine(const std::wstring& html, int lineType, int padding) override;
  void AddSystemMessage(const std::wstring& html) override;
  void AddSystemTip(const std::wstring& text, const std::wstring& colour) override;
  void AddRoomNoticeList(const std::vector<std::wstring>& notices, int lineType) override;
  void SetChatPlaceholder(const std::wstring& text) override;
  void ShowPerformanceMic(bool show) override;
  void HideLuckyStrip() override;
  void SetLayoutTip(int kind, const std::wstring& text) override;
};

// The member panel (panel 10). It keeps copies or ids, never pointers into
// the user table: a re-enter replaces the table's record.
class IMemberPanel {
 public:
  virtual ~IMemberPanel() = default;
  virtual void SetUsers(const std::vector<TUserData>& users) = 0;
  // The whole list at once (entering a room), in the member order: the
  // records are the user table's own, valid only during the call, so the
  // panel copies what it keeps and never the pointers. The default hands
  // copies to SetUsers.
  virtual void SetUserList(const std::vector<const TUserData*>& users) = 0;
  virtual void AddUsers(const std::vector<TUserData>& users) = 0;
  virtual void AddUser(const TUserData& user) = 0;
  virtual void AddOrUpdateUser(const TUserData& user) = 0;
  virtual void RemoveUser(std::int64_t userId) = 0;
  virtual void ClearUsers() = 0;
  virtual void SetTitlePicture(std::int64_t userId, const std::wstring& path, const std::wstring& titleName) = 0;
  virtual void RemoveTitlePicture(std::int64_t userId) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoMemberPanel : public IMemberPanel {
 public:
  void SetUsers(const std::vector<TUserData>& users) override;
  void SetUserList(const std::vector<const TUserData*>& users) override;
  void AddUsers(const std::vector<TUserData>& users) override;
  void AddUser(const TUserData& user) override;
  void AddOrUpdateUser(const TUserData& user) override;
  void RemoveUser(std::int64_t userId) override;
  void ClearUsers() override;
  void SetTitlePicture(std::int64_t userId, const std::wstring& path, const std::wstring& titleName) override;
  void RemoveTitlePicture(std::int64_t userId) override;
};

// The lobby behind the host callback, and the main window.
class IRoomHost {
 public:
  virtual ~IRoomHost() = default;
  // A host command ("GET_NEW_IP", "PASSWORDERR", ...); the room id is added
  // by the implementation.
  virtual void Command(const wchar_t* command, std::intptr_t value) = 0;
  // WM_USER+154 (wParam 0, lParam) to the main window.
  virtual void NotifyMainWindow(int lParam) = 0;
  // The client's message box with the caption "提示", shown without blocking
  // the caller; when the user closes it the window posts WM_USER+154 with
  // lParam 5. `link` names a link text and address, empty for none.
  virtual void ShowPromptBox(const std::wstring& text, const std::wstring& linkText, const std::wstring& linkUrl) = 0;
  // Connect of the room's own IAppFrame (a new dial, then the connect event).
  virtual void Reconnect() = 0;
  // The room's tab text (the dialog's tab strip, or "ADD_APP_TAB_ITEM").
  virtual void AddTabItem(const std::wstring& text) = 0;
  // Posts WM_COMMAND with the id to the room window.
  virtual void PostCommand(unsigned id) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomHost : public IRoomHost {
 public:
  void Command(const wchar_t* command, std::intptr_t value) override;
  void NotifyMainWindow(int lParam) override;
  void ShowPromptBox(const std::wstring& text, const std::wstring& linkText, const std::wstring& linkUrl) override;
  void Reconnect() override;
  void AddTabItem(const std::wstring& text) override;
  void PostCommand(unsigned id) override;
};

// The room's server session.
class IRoomTransport {
 public:
  virtual ~IRoomTransport() = default;
  virtual bool HasTransport() const = 0;
  // Sends a request; `loginHeader` sends it with the context header
  // {0x5A, 0}. Returns the transport's result (-1 without a transport).
  virtual int Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) = 0;
  // Ends the current connection; the session stays.
  virtual void Close() = 0;
  // Whether an envelope comes from the current transport of the session
  // (RvComSession::IsCurrent); stale ones are freed unhandled.
  virtual bool IsCurrent(const RvComEnvelope& envelope) const = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomTransport : public IRoomTransport {
 public:
  bool HasTransport() const override;
  int Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) override;
  void Close() override;
  bool IsCurrent(const RvComEnvelope& envelope) const override;
};

// Window timers of the room window.
class IRoomTimers {
 public:
  virtual ~IRoomTimers() = default;
  virtual void SetTimer(unsigned id, unsigned milliseconds) = 0;
  virtual void KillTimer(unsigned id) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomTimers : public IRoomTimers {
 public:
  void SetTimer(unsigned id, unsigned milliseconds) override;
  void KillTimer(unsigned id) override;
};

// Posting to the room window; callable from any thread. False when the
// window is gone.
class IRoomPoster {
 public:
  virtual ~IRoomPoster() = default;
  virtual bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomPoster : public IRoomPoster {
 public:
  bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
};

// A monotonic 64-bit millisecond clock; callable from any thread.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::uint64_t NowMs() const;
  // Local wall time in seconds since 1970 (the server-time offset).
  virtual std::int64_t WallSeconds() const;
};

// The signed-in user's room display settings (room.dat [Room]) as far as
// the room logic reads them.
class IRoomSettingsView {
 public:
  virtual ~IRoomSettingsView() = default;
  virtual bool ChatComeInBlocked() const = 0;  // bChatComeIn
  virtual bool TwoWindowMode() const = 0;      // bTwoChatWndMode
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoRoomSettingsView : public IRoomSettingsView {
 public:
  bool ChatComeInBlocked() const override;
  bool TwoWindowMode() const override;
};

// Whether the machine has a network (the watchdog's loss report); any thread.
class INetworkProbe {
 public:
  virtual ~INetworkProbe() = default;
  virtual bool IsNetworkAlive() const = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoNetworkProbe : public INetworkProbe {
 public:
  bool IsNetworkAlive() const override;
};

}  // namespace room
