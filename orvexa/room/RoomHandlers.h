// The handler interfaces that the room's dispatch table calls for the server
// messages, window messages and timers of other features. The envelope owns
// its record: a handler reads it (envelope.Record<MSG_X>()), never frees or
// keeps it; the dispatcher destroys the envelope after the call.
//
// The default of each method logs once per type (or timer id) and does
// nothing, so a feature that is not built yet only leaves a log line.
#pragma once

#include <cstdint>

#include <string>

#include "QnComSession/RvComSession.h"
#include "proto/UserData.h"

namespace room {

class IRoomPanes;

// Chat lines (the chat developer): 272, 273, and the line builders the room
// logic needs for enter, leave and title lines.
class IChatHandler {
 public:
  virtual ~IChatHandler() = default;
  virtual void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) = 0;
  // A user's link for a line (CChatRoomWnd::FormatUserLink); the default
  // is the escaped nickname.
  virtual std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) = 0;
  // The enter line of a star id (a title), or with star id 0 of the kind
  // (the display level: 14, 17, 22 are the rich members); empty when no
  // enter tip matches or, for star id 0, always (no badge).
  virtual std::wstring BuildEnterLine(const TUserData& user, int starId, int kind, bool entering,
                                      const std::wstring& colour1, const std::wstring& colour2) = 0;
  // The already-here line of a star id, or with star id 0 of the kind
  // (empty when no enter tip matches).
  virtual std::wstring BuildAlreadyHereLine(const TUserData& user, int starId, int kind) = 0;
  // The picture path of a title id (empty when no enter tip names one).
  virtual std::wstring TitlePicture(int titleId) = 0;
  // The own welcome text to a user who entered (never to oneself).
  virtual void SendWelcomeText(std::int64_t userId) = 0;
  // A user left: drop it from the chat targets.
  virtual void OnUserLeft(std::int64_t userId) = 0;
  // A user entered (the table holds him now): the chat target he was,
  // when he left while chosen, is his again.
  virtual void OnUserEntered(const TUserData& user) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoChatHandler : public IChatHandler {
 public:
  void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) override;
  std::wstring BuildEnterLine(const TUserData& user, int starId, int kind, bool entering, const std::wstring& colour1,
                              const std::wstring& colour2) override;
  std::wstring BuildAlreadyHereLine(const TUserData& user, int starId, int kind) override;
  std::wstring TitlePicture(int titleId) override;
  void SendWelcomeText(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnUserEntered(const TUserData& user) override;
};

// Microphones, media and the other server replies: 35, 37, 263, 270,
// 278-281, 285, 287-291, 294, 295, 298, 299, 316-323, 326, 327, 335, 342,
// 343, 344, 345; timers 44, 202, 209, 210. The heartbeat answer (29) comes
// here after the room logic renewed the last-answer tick.
class IMediaHandler {
 public:
  virtual ~IMediaHandler() = default;
  virtual void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) = 0;
  virtual void OnTimer(unsigned id) = 0;
  // The room connection closed while in the room: close every performer
  // video without reconnect, stop the own broadcast.
  virtual void OnConnectionClosed() = 0;
  // A user left: its one-on-one tokens and floating video go.
  virtual void OnUserLeft(std::int64_t userId) = 0;
};
// Logs once per method and does nothing: the core's stand-in for a port it
// was not handed.
class NoMediaHandler : public IMediaHandler {
 public:
  void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  void OnTimer(unsigned id) override;
  void OnConnectionClosed() override;
  void OnUserLeft(std::int64_t userId) override;
};

// Features of later work: gifts and bag (274, 275, 329, 1036), members'
// administration (257, 264-269, 282, 283, 292, 293, 333), songs (305-307),
// stamps (314, 315), games (336-339); timers 41, 45, 211.
class IFeatureHandler {
 public:
  virtual ~IFeatureHandler() = default;
  virtual void OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope);
  virtual void OnTimer(unsigned id);
  // A user's stamp items (title ids 10001..49999) from an enter, change or
  // login record.
  virtual void ApplyStampInfo(const IE_USER& user);
  // A user's stamp and its image go (leave, dropped titles).
  virtual void RemoveUserStamp(std::int64_t userId);
  // A user left: out of the gift recipients.
  virtual void OnUserLeft(std::int64_t userId);
  // Change notices whose effect lives in the gift, bag and history features:
  // "packet" (bag), "disp", "luck", "award", "ignore_gift", and the gift
  // broadcasts "bigavatar" and "checkavatar" of the mayor notices (`live`
  // false when replayed by the login answer). `value` is the raw value.
  virtual void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live);
};

// The shared rule of a negative answer result: the result-code text (or the
// code in "%0x" when the table lacks it) as a system message, and one ERROR
// log line with the type's text. `showMessage` false only logs.
void ReportAnswerFailure(std::uint32_t type, int result, IRoomPanes& panes, bool showMessage = true);

}  // namespace room
