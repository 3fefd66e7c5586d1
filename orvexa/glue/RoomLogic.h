// The logic of one room window: the room session (RvComSession) the room
// window's logic owns, the room core, the chat controller and the room
// media, and the thin adapters between their interfaces and the window.
//
// Everything here runs on the user-interface thread, except
// PosterPort::Post, which the heartbeat watchdog calls from its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "QnComSession/RvComSession.h"
#include "RoomLogicLink.h"
#include "room/FeatureRouter.h"
#include "ActiveVideoDlg.h"
#include "FloatVideoDlg.h"
#include "GlueSettings.h"
#include "GlueChat.h"
#include "GlueProps.h"
#include "GlueHorns.h"
#include "GlueSongsGames.h"
#include "GlueGifts.h"
#include "GlueMediaDlg.h"
#include "GlueVChat.h"
#include "MediaRoomHost.h"
#include "RoomMedia.h"
#include "RoomGlue.h"
#include "RoomNoticesGlue.h"
#include "chat/ChatController.h"
#include "chat/ChatPanels.h"
#include "chat/ChatRoomContext.h"
#include "proto/RoomLoginRecord.h"
#include "room/RoomCore.h"
#include <audio/WavSoundPlayer.h>

class CChatRoomWnd;
class IMemberPanel;
class UIStore;

namespace glue {

class RoomLogic;
class AdminPort;
class SettingsPort;
class PropsPort;

// The room's prompt box, shown from the window's own loop (an owned
// payload of kWmRoomPrompt).
struct RoomPrompt {
  CString text;
  CString linkText;
  CString linkUrl;
};
inline constexpr UINT kWmRoomPrompt = WM_USER + 3100;
// The gift panel's history button: the room's gift history dialog.
inline constexpr UINT kWmRoomGiftHistory = WM_USER + 146;

// What the adapters share: the window, its panels and the parts.
struct RoomParts {
  explicit RoomParts(IRoomWindow& w) : window(w) {}
  IRoomWindow& window;
  std::unique_ptr<RvComSession> session;
  std::unique_ptr<room::RoomCore> core;
  std::unique_ptr<chat::ChatController> chat;
  std::unique_ptr<media::RoomMedia> media;
  // The lobby's keyword filter as the chat reads it, following its reloads.
  RoomKeywords keywords;
  // The room's WAV player (the horn sound); made with the room, set up on
  // its first sound (GlueMedia.cpp).
  std::unique_ptr<WavSoundPlayer> sounds;
  // The performer windows and floating slots as the media sees them (the
  // logic's media port).
  media::IMediaPanels* mediaPanels = nullptr;
  // Room settings, the back office, the editors and the rank pop-up.
  SettingsPort* settings = nullptr;
  // Stamps, the bag and the rank page (their updates before the pop-up).
  PropsPort* props = nullptr;

  HWND Hwnd() const;
  UIStore* Store() const;
  CWnd* Panel(int slot) const;
  CChatRoomWnd* RoomWnd() const;
};

// room::IRoomPanes over the chat panes (through the chat's line delivery).
class PanesPort : public room::IRoomPanes {
 public:
  explicit PanesPort(RoomParts& parts) : m_parts(parts) {}
  void AppendPublic(const std::wstring& html, int lineType) override;
  void AppendBottom(const std::wstring& html, int lineType) override;
  void AddChatLine(const std::wstring& html, int lineType, int padding) override;
  void AddSystemMessage(const std::wstring& html) override;
  void AddSystemTip(const std::wstring& text, const std::wstring& colour) override;
  void AddRoomNoticeList(const std::vector<std::wstring>& notices, int lineType) override;
  void SetChatPlaceholder(const std::wstring& text) override;
  void HideLuckyStrip() override;
  void ShowPerformanceMic(bool show) override;
  void SetLayoutTip(int kind, const std::wstring& text) override;

 private:
  RoomParts& m_parts;
};

// room::IMemberPanel over the window's member panel (slot 10).
class MembersPort : public room::IMemberPanel {
 public:
  explicit MembersPort(RoomParts& parts) : m_parts(parts) {}
  void SetUsers(const std::vector<TUserData>& users) override;
  void SetUserList(const std::vector<const TUserData*>& users) override;
  void AddUsers(const std::vector<TUserData>& users) override;
  void AddUser(const TUserData& user) override;
  void AddOrUpdateUser(const TUserData& user) override;
  void RemoveUser(std::int64_t userId) override;
  void ClearUsers() override;
  void SetTitlePicture(std::int64_t userId, const std::wstring& path, const std::wstring& titleName) override;
  void RemoveTitlePicture(std::int64_t userId) override;

