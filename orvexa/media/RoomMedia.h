#pragma once
// RoomMedia: a room's microphones and media, inside the room window. It keeps
// the microphone state machine (take, queue, advance, leave, refusals and
// every announcement), private microphone watching, the encoder and decoders
// of the media library, and the levels and snapshots of the library's
// callbacks. It runs on the user-interface thread; the library's callbacks
// (other threads) only copy what they get and post it to the room window.

#include "AudioLevels.h"
#include "MediaDefs.h"
#include "MediaLib.h"
#include "MediaRoomHost.h"
#include "RoomMediaHandler.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

struct MSG_KTV_UPMIC_REQ;
struct MSG_KTV_DOWNMIC_REQ;
struct MSG_KTV_WAITMIC_REQ;
struct MSG_KTV_REOPENSCHEDULE_RES;
struct MSG_KTV_RESCHEDULE_REQ;
struct MSG_KTV_WATCHMIC_REQ;
struct MSG_KTV_SETMIC_REQ;
struct MSG_KTV_RECONNMIC_REQ;
struct MSG_KTV_WATCHP2PMIC_REQ;

namespace media {

class OneOnOneVideo;

// One microphone element as the handlers read it: from an IE_MIC, or from a
// 24-byte plain element {int64 user id, u32 ssrc, u32 kind, flags byte, u32
// server time}, which also carries the time stamp.
struct MicEntry {
  std::int64_t userId = 0;
  std::uint32_t ssrc = 0;
  int kind = 0;
  int flags = 0;
  std::int32_t time = 0;
  bool hasTime = false;
};

struct MultimediaRequest {
  std::int64_t userId = 0;
  int channel = 0;
  int videoClosed = 0;
  int audioClosed = 0;
};

class RoomMedia : public IRoomMediaHandler, private IMediaCallbacks {
 public:
  RoomMedia(IMediaRoomHost& host, IMediaPanels& panels, IMediaLib& lib = DefaultMediaLib());
  ~RoomMedia() override;

  // IRoomMediaHandler
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  void OnRoomLoggedIn() override;
  void OnSessionClosed() override;
  bool OnRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnRoomTimer(UINT_PTR id) override;

  // Requests of user operations.
  int ApplyUpMike(std::int64_t targetId, int kind, int micIndex);
  int UpPublicMike(std::int64_t targetId, int micIndex);
  int DownMike(std::int64_t targetId);
  int ToggleWaitMic(std::int64_t targetId);
  int TogglePrivateMic(std::int64_t targetId);
  void WatchPrivateMic(std::int64_t targetId);
  void OnMicAction(int action);
  // The microphone menu (the option bar's button, 1401 and 1402): take a
  // public, private or performance microphone, the queue, and for high
  // levels opening every private microphone.
  void ShowMicMenu();
  // The live panel: shown from the layout's button (playing its channel
  // again), and closed by its own close button.
  void ShowLivePanel();
  // Plays (bits 1 video, 2 sound) or pauses a channel of the main decoder.
  void PlayChannel(int channel, int bits) {
    if (m_decoder) m_lib.PlayPause(m_decoder, channel, bits);
  }
  // Puts the live panel live for a performer: decoded (or the own preview), named, shown, media state posted.
  void PutLivePanelLive(const TUserData& user, std::uint32_t ssrc, int channel, WPARAM audioState, LPARAM videoState);
  void OnLivePanelClosed(std::int64_t userId);
  // Closes every floating slot dialog that is shown (their close-all button).
  void CloseVisibleFloatVideos();
  // The room's record of a member (null when not in the room).
  const TUserData* FindMember(std::int64_t id) { return m_host.FindUser(id); }
  void LocateMember(std::int64_t id) { m_host.LocateMember(id); }
  // A volume (percent) or mute switch of the option bar for a mixer line.
  LRESULT SetMixerLine(bool volume, int line, int value);
  int CheckCanUpPublicMic(const TUserData& own);

