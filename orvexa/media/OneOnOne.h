#pragma once
// One-on-one video: a member invites another to a private video of two; the
// invitee agrees or refuses with the links of the invitation line; the room
// server then sends both a start notification for each side, which starts
// the second encoder and decoder of the room's media and fills the
// one-on-one dialog. The end comes as the down-microphone notification.
//
// This file is the room's side of those messages (316 to 321, 326, 327) and
// of the invitation tokens; the dialog is reached through IOneOnOneView and
// the media pair through RoomMedia. UI thread only.

#include "MediaRoomHost.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <records/Records.h>

struct RvComEnvelope;

namespace media {

class RoomMedia;

// The MD5 digest (32 lower-case hex digits) of the texts joined in an order
// drawn with the C library's generator seeded with `seed`: while more than
// one is left, the next is texts[rand() % left]. The joined text is hashed in
// code page 936. An empty list gives the digest of the empty text.
CString MakeShuffledMd5Token(std::vector<CString> texts, unsigned seed);

// Invitation tokens not answered yet (those the own user sent, or received),
// oldest first; at most 200.
class VChatTokenList {
 public:
  static constexpr size_t kMax = 200;
  void Remember(const CString& token);
  bool Has(const CString& token) const;
  // Removes the newest entry equal to the text; true when one was found.
  bool Take(const CString& text);
  // Removes every token of an invitation to this user (the text after the
  // token's 32-digit digest is the invitee's id text).
  void DropOfUser(const CString& idText);
  size_t Size() const { return m_tokens.size(); }
  const std::deque<CString>& Entries() const { return m_tokens; }

 private:
  std::deque<CString> m_tokens;
};

// The one-on-one video dialog as the room drives it (COneOnOneVideoDlg).
class IOneOnOneView {
 public:
  virtual ~IOneOnOneView() = default;
  // Creates the dialog hidden on first need; false when it cannot exist.
  virtual bool Create() = 0;
  virtual bool Exists() = 0;
  virtual bool IsVisible() = 0;
  virtual void Show() = 0;
  // Hides both video windows and the dialog and forgets the peer.
  virtual void HideAll() = 0;
  virtual void Close() = 0;  // as with its close button, without an end request
  virtual int ShowState() = 0;
  virtual void SetShowState(int state) = 0;
  virtual CString PeerIdText() = 0;
  // The window of a side (0 left, 1 right) shows the own camera's preview.
  virtual void AttachOwnPreview(int side, HWND preview) = 0;
  // The window of a side shows the peer's stream: returns the video area
  // the decoder draws into (null without a window).
  virtual HWND SetPeerStream(int side, std::uint32_t ssrc) = 0;
  virtual void SetPeer(const TUserData& peer, int side) = 0;
  // WM_VIDEO_MEDIASTATE to the side's window (own) or its video area (peer).
  virtual void PostMediaState(int side, bool own, WPARAM sound, LPARAM video) = 0;
  // The same to each window showing that user, or decoding that channel.
  virtual void PostMediaStateToUser(std::int64_t userId, WPARAM sound, LPARAM video) = 0;
  virtual void PostMediaStateToChannel(int channel, WPARAM sound, LPARAM video) = 0;
  // A watched one-on-one in the user's own floating dialog, shown centred
  // with the media states; returns the picture the decoder draws into.
  virtual HWND ShowWatched(const TUserData& user, std::uint32_t ssrc, int side, WPARAM sound, LPARAM video) = 0;
};

// The room's one-on-one video: the handlers, the invitation and the answer.
class OneOnOneVideo {
 public:
  struct Clock {
    std::function<std::uint32_t()> tickMs;  // GetTickCount
    std::function<std::int64_t()> seconds;  // time(nullptr)
  };
  OneOnOneVideo(IMediaRoomHost& host, IMediaPanels& panels, RoomMedia& media, IOneOnOneView& view,
                std::function<int()> roomId, Clock clock = {});

  // True when the message is one of ours (316-321, 326, 327).
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope);
  void OnUserLeft(std::int64_t userId);

  // The busy check before an invitation or an answer.
  bool CanStartVChat(const TUserData& other, bool showTips);
  // Sends 316 to the target (at most one invitation every 5 s).
  void InviteOneOnOneVideo(std::int64_t targetId);
  // The invitation line's link ("...targetid=..&token=..&agree=..&").
  void ReplyOneOnOneInvite(const CString& link);
  // The dialog's Finish / close (WM_ROOM_ENDVCHAT): sends 320 to end it.
  void EndVChat(const CString& peerIdText);
  // A watcher of level 27 asks to see a running one-on-one, and the
  // server's answer shows it.
  void RequestWatchVChat(std::int64_t userId);
  void ShowWatchedVChat(std::int64_t userId, int side, std::uint32_t ssrc, std::uint32_t flags,
                        const IE_MEDIAADDR& address);
  // Whether the user is the other side of the own running one-on-one (the
  // only one who may switch watching the own side's media).
  bool IsPeer(std::int64_t userId);
  // WM_ROOM_FRAMESHOWN: an ended dialog stays hidden, a running one shows.
  void OnFrameShown();
  // The down-microphone notification for a member in state 7 (RoomMedia).
  void OnDownMic(const TUserData& target);
  // A member's media switches (294), and a granted watch of the peer (323),
  // for the dialog's windows.
  void PostMediaStateToUser(std::int64_t userId, WPARAM sound, LPARAM video) {
    if (m_view.Exists()) m_view.PostMediaStateToUser(userId, sound, video);
  }
  void PostMediaStateToChannel(int channel, WPARAM sound, LPARAM video) {
    if (m_view.Exists()) m_view.PostMediaStateToChannel(channel, sound, video);
  }

  // Handlers (public for tests).
  void OnAskVChatReq(const MSG_KTV_ASKVCHAT_REQ& req);
  void OnAskVChatRes(const MSG_KTV_ASKVCHAT_RES& res);
  void OnAnswerVChatReq(const MSG_KTV_ANSWERVCHAT_REQ& req);
  void OnAnswerVChatRes(const MSG_KTV_ANSWERVCHAT_RES& res);
  void OnVChatStartReq(const MSG_KTV_VCHATSTART_REQ& req);
  void OnVChatStartRes(std::int32_t result);

  VChatTokenList& Tokens() { return m_tokens; }

 private:
  TUserData* OwnRecord();
  CString Link(const TUserData& user);
  void ShowFailure(std::int32_t code, const char* name, const CString& text);
  CString CodeText(std::int32_t code);

  IMediaRoomHost& m_host;
  IMediaPanels& m_panels;
  RoomMedia& m_media;
  IOneOnOneView& m_view;
  std::function<int()> m_roomId;
  Clock m_clock;
  std::uint32_t m_lastInvite = 0;
  bool m_invited = false;
  VChatTokenList m_tokens;
  // The tokens of the invitations received and not answered yet: a line's
  // links answer only while their token is here.
  VChatTokenList m_received;
};

// The second id of a one-on-one answer record (two 32-bit words).
std::int64_t VChatAnswerPeer(std::uint32_t low, std::uint32_t high);

}  // namespace media
