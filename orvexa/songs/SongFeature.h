// The room's song requests: asking for a member's song list (304) and
// showing the answer (305), adding to and removing from the own list (306,
// 307), and requesting a song for a member as a words prop (274).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SongBook.h"
#include "proto/UserData.h"
#include "records/Records.h"
#include "room/FeatureRouter.h"

namespace songs {

// What the song requests need of their room.
class ISongRoom {
 public:
  virtual ~ISongRoom() = default;
  // The signed-in user's id; 0 before the login answer.
  virtual std::int64_t OwnUserId() = 0;
  // The signed-in user's lobby level index (hosts keep a list).
  virtual int OwnLobbyLevelIndex() = 0;
  // A member of the room's user table, null when absent.
  virtual const TUserData* FindUser(std::int64_t id) = 0;
  // Sends a request with a cookie; false when there is no connection.
  virtual bool Send(std::uint32_t type, const records::MsgRecord& body, std::uint64_t cookie) = 0;
  // A prompt line (type 13) in the chat view and the second pane.
  virtual void AddPromptLine(const std::wstring& html) = 0;
  virtual void AddSystemMessage(const std::wstring& text) = 0;
  // The result code's text, empty when the table has none.
  virtual std::wstring ResultText(std::int32_t code) = 0;
  // The room's words prop (gift 301, one, the text as the prop's text) to
  // a member, in the room's prop sequence like every gift.
  virtual void SendWordsProp(std::int64_t targetId, const std::wstring& text) = 0;
};

// The song manager dialog as the feature drives it.
class ISongWindow {
 public:
  virtual ~ISongWindow() = default;
  // Fills the list of the user (own or other) from the book and shows it.
  virtual void ShowUserSongs(std::int32_t userId) = 0;
  // The own list control only: a new row, or a removed one.
  virtual void AppendOwnSong(const SongItem& song) = 0;
  virtual void RemoveOwnSong(std::int32_t songId) = 0;
  // Shows the dialog and brings it to the foreground.
  virtual void ShowManager() = 0;
};

class SongFeature final : public room::IRoomFeature {
 public:
  explicit SongFeature(ISongRoom& room) : m_room(room) {}

  void SetWindow(ISongWindow* window) { m_window = window; }
  SongBook& Book() { return m_book; }

  // Asks for a member's list (when the member is in the room) and shows
  // the song manager either way.
  void RequestSongList(std::int32_t userId);
  // The own list's add and remove; a duplicate name is refused here.
  void RequestAddSong(std::int32_t userId, const std::wstring& name);
  void RequestRemoveSong(std::int32_t userId, std::int32_t songId);
  // Requests a song of the shown user's list for that user.
  void RequestSong(std::int32_t userId, std::int32_t songId, const std::wstring& blessing);
  // The words prop (prop 301, count 1) to a member of the room.
  void SendWordsProp(std::int64_t targetId, const std::wstring& text);

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER& user) override;
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t) override {}
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}

 private:
  void OnSongListRes(const RvComEnvelope& envelope);
  void OnEditSongRes(const RvComEnvelope& envelope);

  ISongRoom& m_room;
  ISongWindow* m_window = nullptr;
  SongBook m_book;
};

}  // namespace songs