 private:
  ::IMemberPanel* Panel() const;
  RoomParts& m_parts;
};

// The lobby (host callback), the window's timers, posting to the window and
// the room settings the core reads.
class HostPort : public room::IRoomHost,
                 public room::IRoomTimers,
                 public room::IRoomPoster,
                 public room::IRoomSettingsView {
 public:
  HostPort(RoomParts& parts, RoomLogic& logic) : m_parts(parts), m_logic(logic) {}
  void Command(const wchar_t* command, std::intptr_t value) override;
  void NotifyMainWindow(int lParam) override;
  void ShowPromptBox(const std::wstring& text, const std::wstring& linkText, const std::wstring& linkUrl) override;
  void Reconnect() override;
  void AddTabItem(const std::wstring& text) override;
  void PostCommand(unsigned id) override;
  void SetTimer(unsigned id, unsigned milliseconds) override;
  void KillTimer(unsigned id) override;
  bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  bool ChatComeInBlocked() const override;
  bool TwoWindowMode() const override;
  // Shows the prompt (the client's message box), then tells the main
  // window, which closes the room.
  void RunPrompt(const RoomPrompt& prompt);

  // The window's handle, kept for the watchdog's thread (set once created).
  void SetHwnd(HWND hwnd) { m_hwnd.store(hwnd); }

 private:
  RoomParts& m_parts;
  RoomLogic& m_logic;
  std::atomic<HWND> m_hwnd{nullptr};
};

// room::IRoomTransport over the room session.
class SessionPort : public room::IRoomTransport {
 public:
  explicit SessionPort(RoomParts& parts) : m_parts(parts) {}
  bool HasTransport() const override;
  int Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) override;
  void Close() override;
  bool IsCurrent(const RvComEnvelope& envelope) const override;
  // Sends with a cookie and an optional header (the chat and media parts).
  int SendWith(std::uint32_t type, const records::MsgRecord& body, void* cookie, const qncom_context_header* header);

 private:
  RoomParts& m_parts;
};

// The media part: the dispatch's media handler, the media's view of the
// room and of its panels.
class MediaPort : public room::IMediaHandler, public media::IMediaRoomHost, public media::IMediaPanels {
 public:
  MediaPort(RoomParts& parts, SessionPort& session, ChatPort& chat)
      : m_parts(parts), m_session(session), m_chat(chat) {}

  // room::IMediaHandler
  void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  void OnTimer(unsigned id) override;
  void OnConnectionClosed() override;
  void OnUserLeft(std::int64_t userId) override;

  // media::IMediaRoomHost
  HWND RoomHwnd() override { return m_parts.Hwnd(); }
  std::int64_t OwnUserId() override;
  TUserData* FindUser(std::int64_t id) override;
  TUserData* SignedInUser() override { return m_parts.core->State().own; }
  std::vector<std::int64_t> UserIds() override;
  int SendRoomRequest(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                      const qncom_context_header* header) override;
  bool IsConnected() override;
  void AddPromptLine(const CString& html) override;
  void AddChatLine(const CString& html, int lineType) override;
  void AddSystemMessage(const CString& text) override;
  void AddSystemTip(const CString& text, const wchar_t* colour) override;
  CString FormatUserLink(const TUserData& user, const wchar_t* colour) override;
  CString GetResultCodeText(std::int32_t code) override;
  std::int64_t ClockOffset() override;
  bool AllowsMicQueue() override;
  bool HasPerformanceMic() override;
  CString MayorIdText() override;
  CString MayoressIdText() override;
  CString ThirdIdText() override;
  void RefreshMember(const TUserData& user) override;
  void SetMemberQueue(const std::vector<TUserData>& users) override;
  void SetMemberMicButton(int down) override;
  POINT FloatSlotPlace(int index) override;
  bool IsFrameMinimised() override;
  void RestoreFrame() override;
  void FlashFrame() override;
  void ShowLayoutTip(const CString& text) override;
  int TrackMenuAtCursor(const std::vector<std::pair<int, CString>>& entries) override;
  void LocateMember(std::int64_t userId) override;
  void SetVideoLevelIcon(media::IVideoSlot& slot, const TUserData& user) override;
  void OnOwnVisibilityChanged() override;
  void SetRoomTimer(UINT_PTR id, UINT ms) override;
  void KillRoomTimer(UINT_PTR id) override;
  int DeviceSettingInt(const wchar_t* key, int missing) override;
  CString DeviceSettingText(const wchar_t* key) override;
  int AudioSettingInt(const wchar_t* key) override;
  CString RoomDocumentsFolder() override;
  CString SkinFolder() override;
  CString SiteId() override;
  std::uint32_t LocalAddress() override { return 0; }

