#pragma once
// What the room's media code needs of the room around it (the room window,
// its session, user table and panes) and of the panels the layout created.
// The room implements IMediaRoomHost and IMediaPanels; the panels implement
// the small slot interfaces below. Defaults (NullMediaRoomHost) do nothing
// and log once, for rooms that have not wired a part yet.

#include <cstdint>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>
#include <proto/UserData.h>
#include <records/Records.h>

namespace media {

// One performer video window of the layout (CVideoWnd).
class IVideoSlot {
 public:
  virtual ~IVideoSlot() = default;
  virtual HWND Hwnd() = 0;
  virtual HWND SurfaceHwnd() = 0;  // the window the decoder draws into
  virtual CString UserIdText() = 0;
  virtual void SetUser(const CString& idText, const CString& name) = 0;
  virtual void SetVideoStream(int show, unsigned ssrc, int micIndex) = 0;
  virtual void SetMicIndex(int micIndex) = 0;
  // Lends the room's local preview window to the slot (own user on the microphone).
  virtual void AttachLocalPreview(HWND preview, int own) = 0;
  virtual void StartMicCountdown(int seconds, int high) = 0;
  virtual void SetLevelIcon(const CString& path) = 0;
  virtual void SetSoundLevels(const int* levels) = 0;
  virtual void SetSoundActive(int on) = 0;
  virtual void NotifyDownMic() = 0;
};

// One of the room's ten floating video slots (CFloatVideoDlg in slot mode).
class IFloatSlot {
 public:
  virtual ~IFloatSlot() = default;
  virtual HWND Hwnd() = 0;
  virtual HWND SurfaceHwnd() = 0;  // the window the decoder draws into
  virtual CString UserIdText() = 0;
  virtual int UseState() = 0;  // 2 while it shows a user
  virtual int Channel() = 0;
  virtual unsigned Stream() = 0;
  virtual int ConnectState() = 0;  // 0 not connected, 4 connected
  virtual void SetConnectState(int state) = 0;
  virtual bool IsVisible() = 0;
  virtual void Hide() = 0;
  virtual void ShowNoActivate() = 0;
  // Hidden while its frame is minimised, to be shown again by ReShow once
  // the frame is back (a watch granted meanwhile).
  virtual void HideUntilRoomShown() = 0;
  // Shown again with its room only when the room showed it (a connected
  // watch) and its viewer has not closed it since: a slot taken for a member
  // who waits for the viewer's 马上连接 stays hidden, and so does one its
  // viewer closed by its ×; and only while the main frame shows its room.
  virtual void ReShow() = 0;
  // Takes the slot for a user (use state 2, default placement) at `place`
  // (the dialog's top-left corner on the screen) and shows it.
  virtual void Occupy(const CString& idText, const CString& name, unsigned ssrc, int channel, bool own,
                      POINT place) = 0;
  // Lends the room's local preview to the slot (the own private microphone).
  virtual void AttachLocalPreview(HWND preview) = 0;
  virtual void Release() = 0;  // use state 0
  virtual void SetLevels(const int* levels) = 0;
};

// The option bar (COptionWnd) as the microphone code drives it.
class IOptionSlot {
 public:
  virtual ~IOptionSlot() = default;
  virtual void SetWaitState(int showWait) = 0;
};

// The live-video panel (CActiveVideoDlg): the performance microphone.
class ILiveSlot {
 public:
  virtual ~ILiveSlot() = default;
  virtual HWND Hwnd() = 0;
  virtual HWND SurfaceHwnd() = 0;  // the window the decoder draws into
  // Lends the room's local preview to the panel (the own user performs).
  virtual void AttachVideoWindow(HWND preview) = 0;
  virtual void SetOwn(int own) = 0;
  virtual void SetLive(int live, unsigned ssrc, int channel) = 0;
  virtual void SetLiveUser(const CString& idText, const CString& name) = 0;
  virtual int IsLive() = 0;
  virtual int Channel() = 0;
  virtual bool IsVisible() = 0;
  // Enabled, with the stored show state 8 (shown without activation).
  virtual void ShowNoActivate() = 0;
  virtual void SetLevels(const int* levels) = 0;
};

class IMediaPanels {
 public:
  virtual ~IMediaPanels() = default;
  virtual int VideoWindowCount() = 0;
  virtual IVideoSlot* VideoWindow(int index) = 0;
  virtual IOptionSlot* OptionBar() = 0;
  virtual HWND LocalPreview() = 0;               // slot 5, null when the layout has none
  virtual IFloatSlot* FloatSlot(int index) = 0;  // 0..9
  virtual ILiveSlot* LivePanel() = 0;            // null in a room without one
};

class IMediaRoomHost {
 public:
  virtual ~IMediaRoomHost() = default;
  virtual HWND RoomHwnd() = 0;
  virtual std::int64_t OwnUserId() = 0;
  // The user table: a pointer valid until the table changes; UI thread only.
  virtual TUserData* FindUser(std::int64_t id) = 0;
  // The signed-in user's one record (shared with the lobby and the room
  // core: account settings such as the manual private microphone and the
  // visible flag live there); null before the lobby handed it over.
  virtual TUserData* SignedInUser() = 0;
  // Every present user (for "open all private microphones").
  virtual std::vector<std::int64_t> UserIds() = 0;
  // Sends on the room session's transport; negative when there is none.
  virtual int SendRoomRequest(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                              const qncom_context_header* header) = 0;
  virtual bool IsConnected() = 0;
  virtual void AddPromptLine(const CString& html) = 0;
  virtual void AddChatLine(const CString& html, int lineType) = 0;
  virtual void AddSystemMessage(const CString& text) = 0;
  virtual void AddSystemTip(const CString& text, const wchar_t* colour) = 0;
  virtual CString FormatUserLink(const TUserData& user, const wchar_t* colour) = 0;
  virtual CString GetResultCodeText(std::int32_t code) = 0;
  virtual std::int64_t ClockOffset() = 0;
  virtual bool AllowsMicQueue() = 0;
  virtual bool HasPerformanceMic() = 0;
  virtual CString MayorIdText() = 0;
  virtual CString MayoressIdText() = 0;
  virtual CString ThirdIdText() = 0;
  virtual void RefreshMember(const TUserData& user) = 0;
  virtual void SetMemberQueue(const std::vector<TUserData>& users) = 0;
  virtual void SetMemberMicButton(int down) = 0;
  // Where floating slot `index` (0..9) lies on the screen: the room's slot
  // rectangle, from the corner of the room window's client area.
  virtual POINT FloatSlotPlace(int index) = 0;
  virtual bool IsFrameMinimised() = 0;
  virtual void RestoreFrame() = 0;
  virtual void FlashFrame() = 0;
  virtual void ShowLayoutTip(const CString& text) = 0;
  // A popup menu of the room's skin at the cursor: the entries (command id
  // and text; id 0 a separator) in order; the chosen id, 0 for none.
  virtual int TrackMenuAtCursor(const std::vector<std::pair<int, CString>>& entries) = 0;
  // Selects the member in the member list.
  virtual void LocateMember(std::int64_t userId) = 0;
  virtual void SetVideoLevelIcon(IVideoSlot& slot, const TUserData& user) = 0;
  // The own user's visible flag was toggled by the server (263): refresh the
  // own record in the table and the tool bar's buttons.
  virtual void OnOwnVisibilityChanged() = 0;
  // One-shot and repeating room timers (the room window's OnTimer hands them back).
  virtual void SetRoomTimer(UINT_PTR id, UINT ms) = 0;
  virtual void KillRoomTimer(UINT_PTR id) = 0;
  // The user's userconfig.dat [Device] values ("AutoDev", "camera") and
  // config.dat [Audio] ("AES", "EchoLength", "AGC"); missing keys read as given.
  virtual int DeviceSettingInt(const wchar_t* key, int missing) = 0;
  virtual CString DeviceSettingText(const wchar_t* key) = 0;
  virtual int AudioSettingInt(const wchar_t* key) = 0;
  // The room's documents folder (My Documents + text 10013); snapshots go to its "snapshot" folder.
  virtual CString RoomDocumentsFolder() = 0;
  virtual CString SkinFolder() = 0;  // with a trailing "/"
  virtual CString SiteId() = 0;
  // The local IPv4 address in network order (text 10001), 0 when none.
  virtual std::uint32_t LocalAddress() = 0;
};

}  // namespace media