  // Handlers (public for the dispatch and tests; each reads the record only).
  void OnUpMicReq(const MSG_KTV_UPMIC_REQ& req);
  void OnUpMicRes(std::int32_t result);
  void OnDownMicReq(const MSG_KTV_DOWNMIC_REQ& req);
  void OnDownMicRes(std::int32_t result);
  void OnWaitMicReq(const MSG_KTV_WAITMIC_REQ& req);
  void OnWaitMicRes(std::int32_t result);
  void OnKTVReOpenScheduleRes(const MSG_KTV_REOPENSCHEDULE_RES& res);
  void OnRescheduleReq(const MSG_KTV_RESCHEDULE_REQ& req, const qncom_context_header& header);
  void OnWatchMicReq(const MSG_KTV_WATCHMIC_REQ& req, const qncom_context_header& header);
  void OnWatchMicRes(std::int32_t result, std::int64_t cookieUserId);
  void OnWatchP2PMicReq(const MSG_KTV_WATCHP2PMIC_REQ& req, const qncom_context_header& header);
  void OnSetMicReq(const MSG_KTV_SETMIC_REQ& req);
  void OnReconnectMicReq(const MSG_KTV_RECONNMIC_REQ& req);
  void OnReconnectMicRes(std::int32_t result, size_t entries);
  void OnOnlineStateRes(std::int32_t result);

  // Media control.
  int InitMediaEnc(const CString& server, std::uint16_t port, const std::uint8_t* guid16, int serverClass);
  int StartCamera(const VideoParams& params);
  int StartMicrophone(const AudioParams& params);
  int StopCamera();
  int StartDecodeStream(const CString& server, std::uint16_t port, int serverClass, const std::uint8_t* guid16);
  int StartDecode(HWND window, std::uint32_t ssrc, int channel);
  int StopDecode(int channel);
  void DestroyDecoder();
  void CloseAllVideos(bool reopen);
  int MultimediaOption(const MultimediaRequest& request);

  // The one-on-one pair: the second encoder (no event callback) and the
  // second decoder, the twins of the operations above.
  int InitVChatMediaEnc(const CString& server, std::uint16_t port, const std::uint8_t* guid16, int serverClass);
  int StartVChatCamera(const VideoParams& params);
  int StartVChatMicrophone(const AudioParams& params);
  int StopVChatCamera();
  int StopVChatMicrophone();
  void DeleteVChatEncoder();
  // Makes the second decoder when there is none.
  void EnsureVChatDecoder();
  int StartVChatDecodeStream(const CString& server, std::uint16_t port, int serverClass, const std::uint8_t* guid16);
  int StartVChatDecode(HWND window, std::uint32_t ssrc, int channel);
  int StopVChatDecode(int channel);
  void DestroyVChatDecoder();
  int VChatMultimediaOption(const MultimediaRequest& request);
  void SnapshotVChat(int channel);
  // The capture parameters of a one-on-one start, and the own switches it sets.
  void SetCaptureParams(const VideoParams& video, const AudioParams& audio);
  void SetOwnMediaOn(int videoOn, int audioOn) {
    m_ownVideoOn = videoOn;
    m_ownAudioOn = audioOn;
  }
  void SetCameraStarted(int started) { m_cameraStarted = started; }
  const VideoParams& CaptureVideo() const { return m_videoParams; }
  std::uint32_t VChatEncoder() const { return m_vchatEncoder; }
  void VChatResizeVideo() {
    if (m_vchatEncoder) m_lib.ResizeVideo(m_vchatEncoder);
  }
  std::int64_t OwnId() { return m_host.OwnUserId(); }
  std::uint32_t VChatDecoder() const { return m_decoder2; }
  // The one-on-one video, told when a member in one leaves the microphone.
  void SetOneOnOne(OneOnOneVideo* oneOnOne) { m_oneOnOne = oneOnOne; }
  OneOnOneVideo* OneOnOne() const { return m_oneOnOne; }

  // Private microphone watching.
  IFloatSlot* FindFloatVideoDlg(std::int64_t key, int mode);
  int AutoWatchPrivateMic(const TUserData& user);
  int PriMicSendConReq(std::int64_t userId, int channel, std::uint32_t ssrc, int closedBits, int noFlags, int request);
  void SendWatchMicAnswer(int flags, const qncom_context_header& header);
  int OnPrivateMicClosedByHost(std::int64_t hostId, int channel);
  int ApplyWatchMicAnswer(std::int64_t userId, std::int32_t result);
  // A request to watch the own private microphone that waits for the own
  // user's consent: its time-out timer, the asking user and the header the
  // answer is routed back with.
  struct WatchRequest {
    UINT_PTR timerId = 0;
    std::int64_t userId = 0;
    qncom_context_header header{};
  };
  // The answer of a chat line's agree or refuse link: the asker's waiting
  // request is answered (0 agrees, -1 refuses) and dropped; nothing when the
  // user is gone or nothing of his waits. The client itself never adds to
  // the waiting list (288 is answered at once on a public or performance
  // microphone and not at all on a private one), so the list is open for
  // whatever holds requests for consent, and for tests.
  void AnswerWatchMicReq(std::int64_t userId, bool agree);
  std::vector<WatchRequest>& WatchRequests() { return m_watchRequests; }

