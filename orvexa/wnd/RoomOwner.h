// IRoomOwner: what every room part mixes in to reach its room window.
#pragma once

#include <cstdint>

#include <platform/types.h>

class CChatRoomWnd;

// The room window's handle (null for a null room).
HWND RoomHwndOf(CChatRoomWnd* room);
struct TUserData;
// The room's own user record (null for a null room or before it is set).
const TUserData* GetOwnUserOf(CChatRoomWnd* room);
// Whether the own user may exchange points (FALSE for a null room).
BOOL CanExchangeScoreOf(CChatRoomWnd* room);
// The room's id (0 for a null room).
int RoomIdOf(CChatRoomWnd* room);

class IRoomOwner {
 public:
  virtual ~IRoomOwner() = default;
  // Stores a non-null room; a null room leaves the old one.
  virtual void SetRoom(CChatRoomWnd* room) {
    if (room) m_pRoom = room;
  }
  // The room is set and has a window.
  BOOL HasRoomWindow() const;
  CChatRoomWnd* GetRoom() const { return m_pRoom; }

 protected:
  CChatRoomWnd* m_pRoom = nullptr;
};

// A panel whose video picture size decides the vertical layout's cells.
class IVideoPictureSize {
 public:
  virtual ~IVideoPictureSize() = default;
  virtual SIZE GetPictureSize() = 0;
  virtual void SetPopOutCorner(int) {}
  virtual void UpdateOverlayPositions() {}
};

// The ten-room layout's game host (a later part provides it).
class IGameHost {
 public:
  virtual ~IGameHost() = default;
  virtual void OpenGame(std::int64_t roomId) = 0;
};