  // media::IMediaPanels
  int VideoWindowCount() override;
  media::IVideoSlot* VideoWindow(int index) override;
  media::IOptionSlot* OptionBar() override;
  HWND LocalPreview() override;
  media::IFloatSlot* FloatSlot(int index) override;
  media::ILiveSlot* LivePanel() override { return m_live.get(); }

  // The ten floating slot dialogs and the live-video panel, made hidden
  // with the room as parent.
  void CreateFloatSlots();
  void DestroyFloatSlots();
  // The room was resized: each slot in use that keeps its default
  // placement goes to its slot's place (no size or stacking change).
  void PlaceFloatSlots();
  media::CActiveVideoDlg* LiveDialog() { return m_live.get(); }
  CMediaDlg* MediaDialog() { return m_mediaDlg.get(); }
  // The live panel's and the media settings dialog's room messages: the
  // layout's active-video button, the frame hidden or shown again (looked
  // at, not taken), and the volume and mute messages the dialog applies.
  bool OnLiveMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  RoomParts& m_parts;
  SessionPort& m_session;
  ChatPort& m_chat;
  // A copy the media code may change; written back into the table.
  std::optional<TUserData> m_found;
  std::vector<std::unique_ptr<media::CFloatVideoDlg>> m_floats;
  std::unique_ptr<media::CActiveVideoDlg> m_live;
  std::unique_ptr<CMediaDlg> m_mediaDlg;
};

class RoomLogic : public IRoomLogic {
 public:
  RoomLogic(IRoomWindow& window, int style);
  ~RoomLogic() override;

  void SetData(const CString& key, void* value) override;
  void Connect() override;
  void OnPanelsCreated() override;
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnFrameClosing() override;
  void OnDestroy() override;
  void OnRoomSettingChanged(UINT command) override;
  void OnRoomSized() override { m_media.PlaceFloatSlots(); }

  // A new dial on the room's server list (re-login, IAppFrame::Connect).
  void Dial();
  room::RoomCore& Core() { return *m_parts.core; }
  RvComSession* Session() { return m_parts.session.get(); }
  ChatPort& Chat() { return m_chat; }
  // Member administration: the user menu and its requests.
  AdminPort& Admin() { return *m_admin; }
  PropsPort& Props() { return m_props; }
  // The gift panel's and the nobility bar's port.
  GiftPort& Gifts() { return m_gifts; }
  // Room settings and information, the back office, the editors, the rank pop-up.
  SettingsPort& SettingsAdmin() { return *m_settings; }
  HornPort& Horns() { return m_horns; }
  VChatFeature& VChat() { return m_vchat; }
  media::CActiveVideoDlg* LivePanel() { return m_media.LiveDialog(); }
  CMediaDlg* MediaDialog() { return m_media.MediaDialog(); }
  // The room's own WAV player (the horn sound).
  WavSoundPlayer* Sounds() { return m_parts.sounds.get(); }
  // The song requests, games and web windows of the room.
  SongsGamesGlue* SongsGames() { return m_songsGames.get(); }
  // The gift shows: lucky wins, the banner, the history (orvexa/gifts).
  gifts::RoomNoticesFeature& Notices() { return m_notices; }
  RoomNoticesPort& NoticesPort() { return m_noticesPort; }

 private:
  void ReplaceSession();

  int m_style;
  RoomParts m_parts;
  PanesPort m_panes;
  MembersPort m_members;
  HostPort m_host;
  SessionPort m_transport;
  ChatPort m_chat;
  MediaPort m_media;
  std::unique_ptr<AdminPort> m_admin;
  HornPort m_horns;  // the horn and shout composers (GlueHorns.cpp)
  GiftPort m_gifts;  // the gift panel, sending and the gift lines (GlueGifts.cpp)
  // The later features each add themselves here (gifts, stamps and bag,
  // administration, songs, games, horns).
  room::FeatureRouter m_features;
  PropsPort m_props;  // stamps, the bag, the rank page and the exchange
  // Room settings and information, the address answer and the back office.
  std::unique_ptr<SettingsPort> m_settings;
  // Song requests, games and the room's small web windows.
  std::unique_ptr<SongsGamesGlue> m_songsGames;
  RoomNoticesPort m_noticesPort{m_parts, m_panes};
  gifts::RoomNoticesFeature m_notices{m_noticesPort};
  VChatFeature m_vchat;
  std::vector<ServerAddr> m_servers;
  int m_ipclass = 0;
  bool m_destroyed = false;
};

}  // namespace glue