  // Levels and snapshots.
  void ShowMicLevels(int channel, const MicLevelValues& levels);
  void RequestOwnSnapshot() { m_ownSnapshotRequest = 1; }
  int SaveOwnSnapshot(const std::uint8_t* pixels, const FrameHeader& header);
  void SnapshotMic(int channel);

  // State, for the windows and tests.
  int OwnMicIndex() const { return m_ownMicIndex; }
  int OwnVideoOn() const { return m_ownVideoOn; }
  int OwnAudioOn() const { return m_ownAudioOn; }
  int CameraStarted() const { return m_cameraStarted; }
  std::uint32_t Encoder() const { return m_encoder; }
  std::uint32_t Decoder() const { return m_decoder; }
  int PendingUpMicKind() const { return m_pendingUpMicKind; }
  const std::map<std::int32_t, HWND>& MicWindows() const { return m_micWindows; }
  const std::map<std::int32_t, int>& PendingWatches() const { return m_pendingWatch; }
  int OwnSnapshotRequest() const { return m_ownSnapshotRequest.load(); }

  // The snapshot file name for a moment (exposed for tests).
  static CString SnapshotFileName(const CString& folder, int year, int month, int day, int hour, int minute, int second,
                                  int random);

 private:
  // IMediaCallbacks (library threads).
  void OnEncoderEvent(std::uint32_t encoder, int code) override;
  void OnCapturedFrame(const std::uint8_t* frame, const FrameHeader& header, int flag) override;
  void OnCapturedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) override;
  void OnDecodedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) override;
  void OnDecoderEvent(int code) override;
  void PostLevels(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format);

  TUserData* Own();
  CString UserLink(const TUserData& user);
  CString MicPicture();
  int StartCameraOn(std::uint32_t encoder, const VideoParams& params);
  // The own user's sound and video switched on the given encoder, then 294.
  int ApplyOwnSwitches(std::uint32_t encoder, const MultimediaRequest& r, int channelField, bool tellMicWindow);
  int StartMicrophoneOn(std::uint32_t encoder, const AudioParams& params);
  int Send(std::uint32_t type, const records::MsgRecord& body, std::int64_t cookie = 0,
           const qncom_context_header* header = nullptr);
  void SendWatch(std::int64_t userId, int channel, int flags);
  void ShowPrompt(const CString& html);
  void StopOwnUpload();
  void OnMediaReconnect(std::uint32_t encoder);
  void ShowFailure(std::int32_t code, const char* name, const CString& text);
  IFloatSlot* ShowFloatVideo(const TUserData& user, std::uint32_t ssrc, int channel);
  void SnapshotOf(std::uint32_t decoder, int channel);
  bool WriteSnapshotFile(const std::uint8_t* head, size_t headBytes, const std::uint8_t* body, size_t bodyBytes);

  IMediaRoomHost& m_host;
  IMediaPanels& m_panels;
  IMediaLib& m_lib;

  std::uint32_t m_decoder = 0;
  std::uint32_t m_decoder2 = 0;
  std::uint32_t m_encoder = 0;
  std::uint32_t m_vchatEncoder = 0;
  OneOnOneVideo* m_oneOnOne = nullptr;
  int m_ownMicIndex = -1;
  int m_ownVideoOn = -1;
  int m_ownAudioOn = -1;
  int m_cameraStarted = 0;
  int m_pendingUpMicKind = 0;
  VideoParams m_videoParams;
  AudioParams m_audioParams;
  std::map<std::int32_t, HWND> m_micWindows;
  std::map<std::int32_t, int> m_pendingWatch;
  std::vector<WatchRequest> m_watchRequests;
  // The stream id of every member the room server put on a microphone, as
  // it stated it (the media server's assignment, kept across a reconnect).
  std::map<std::int64_t, std::uint32_t> m_streamIds;
  std::atomic<int> m_ownSnapshotRequest{0};
  std::atomic<HWND> m_roomHwnd{nullptr};  // read by the callbacks
};

}  // namespace media
